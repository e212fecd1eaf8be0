#include "gate/gate_config.h"

#include "gate/texts.h"

namespace gate {

// Items are read in file order; comma or line end separates them alike.
GateConfig ReadGateConfig(platform::Files& files) {
  GateConfig config;
  int number = files.FreeFile();
  files.OpenForInput(kConfigFile, number);
  config.account = files.InputText(number);
  config.password = files.InputText(number);
  config.flagged_level = files.InputInt16(number);
  return config;
}

}  // namespace gate
