// OTCALLER.DAT's bytes from a parsed drop file.

#include "adapter/caller_identity.h"

#include "node/caller_identity.h"

namespace adapter {

std::string CallerIdentityFile(const DropInfo& info) {
  std::string number = info.user_number ? std::to_string(*info.user_number) : std::string();
  return node::CallerFileText(number, info.caller_name);
}

}  // namespace adapter
