#include "support/host_files.h"

#include <initializer_list>

namespace test_support {
namespace {

// The lines, each ended by `eol`.
std::string Lines(std::initializer_list<std::string_view> lines, std::string_view eol) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += eol;
  }
  return text;
}

}  // namespace

std::string DoorInfoFile(std::string_view speed, std::string_view level, std::string_view eol) {
  return Lines({"COM2:", "Ostrel Node 1", "ANSI", "1", speed, "0", "Test Caller", "Nowhere", "N",
                "30", level},
               eol);
}

std::string Door32Sys(std::string_view comm_type, std::string_view handle, std::string_view speed,
                      std::string_view level, std::string_view eol) {
  return Lines({comm_type, handle, speed, "Host 1.0", "7", "Joe Caller", "joe", level, "60", "1",
                "1"},
               eol);
}

std::string DoorSys(std::string_view port, std::string_view speed, std::string_view level,
                    std::string_view eol) {
  return Lines({port, speed, "8", "1", speed, "Y", "N", "Y", "Y", "Ann Other", "Town", "555", "555",
                "secret", level, "12", "01/01/99", "3600", "60", "GR"},
               eol);
}

}  // namespace test_support
