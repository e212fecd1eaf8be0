#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class NumberedFile;

// Numbered files as BASIC has them. Names are DOS names: "SECURE.DAT" is looked
// up in the current directory, "C:\OT\DISPLAY\1.BBS" through dosdevices/c:, and
// every name matches case-insensitively when the exact name is missing. Every
// failure (a file that cannot be opened, reading past the end, a number in use)
// is a run-time failure.
class Files {
 public:
  // `base` plays the current directory (the node directory).
  explicit Files(std::filesystem::path base = std::filesystem::current_path());
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // The file must exist.
  void OpenForInput(std::string_view name, int number);
  // Created when missing; writing starts at the end, or at a Ctrl-Z found in the
  // last 128 bytes. Held under an exclusive flock until closed.
  void OpenForAppend(std::string_view name, int number);

  // Bytes up to a line end (CR LF, CR, or LF alone); NULs dropped; the end of
  // the file ends a line.
  std::string LineInput(int number);
  // One comma-separated text item (leading blanks skipped, quoted text kept
  // whole, trailing blanks dropped).
  std::string InputText(int number);
  // One integer item, rounded half to even; outside -32768..32767 fails.
  std::int16_t InputInt16(int number);
  // True when no byte is left or the next byte is Ctrl-Z.
  bool AtEnd(int number);
  // The text, then CR LF, in one write.
  void WriteLine(int number, std::string_view text);

  void Close(int number);
  void CloseAll();
  // The smallest number from 1 that is not open.
  int FreeFile() const;
  int OpenCount() const;

  // Where a DOS name lives on this machine.
  std::filesystem::path Resolve(std::string_view dos_name) const;
  const std::filesystem::path& Base() const { return base_; }

 private:
  NumberedFile& Get(int number);
  std::filesystem::path base_;
  std::map<int, std::unique_ptr<NumberedFile>> open_;
};

// Closes all files and ends the program with `code` by throwing ProgramEnded.
[[noreturn]] void EndProgram(Files& files, int code = 0);

}  // namespace platform
