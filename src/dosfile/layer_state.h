// Inside the DOS layer: its run-wide state, in one place. The open handles,
// the transfer areas and the search snapshots, the extended error, and the
// file kept pinned for a delete.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dosfile/dos.h"
#include "dosfile/identity.h"
#include "dosfile/snapshot.h"

namespace vf::dos::detail {

struct HandleSlot {
  bool open = false;
  int fd = -1;
  FileIdentity identity;
  bool pinned = false;  // its identity was handed out: the close keeps the inode (identity.h)
  bool for_writing = false;  // opened with write access: a failed close may have lost data
  // What the open saw of the file, for the verdict on writing it.
  uint32_t mode = 0;
  uint32_t owner = 0;
  bool immutable = false;
  bool append_only = false;
  // A regular file's size at the open (0 for anything else), and where the
  // reads and writes through the handle have got to.
  uint64_t size_at_open = 0;
  uint64_t position = 0;
};

struct LayerState {
  // Index = DOS handle; 0 to 4 are the standard devices, taken from the start.
  std::vector<HandleSlot> handles = std::vector<HandleSlot>(5);
  std::array<uint8_t, kTransferAreaSize> default_area{};
  uint8_t* current_area = default_area.data();
  std::vector<std::unique_ptr<Snapshot>> snapshots;
  // The entry storage of a released listing, kept for the next one.
  std::vector<Entry> spare_entries;
  uint32_t last_snapshot_id = 0;
  // What get extended error (59h) answers: the code of the last failed
  // service, kept by it as DOS keeps it (its errno went back with its code).
  uint16_t extended = 0;
  // The host descriptor of the last closed file whose identity was handed out,
  // kept open so that its inode number cannot pass to a new file before the
  // delete compares it (identity.h). At most one; -1 when none.
  int pinned_fd = -1;
  // Private names given so far, for the next one's counter.
  uint32_t private_names = 0;
  // Who this process is, asked once per run rather than per message: the
  // process id in the private names, the user whose files need no
  // permission check.
  pid_t pid = 0;
  uid_t euid = 0;
};

extern LayerState g_layer_state;
inline LayerState& state() { return g_layer_state; }

// A failed service records its code for get extended error and returns its
// outcome; `extended` is the extended code where it tells more than the code.
Outcome failed(Outcome outcome);
Outcome failed(Outcome outcome, uint16_t extended);

// Releases every snapshot; used by close_all and reset.
void release_all_snapshots();

// The entry last found into `area`, if its snapshot is still there.
Entry* found_entry(const uint8_t* area, Snapshot*& snapshot);

}  // namespace vf::dos::detail
