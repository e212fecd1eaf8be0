#pragma once

// Small stand-ins for Linux BBS hosts: the door commands of docs/hosts.md
// taken from the guide itself, and the HANGUP.NOW a host looks for. The drop
// files they write, byte for byte, are built by support/host_files.h; a host
// that relays the door's pty or passthru socket to the caller's connection
// adds the pair to the HostedDoor's loop (Pump::Relay).
//
// Every wait polls real descriptors with a deadline; nothing sleeps.

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"
#include "e2e/hosted_door.h"
#include "support/host_files.h"

namespace e2e {

// All of the file at `path`.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The code block of docs/hosts.md that holds a line beginning with `marker`
// (the script's comment naming it), from its first line to its last.
inline std::string GuideCodeBlock(std::string_view marker) {
  std::string guide = ReadWholeFile(std::filesystem::path(TEST_SOURCE_DIR) / "../docs/hosts.md");
  std::size_t at = guide.find("\n" + std::string(marker));
  std::size_t fence = at == std::string::npos ? at : guide.rfind("\n```", at);
  if (fence == std::string::npos) {
    throw std::runtime_error("docs/hosts.md has no code block holding " + std::string(marker));
  }
  std::size_t start = guide.find('\n', fence + 1) + 1;
  std::size_t end = guide.find("\n```", at + 1);
  if (end == std::string::npos) throw std::runtime_error("unterminated block in docs/hosts.md");
  return guide.substr(start, end - start + 1);
}

// One replacement made in a script from the guide; `from` must be there.
struct Replacement {
  std::string from;
  std::string to;
};

// `text` with every occurrence of each `from` replaced, in order.
inline std::string Replaced(std::string text, const std::vector<Replacement>& replacements) {
  for (const Replacement& r : replacements) {
    std::size_t at = text.find(r.from);
    if (at == std::string::npos) {
      throw std::runtime_error("the guide's script no longer holds " + r.from);
    }
    for (; at != std::string::npos; at = text.find(r.from, at + r.to.size())) {
      text.replace(at, r.from.size(), r.to);
    }
  }
  return text;
}

// Writes an executable script.
inline void WriteScript(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The door commands of docs/hosts.md, installed for one board: `run-gate`
// and `magicka-gate` in `bin`, with the guide's install paths replaced by the
// built binaries and the board's own directories.
struct GuideScripts {
  std::filesystem::path run_gate;
  std::filesystem::path magicka_gate;
};

inline GuideScripts InstallGuideScripts(const std::filesystem::path& bin,
                                        const std::filesystem::path& drive_c,
                                        const std::filesystem::path& secure_dat,
                                        const std::filesystem::path& magicka_board,
                                        bool fail_closed = false) {
  GuideScripts scripts{bin / "run-gate", bin / "magicka-gate"};
  std::vector<Replacement> run_gate = {
      {"/opt/ostrel/bin/gate-adapter", AdapterBinary()},
      {"/opt/ostrel/bin/gate", GateBinary()},
      {"/srv/bbs/drive_c", drive_c.string()},
      {"/srv/bbs/SECURE.DAT", secure_dat.string()},
  };
  if (fail_closed) run_gate.push_back({"FAIL_CLOSED=no", "FAIL_CLOSED=yes"});
  WriteScript(scripts.run_gate, Replaced(GuideCodeBlock("# /opt/ostrel/bin/run-gate "), run_gate));
  WriteScript(scripts.magicka_gate,
              Replaced(GuideCodeBlock("# /opt/ostrel/bin/magicka-gate "),
                       {{"MAGICKA=/srv/magicka", "MAGICKA=" + magicka_board.string()},
                        {"/opt/ostrel/bin/run-gate", scripts.run_gate.string()}}));
  return scripts;
}

// True when `dir` holds HANGUP.NOW in any letter case.
inline bool HasHangupFile(const std::filesystem::path& dir) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "HANGUP.NOW") return true;
  }
  return false;
}

// Removes every HANGUP.NOW of `dir`, in any letter case.
inline void RemoveHangupFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "HANGUP.NOW") found.push_back(entry.path());
  }
  for (const auto& path : found) std::filesystem::remove(path);
}

}  // namespace e2e
