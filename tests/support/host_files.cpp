// The builders of the files a host writes for a call, byte for byte as the
// hosts write them.

#include "support/host_files.h"

#include <initializer_list>

namespace test_support {
namespace {

// The lines, each ended by `eol`.
std::string Lines(std::initializer_list<std::string_view> lines, std::string_view eol) {
  // The last line gets its `eol` too, and an empty item still yields a line of its own, so an
  // item's place in the list is its line number in the file.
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
                      std::string_view level, std::string_view eol, std::string_view software) {
  return Lines({comm_type, handle, speed, software, "7", "Joe Caller", "joe", level, "60", "1", "1"},
               eol);
}

std::string DoorSys(std::string_view port, std::string_view speed, std::string_view level,
                    std::string_view eol, std::string_view password) {
  return Lines({port, speed, "8", "1", speed, "Y", "N", "Y", "Y", "Ann Other", "Town", "555",
                "555", password, level, "12", "01/01/99", "3600", "60", "GR", "24", "N", "", "",
                "12/31/99", "7", "Z", "0", "0", "0", "9999", "01/01/70", "/bbs/", "/bbs/", "Sysop",
                "ann", "00:00", "Y", "N", "Y", "7", "0", "12/24/26", "23:40", "23:00", "9999", "0",
                "0", "0", "None", "0", "0"},
               eol);
}

std::string DorInfo1Def(std::string_view level, std::string_view eol, std::string_view port,
                        std::string_view board) {
  // The speed line is fixed, whatever `port` says. Every parameter is a string view, so swapped
  // arguments still compile; here `level` and `eol` come before `port` and `board`.
  return Lines({board, "The", "Sysop", port, "38400 BAUD,N,8,1", "0", "JOE", "CALLER", "Somewhere",
                "1", level, "60", "-1"},
               eol);
}

std::string ChainTxt(std::string_view remote, std::string_view level, std::string_view eol,
                     std::string_view board) {
  bool local = remote == "0";
  return Lines({"7", "JOE", "Joe Caller", "", "30", "M", "0", "01/01/26", "80", "25", level, "0",
                "0", "1", remote, "3600", "/wwiv/gfiles/", "/wwiv/data/", "20260101.log",
                local ? "KB" : "38400", local ? "0" : "1", board, "The Sysop", "36000", "60", "0",
                "0", "0", "0", "8N1", "38400", "1"},
               eol);
}

}  // namespace test_support
