#include "gate/gate_config.h"

#include <string>

#include "gate/texts.h"
#include "platform/process/failure.h"

namespace gate {
namespace {

// Reads one item; a failure names the file and the item, never the item's
// text: a misplaced line end can put the password where the level belongs.
template <typename Read>
auto ReadItem(int item, Read read) {
  try {
    return read();
  } catch (const platform::RunTimeFailure& failure) {
    platform::Fail(std::string(kConfigFile) + ": item " + std::to_string(item) + " " +
                   failure.what());
  }
}

}  // namespace

// Items are read in file order; comma or line end separates them alike.
GateConfig ReadGateConfig(platform::Files& files) {
  GateConfig config;
  int number = files.FreeFile();
  files.OpenForInput(kConfigFile, number);
  config.account = ReadItem(1, [&] { return files.InputText(number); });
  config.password = ReadItem(2, [&] { return files.InputText(number); });
  config.flagged_level = ReadItem(3, [&] { return files.InputInt16(number); });
  return config;
}

}  // namespace gate
