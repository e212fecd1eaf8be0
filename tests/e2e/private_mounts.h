#pragma once

// A mount namespace of the test process's own, in which the mounts a test
// makes stay out of the machine's mount table and go away with the process;
// where none can be had, the reason, which the tests that need one give as
// they skip.

#include <errno.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace e2e {

// Enters a mount namespace of this process's own with every mount in it
// private; empty once in one, else why not.
inline std::string EnterPrivateMountNamespace() {
  if (geteuid() != 0) return "needs root to mount";
  if (unshare(CLONE_NEWNS) != 0) {
    return std::string("no mount namespace of its own: unshare: ") + strerror(errno);
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    // Only a mount point takes a propagation type: a chroot into a plain
    // folder has none at its root, so its mounts could not be kept private.
    if (errno == EINVAL) return "the root directory is not a mount point (a chroot?)";
    return std::string("the mounts cannot be made private: ") + strerror(errno);
  }
  return "";
}

}  // namespace e2e
