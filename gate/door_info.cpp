#include "gate/door_info.h"

#include <string>

#include "platform/text_services.h"

namespace gate {

// The file is read to its end even after line 11, as the host may write more.
// Both numbers are decimal ("&H14" is no number, not level 20). The
// conversions round half to even and fail outside the field's range, so a
// speed beyond 32 bits or a level beyond 16 bits ends the run quietly instead
// of wrapping into some other level.
DoorInfo ReadDoorInfo(platform::Files& files) {
  DoorInfo info;
  int number = files.FreeFile();
  files.OpenForInput(kDoorInfoFile, number);
  int line_count = 0;
  while (!files.AtEnd(number)) {
    std::string line = files.LineInput(number);
    ++line_count;
    if (line_count == kDoorInfoSpeedLine) {
      info.speed = platform::ToInt32(platform::DecimalVal(line));
    }
    if (line_count == kDoorInfoLevelLine) {
      info.level = platform::ToInt16(platform::DecimalVal(line));
    }
  }
  files.Close(number);
  return info;
}

}  // namespace gate
