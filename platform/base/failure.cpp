// Fail, through which code raises a run-time failure.

#include "platform/base/failure.h"

namespace platform {

void Fail(const std::string& what) { throw RunTimeFailure(what); }

}  // namespace platform
