#include "gate/gate.h"

namespace gate {

int RunGate(platform::Services& /*services*/) { return 0; }

}  // namespace gate
