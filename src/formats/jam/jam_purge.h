// Purging one JAM base of the listed senders' messages.
//
// The scan walks the index in order. It reads BASE.jdx and BASE.jhr through
// read-only descriptors in blocks of 64 KiB, so a message that is kept costs
// no call of its own; a header is read whole, and one that declares more
// than 1 MiB of subfields is damage, so no header costs more memory. Empty index records and DELETED headers are skipped; a
// LOCKED header is passed over (present, but never judged or deleted). The
// sender is the first SENDERNAME's bytes, whole (none: the empty sender), and
// the number is basemsgnum + index position, which never wraps.
//
// Deleting. The scan's matches wait until the scan is over (or 65536 of
// them wait) and are then deleted in holds of the lock; a scan that fails
// leaves those still waiting as they are.
//  1. At the first deletion in a base, .jhr and .jdx are opened for writing
//     and must be the very files scanned (device and inode).
//  2. The lock is a write lock on byte 0 (length 1) of .jhr, as every JAM
//     writer on Linux takes it. It is an open-file-description lock, so it
//     conflicts with the tossers' fcntl locks. It is tried without blocking
//     every 100 ms for at most 10 seconds; then the base is left as it is.
//  3. Under the lock: the base's paths must still name the open files (a
//     pack renames new files into place; then nothing is written and the
//     base is done with). The fixed header and the sizes are read again.
//  4. For each match, in index order: its index record must still point at
//     the header scanned, and the header must still be live, not LOCKED, and
//     its sender still listed. Then three writes, in this order:
//       a. the header's attribute with DELETED set,
//       b. the index record as FFFFFFFF/FFFFFFFF,
//       c. the fixed header: modcounter + 1 (wrapping), activemsgs - 1
//          (never below 0).
//     Every reader honours DELETED alone, so the message is gone from (a) on,
//     and a base stopped between any two writes is one every reader accepts.
//  5. A hold ends after 50 ms of work at most. The next one follows after
//     10 ms, time for a writer blocked on the lock to get it; once holds
//     have followed each other for a second, the lock stays free for 1.5 s,
//     so a tosser retrying once a second gets it long before its own 10
//     seconds run out. The report is made only after the lock is released.
//
// A dry run meets every verdict a real run meets before it writes: a file
// that may not be written leaves every match of the base as it is, and a
// header named twice is damage of its second record in either run.
//
// Nothing else is ever written: no file is packed, renamed, truncated or
// created, and .jdt and .jlr are never opened. A dry run takes no lock and
// writes nothing. Damage is never repaired: a damaged base is not written to
// at all, a single damaged header only keeps its own message from being
// deleted; either way a failure names it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/jam/jam_base.h"
#include "formats/jam/jam_files.h"
#include "formats/jam/jam_reader.h"
#include "runtime/signals.h"

namespace vf::jam {

struct PurgeOptions {
  Clock::Duration lock_patience = std::chrono::seconds(10);
  Clock::Duration lock_retry = std::chrono::milliseconds(100);
  Clock::Duration hold_limit = std::chrono::milliseconds(50);
  Clock::Duration gap_between_holds = std::chrono::milliseconds(10);
  Clock::Duration run_of_holds = std::chrono::seconds(1);  // then a pause
  Clock::Duration pause_after_run = std::chrono::milliseconds(1500);
  size_t batch = 65536;  // matches held back for one round of holds
  // Whether the judge is told each message's CHRS kludge (else ""): only
  // where senders are read in a charset.
  bool read_charset_kludges = false;
};

// Tries the write lock of `files` until it is held, a try fails, or the
// options' patience is over, a retry apart; false with `failure` saying why.
// A stop waits from just before each try until the lock is released, never
// while the lock is waited for. The Squish deleter waits the same way.
template <class Files, class Failure>
bool wait_for_lock(Files& files, Clock& clock, const PurgeOptions& options,
                   StopSignalsHeld& stops, Failure& failure) {
  const Clock::Time give_up = clock.now() + options.lock_patience;
  for (;;) {
    int error = 0;
    stops.hold();
    const typename Files::Lock lock = files.try_lock(error);
    if (lock == Files::Lock::kHeld) return true;
    stops.release();
    if (lock == Files::Lock::kFailed) {
      failure = {Problem::kLock, error};
      return false;
    }
    const Clock::Time now = clock.now();
    if (now >= give_up) {
      failure = {Problem::kLockTimeout};
      return false;
    }
    clock.sleep_for(std::min<Clock::Duration>(options.lock_retry, give_up - now));
  }
}

// What deleting exactly one message needs: its index record's position and
// the header that record pointed at when the message was scanned.
struct Ticket {
  uint64_t position = 0;
  uint32_t header_offset = 0;
};

// A live, unlocked message as the scan yields it.
struct ScannedMessage {
  uint64_t number = 0;
  std::string_view sender;  // the first SENDERNAME's bytes; valid until the next scan step
  std::string_view subfields;  // all of its subfields (charset_kludge finds CHRS); valid as long
  // Its CHRS kludge ("" without one), where the scan finds kludges; valid as long.
  std::string_view charset_kludge;
  Ticket ticket;
};

// The header offsets that index records have named so far. Tossers append,
// so they mostly come in rising order and cost four bytes each; the others
// are kept in a set.
class HeaderOffsets {
 public:
  // Room for the offsets of an index of `records` records, so that the
  // list is not copied as it grows (up to a bound, for an index that only
  // claims to be long).
  void expect(uint64_t records);
  // Notes `offset`; false when it was named before.
  bool add(uint32_t offset) {
    if (rising_.empty() || offset > rising_.back()) {
      rising_.push_back(offset);
      return true;
    }
    return add_out_of_order(offset);
  }

 private:
  bool add_out_of_order(uint32_t offset);

  std::vector<uint32_t> rising_;
  std::set<uint32_t> others_;
};

// The scan of one base: each live, unlocked message in index order. A record
// that names a header an earlier record named is damage of the later one.
class JamScan {
 public:
  // With `find_charset_kludges`, each message's CHRS kludge is found too.
  explicit JamScan(JamFiles& files, bool find_charset_kludges = false)
      : reader_(files, find_charset_kludges) {}

  // The next message; false at the end of the index or when a failure ends
  // the scan (failure() says which).
  bool next(ScannedMessage& message);

  const FixedHeader& fixed() const { return fixed_; }
  uint64_t present() const { return present_; }  // live messages met, LOCKED ones too
  const Failure& failure() const { return failure_; }
  const Failure& damage() const { return damage_; }  // the first damaged message, if any

 private:
  bool start();
  bool passed(Failure failure);

  BaseReader reader_;
  HeaderOffsets named_;
  FixedHeader fixed_;
  bool started_ = false;
  uint64_t position_ = 0;
  uint64_t present_ = 0;
  Failure failure_;
  Failure damage_;
};

// "Is this sender listed?", asked with the match reading of the sender.
using Judge = std::function<bool(std::string_view match_sender)>;
// The same asked with the display sender and the message's CHRS kludge
// ("" without one), for a judge that reads the sender by its charset.
using SenderJudge =
    std::function<bool(std::string_view display_sender, std::string_view charset_kludge)>;

// Asks `listed` of a display sender: true when it is listed.
bool listed_display(const SenderJudge& listed, std::string_view display,
                    std::string_view charset_kludge);

// A judge of match readings as a judge of senders.
SenderJudge judging_match_readings(Judge listed);

struct Killed {
  uint64_t number = 0;
  std::string_view display_sender;
  std::string_view charset_kludge;
};
using OnKilled = std::function<void(const Killed&)>;

// Deletes the messages of tickets it is given, in holds of the lock.
class JamDeleter {
 public:
  JamDeleter(JamFiles& files, Clock& clock, SenderJudge listed, PurgeOptions options)
      : files_(files), clock_(clock), listed_(std::move(listed)), options_(options) {}
  JamDeleter(JamFiles& files, Clock& clock, Judge listed, PurgeOptions options)
      : JamDeleter(files, clock, judging_match_readings(std::move(listed)), options) {}

  void add(const Ticket& ticket) { pending_.push_back(ticket); }
  size_t pending() const { return pending_.size(); }
  // Deletes the pending messages that are still the listed senders', then
  // reports each deleted one, in index order, after each hold (also after
  // one a run-time error ended); false when a failure ended the base
  // (failure() says which).
  bool flush(const OnKilled& on_killed);

  const Failure& failure() const { return failure_; }
  const Failure& damage() const { return damage_; }

 private:
  // The messages a hold deleted, told after it. Their senders and kludges
  // stand one after the other in one text, kept from hold to hold, so that
  // a deletion makes no text of its own; room for one is made before its
  // first write, so that noting it after that write cannot fail.
  class Gone {
   public:
    void clear();
    void make_room(std::string_view display_sender, std::string_view charset_kludge);
    void add(uint64_t number, std::string_view display_sender, std::string_view charset_kludge);
    void tell(const OnKilled& on_killed) const;

   private:
    struct Entry {
      uint64_t number;
      uint32_t sender_size;
      uint32_t kludge_size;
    };
    std::vector<Entry> entries_;
    std::string text_;
  };

  class Hold;

  bool passed(Failure failure);
  bool acquire_lock(StopSignalsHeld& stops);
  void wait_before_hold();
  size_t hold_once(size_t from);
  bool start_hold(BaseReader& reader);
  bool delete_one(BaseReader& reader, const Ticket& ticket);
  bool write(BaseReader& reader, const Patch& patch);

  JamFiles& files_;
  Clock& clock_;
  SenderJudge listed_;
  PurgeOptions options_;
  std::vector<Ticket> pending_;
  Gone gone_;
  bool writable_ = false;
  bool released_once_ = false;
  Clock::Time released_at_{};
  Clock::Time run_began_{};  // of the holds that follow each other closely
  FixedHeader fixed_;
  Failure failure_;
  Failure damage_;
};

// What went wrong with a base, one failure a line on standard error: its
// damaged messages together (the first named, the others counted), then what
// ended the scan, then why its matches could not be written (`refused`), then
// what ended the deleting.
std::vector<Failure> failures_of(const JamScan& scan, const Failure& refused,
                                 const JamDeleter& deleter);

}  // namespace vf::jam
