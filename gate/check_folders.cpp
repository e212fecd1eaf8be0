// The folder probes of `gate --check`: who can change the folders the gate
// trusts. Every folder from / down to the node directory, to the real folder
// of SECURE.DAT and to drive C's display folder, and dosdevices, may be
// changed by root and the node's owner only: whoever else can write one of
// them can rename what is in it away and put their own in its place. A
// sticky folder on the way that root or the node's owner owns is safe
// (others cannot rename what is not theirs there), as /tmp is. Write access
// that an ACL grants counts as the mode bits do.

#include <endian.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "gate/check.h"
#include "gate/check_parts.h"
#include "gate/gate_config.h"
#include "gate/texts.h"
#include "platform/base/dos_names.h"

namespace gate::check {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAclAttribute = "system.posix_acl_access";
constexpr std::size_t kNameRoom = 1024;
constexpr uid_t kRoot = 0;

// "the user NAME", or its number when it has no name.
std::string UserText(uid_t uid) { return "the user " + UserName(uid); }

// True for root and for the one other user who may change the folder.
bool Trusted(uid_t uid, uid_t trusted_user) { return uid == kRoot || uid == trusted_user; }

// The access ACL's bytes as the kernel keeps them, or nothing when the file
// has none (or its file system keeps none); `error` is set when it could not
// be read.
std::optional<std::string> ReadAcl(const fs::path& path, int& error) {
  error = 0;
  for (;;) {
    ssize_t size = getxattr(path.c_str(), kAclAttribute, nullptr, 0);
    if (size < 0) break;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ssize_t got = getxattr(path.c_str(), kAclAttribute, bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return bytes;
    }
    if (errno != ERANGE) break;  // it grew between the two calls: ask again
  }
  if (errno != ENODATA && errno != ENOTSUP) error = errno;
  return std::nullopt;
}

// One entry of an ACL as the kernel keeps it (little-endian).
struct AclEntry {
  unsigned tag;
  unsigned perm;
  std::uint32_t id;
};

// The entries of the ACL bytes `acl`; empty when they are not an ACL.
std::vector<AclEntry> AclEntries(std::string_view acl) {
  std::vector<AclEntry> entries;
  posix_acl_xattr_header header{};
  if (acl.size() < sizeof header) return entries;
  std::memcpy(&header, acl.data(), sizeof header);
  if (le32toh(header.a_version) != POSIX_ACL_XATTR_VERSION) return entries;
  for (std::size_t at = sizeof header; at + sizeof(posix_acl_xattr_entry) <= acl.size();
       at += sizeof(posix_acl_xattr_entry)) {
    posix_acl_xattr_entry entry{};
    std::memcpy(&entry, acl.data() + at, sizeof entry);
    entries.push_back({le16toh(entry.e_tag), le16toh(entry.e_perm), le32toh(entry.e_id)});
  }
  return entries;
}

// Whom the ACL lets write besides the owner and others (whose rights the
// mode bits show): named users other than root and `trusted_user`, the
// owning group and named groups, each as far as the ACL's mask lets it.
std::vector<std::string> AclWriters(std::string_view acl, gid_t owning_group,
                                    uid_t trusted_user) {
  std::vector<AclEntry> entries = AclEntries(acl);
  unsigned mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;
  for (const AclEntry& entry : entries) {
    if (entry.tag == ACL_MASK) mask = entry.perm;
  }
  std::vector<std::string> writers;
  for (const AclEntry& entry : entries) {
    if ((entry.perm & mask & ACL_WRITE) == 0) continue;
    if (entry.tag == ACL_USER && !Trusted(entry.id, trusted_user)) {
      writers.push_back(UserText(entry.id) + " (by its ACL)");
    } else if (entry.tag == ACL_GROUP_OBJ) {
      writers.push_back("the group " + GroupName(owning_group));
    } else if (entry.tag == ACL_GROUP) {
      writers.push_back("the group " + GroupName(entry.id) + " (by its ACL)");
    }
  }
  return writers;
}

// What a folder is to the gate, for the report: how it is named, what
// others who can write it can do, and what that lets happen.
struct FolderRole {
  // The whole name ("the node directory"), or for a folder on the way to
  // another where it lies ("above the node directory"), after its path.
  std::string label;
  std::string harm;
  Harm kind;
  bool on_the_way = false;
  // The node's owner must be able to write it (gate-adapter or the door
  // writes in it), so a wrong owner is put right with the node's owner.
  bool written_by_the_door = false;
};

// How the report names `folder` in `role`.
std::string FolderName(const fs::path& folder, const FolderRole& role) {
  return role.on_the_way ? "the folder " + folder.string() + " " + role.label : role.label;
}

// The folders from `folder` up to /, by the path as it stands (each prefix
// is what the kernel reaches through it, after links); "." parts are left
// out.
std::vector<fs::path> PrefixesUp(const fs::path& folder) {
  std::vector<fs::path> prefixes;
  fs::path at;
  for (const fs::path& part : folder) {
    if (part == "." || part.empty()) continue;
    at /= part;
    prefixes.push_back(at);
  }
  return {prefixes.rbegin(), prefixes.rend()};
}

// Judges the folders of a node, each once, whichever way reaches it first.
class FolderJudge {
 public:
  FolderJudge(uid_t node_owner, CheckReport& report) : node_owner_(node_owner), report_(report) {}

  // Judges `folder` as `leaf` and the folders above it as `above`: first
  // by its real path (after links), where the report names them by their
  // real names, then by the path as it stands, which also takes in the
  // folders that hold the links on the way.
  void Chain(const fs::path& folder, const FolderRole& leaf, const FolderRole& above) {
    std::error_code error;
    fs::path real = fs::weakly_canonical(folder, error);
    if (error) real = folder;
    std::vector<fs::path> chain = PrefixesUp(real);
    std::vector<fs::path> as_it_stands = PrefixesUp(folder);
    chain.insert(chain.end(), as_it_stands.begin(), as_it_stands.end());
    for (const fs::path& at : chain) Judge(at, at == real || at == folder ? leaf : above);
  }

  // Judges one folder, unless it was judged already.
  void Judge(const fs::path& folder, const FolderRole& role) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    if (!seen_.insert({info.st_dev, info.st_ino}).second) return;
    // In a sticky folder others can only add names; on the way to a folder
    // every name the gate goes through is there already. In the folders the
    // gate looks names up in, a name added (another letter case of one that
    // is missing) is as good as a replaced one.
    bool sticky = (info.st_mode & S_ISVTX) != 0;
    if (sticky && role.on_the_way && Trusted(info.st_uid, node_owner_)) return;
    std::vector<std::string> writers;
    bool by_owner = !Trusted(info.st_uid, node_owner_);
    if (by_owner) writers.push_back("its owner, " + UserText(info.st_uid));
    std::vector<std::string> others = OtherWriters(folder, info, node_owner_, report_);
    writers.insert(writers.end(), others.begin(), others.end());
    if (writers.empty()) return;
    std::vector<std::string> remedies;
    if (!others.empty()) remedies.push_back("chmod go-w " + folder.string());
    if (by_owner) {
      uid_t owner = role.written_by_the_door ? node_owner_ : kRoot;
      remedies.push_back("chown " + UserName(owner) + " " + folder.string());
    }
    AddError(report_, role.kind,
             FolderName(folder, role) + " can be written by " + Joined(writers) + " (mode " +
                 ModeText(info.st_mode) + "): " + role.harm + "; " + Joined(remedies));
  }

 private:
  uid_t node_owner_;
  CheckReport& report_;
  std::set<std::pair<dev_t, ino_t>> seen_;
};

// The real folder of SECURE.DAT when it is not the node directory: a link
// to one file that several nodes share.
std::optional<fs::path> SharedConfigFolder(const platform::Files& files) {
  std::error_code error;
  fs::path real = fs::canonical(files.Resolve(kConfigFile), error);
  if (error) return std::nullopt;
  fs::path node = fs::canonical(files.Base(), error);
  if (error || real.parent_path() == node) return std::nullopt;
  return real.parent_path();
}

// The folder a rejected caller's message goes to, when the name resolves,
// and its real path, by which the report names it.
std::optional<fs::path> DisplayFolder(const platform::Files& files) {
  fs::path folder;
  try {
    folder = files.Resolve(kMessageFile).parent_path();
  } catch (const std::exception&) {
    return std::nullopt;  // the message file's own probe reports it
  }
  std::error_code error;
  fs::path real = fs::weakly_canonical(folder, error);
  return error ? folder : real;
}

// A folder above one the gate trusts: others who can write it can rename
// what lies below it away.
FolderRole OnTheWay(std::string label, std::string harm, Harm kind) {
  return {std::move(label), std::move(harm), kind, true, false};
}

}  // namespace

std::string GroupName(gid_t gid) {
  group entry{};
  group* found = nullptr;
  std::vector<char> room(kNameRoom);
  if (getgrgid_r(gid, &entry, room.data(), room.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

std::string UserName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> room(kNameRoom);
  if (getpwuid_r(uid, &entry, room.data(), room.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::vector<std::string> OtherWriters(const fs::path& path, const struct stat& info,
                                      uid_t trusted_user, CheckReport& report) {
  // Everyone takes in every group and user.
  if ((info.st_mode & S_IWOTH) != 0) return {"everyone"};
  std::vector<std::string> writers;
  int error = 0;
  std::optional<std::string> acl = ReadAcl(path, error);
  if (acl) {
    std::vector<std::string> granted = AclWriters(*acl, info.st_gid, trusted_user);
    writers.insert(writers.end(), granted.begin(), granted.end());
  } else if ((info.st_mode & S_IWGRP) != 0) {
    writers.push_back("the group " + GroupName(info.st_gid));
  }
  if (error != 0) {
    Add(report, Severity::kWarning,
        "cannot read the ACL of " + path.string() + " (" + std::strerror(error) +
            "): whether others can write it is not known");
  }
  return writers;
}

void CheckFolders(const platform::Files& files, CheckReport& report) {
  const fs::path& node = files.Base();
  struct stat info {};
  if (stat(node.c_str(), &info) != 0) return;
  FolderJudge judge(info.st_uid, report);
  const std::string config(kConfigFile);
  FolderRole node_role{"the node directory",
                       "they can rename " + config + " away and put one with their own password"
                       " in its place",
                       Harm::kOthersPass, false, true};
  judge.Judge(node, node_role);
  if (std::optional<fs::path> shared = SharedConfigFolder(files)) {
    judge.Chain(*shared,
                {"the folder " + shared->string() + " of the shared " + config,
                 "they can rename it away and put one with their own password in its place",
                 Harm::kOthersPass},
                OnTheWay("above the shared " + config,
                         "they can rename what lies below it away and put a " + config +
                             " of their own in its place",
                         Harm::kOthersPass));
  }
  judge.Chain(node, node_role,
              OnTheWay("above the node directory",
                       "they can rename what lies below it away and put a node directory with a " +
                           config + " of their own in its place",
                       Harm::kOthersPass));
  if (std::optional<fs::path> devices = platform::FindEntry(node, platform::kDosDevices)) {
    judge.Chain(*devices,
                {std::string(platform::kDosDevices),
                 "they can point the caller's line or drive C elsewhere", Harm::kLineElsewhere,
                 false, true},
                OnTheWay("above dosdevices",
                         "they can rename what lies below it away and point the caller's line or"
                         " drive C elsewhere",
                         Harm::kLineElsewhere));
  }
  if (std::optional<fs::path> display = DisplayFolder(files)) {
    judge.Chain(*display,
                {"the display folder " + display->string(),
                 "they can take 1.BBS away, read it, or put a file of their own in its place",
                 Harm::kMessagesOpen, false, true},
                OnTheWay("on the way to the display folder",
                         "they can rename what lies below it away and put a display folder of"
                         " their own in its place",
                         Harm::kMessagesOpen));
  }
}

}  // namespace gate::check
