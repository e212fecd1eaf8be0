// SECURE.DAT read as the gate reads it: once, into a reader that wipes the
// bytes when it goes.

#include "gate/gate_config.h"

#include <string>
#include <utility>

#include "gate/texts.h"
#include "platform/base/failure.h"
#include "platform/base/wipe.h"
#include "platform/files/file_io.h"

namespace gate {
namespace {

// Reads one item; a failure names the file and the item, never the item's
// text.
template <typename Read>
auto ReadItem(std::size_t item, Read read) {
  try {
    return read();
  } catch (const platform::RunTimeFailure& failure) {
    platform::Fail(std::string(kConfigFile) + ": item " + std::to_string(item) + " " +
                   failure.what());
  }
}

}  // namespace

GateConfig::~GateConfig() {
  platform::WipeText(account);
  platform::WipeText(password);
}

std::string ReadConfigFile(const platform::Files& files, struct stat* status) {
  return platform::ReadSmallFile(files.Resolve(kConfigFile), kConfigReadLimit,
                                 platform::FinalLink::kFollow, status);
}

namespace {

// Moves a secret item into its place and wipes the item it came in: a short
// text lives inside the string object itself, so a plain move would leave a
// copy of it behind in the temporary, on the stack.
void PlaceSecret(std::string& into, std::string item) {
  into = std::move(item);
  platform::WipeText(item);
}

}  // namespace

// The config wipes what it holds when a later item fails and it goes.
GateConfig ReadConfigItems(platform::ItemReader& reader, ConfigSpans* spans) {
  ConfigSpans taken;
  GateConfig config;
  PlaceSecret(config.account, ReadItem(1, [&] { return reader.ReadText(&taken.items[0]); }));
  PlaceSecret(config.password, ReadItem(2, [&] { return reader.ReadText(&taken.items[1]); }));
  config.flagged_level = ReadItem(3, [&] { return reader.ReadInt16(&taken.items[2]); });
  taken.rest = reader.Rest();
  if (spans != nullptr) *spans = taken;
  return config;
}

GateConfig ReadGateConfig(platform::Files& files) {
  platform::ItemReader reader(ReadConfigFile(files));
  return ReadConfigItems(reader);
}

}  // namespace gate
