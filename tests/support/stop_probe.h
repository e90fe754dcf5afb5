// What another program sees of a run stopped during a JAM purge: whether the
// base's lock is held, whether the process is stopped, and how long after
// the lock's release it stopped.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <chrono>
#include <string>

#include "purge/jam_image.h"
#include "support/harness.h"

namespace vftest {

// Whether another process holds a lock on byte 0 of the file open on `fd`,
// as a tosser asks before it writes.
inline bool lock_held(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// The state letter of a process in /proc (R, S, T, ...), or 0 when it is gone.
inline char process_state(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close_paren = stat.rfind(')');
  return close_paren == std::string::npos || close_paren + 2 >= stat.size() ? 0
                                                                          : stat[close_paren + 2];
}

// A JAM base of `messages` echomail messages, two of three from John Smith,
// as dir/BIG.
inline void put_big_base(const TempDir& dir, int messages) {
  JamImage image(1, 0, messages);
  for (int i = 0; i < messages; ++i)
    image.add_sender(i % 3 != 2 ? "John Smith" : "Jane Doe", 0x01000000);
  write_file(dir / "BIG.jhr", image.jhr);
  write_file(dir / "BIG.jdx", image.jdx);
  write_file(dir / "BIG.jdt", "");
  write_file(dir / "BIG.jlr", "");
}

struct StopSeen {
  bool stopped_with_lock = false;  // stopped while the lock was held
  bool stopped = false;            // stopped within two seconds of the release
  long late_ms = 0;                // from the release to the stop
};

// After a stop was sent to `pid` while it held the lock on `lock_fd`: waits
// for the lock's release and then for the stop.
inline StopSeen watch_stop(pid_t pid, int lock_fd) {
  using Clock = std::chrono::steady_clock;
  StopSeen seen;
  while (lock_held(lock_fd) && process_state(pid) != 'T') {
  }
  seen.stopped_with_lock = lock_held(lock_fd);
  const Clock::time_point released = Clock::now();
  while (process_state(pid) != 'T' && Clock::now() - released < std::chrono::seconds(2)) {
  }
  seen.stopped = process_state(pid) == 'T';
  seen.late_ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - released).count());
  return seen;
}

}  // namespace vftest
