#pragma once

// Watching the process that started the door. A host may kill a door's shell
// and leave the door itself running, orphaned: it would hold the caller's
// line and read the keys typed at the board. The door notices its parent's
// end as one more descriptor its waits poll, and takes it as the carrier
// lost, so the dialog runs out its way (a rejected caller is still hung up)
// and the door ends.

#include "platform/line/line.h"

namespace platform {

// The parent is watched through a pidfd, which tells the end of the whole
// process, not of the thread that started the door (a threaded host's
// spawning thread may end first). A door whose parent is init from the start
// has none to lose and watches nothing; one whose parent went before the
// watch began sees that at its first wait.
class ParentWatch {
 public:
  ParentWatch();
  ~ParentWatch();
  ParentWatch(const ParentWatch&) = delete;
  ParentWatch& operator=(const ParentWatch&) = delete;

  // Readable once the parent has ended; -1 when nothing is (any longer)
  // watched.
  int Descriptor() const { return fd_; }
  // True while the parent's end waits to be handled; polls without waiting.
  bool Pending() const;
  // The parent's end counts as the carrier lost while a line is open, as a
  // hang-up signal does; either way the watch stops, so the ended parent does
  // not wake every later wait again.
  void Handle(Line& line);
  // Watches no more and closes the descriptor; harmless to repeat.
  void Stop();

 private:
  int fd_ = -1;
};

}  // namespace platform
