// Purging one Squish base of the listed senders' messages.
//
// The scan reads the base header and the whole index (num_msg records) of
// BASE.sqi, then walks the records in order, reading the frames of BASE.sqd
// through read-only descriptors in blocks of 64 KiB. A record whose ofs is 0,
// or whose frame is an update frame, is another program's message in the
// making: passed over, not counted. Damage (a frame outside the frames, a
// wrong id, an unknown type, a frame named twice) keeps its own message from
// being judged and is told. The sender is the XMSG's 36-byte from field; the
// number is the index record's UMSGID. Only where senders are read in a
// charset is the control information after the XMSG read too (in the same
// read as the XMSG, as a hold reads it again), for its CHRS kludge; there a
// clen that runs past the frame or the file, or beyond 1 MiB, is damage of
// its message.
//
// Deleting. Matches wait until the scan is over (or 65536 of them wait) and
// are then deleted in holds of the lock:
//  1. At the first deletion both files are opened for writing and must be
//     the very files scanned (device and inode).
//  2. The lock is an open-file-description write lock on byte 0 (length 1) of
//     .sqd, which conflicts with the fcntl locks the library's writers take
//     there; tried without blocking every 100 ms for at most 10 seconds.
//  3. Under the lock: the paths must still name the open files; the base
//     header and the index are read again (the index from the lowest place a
//     match can stand at after this run's deletions, the rest too when one is
//     not found there), and so is each match's record,
//     frame header, XMSG and neighbours in the message chain. A match is
//     deleted only when its record still names the same frame with the same
//     UMSGID, the frame is a message and the sender still listed.
//  4. Another program's unfinished work is never undone: a match before a
//     record whose ofs is 0 (the library writes its new message's record at
//     the position it was given, after the lock is gone, so moving it down
//     would put it over another message's) and a match next to an update
//     frame (the library links the new frame from the old one's neighbours as
//     it read them) wait for a later hold; matches after the last such record
//     go ahead. What still waits after 10 seconds is left and told.
//  5. The writes of a hold are those of plan_deletions (squish_base.h), in
//     its crash-safe order: the frames leave the message chain, the index is
//     moved down once for the whole hold, the header, then each frame goes
//     onto the free chain, where the library's writer reuses it.
//  6. A hold lasts at most 50 ms: it judges only as long as the writes of
//     what it judged, as long as the last hold's writes say they take, still
//     end within the 50 ms (the first hold, with nothing measured, makes a
//     few hundred deletions at most, to measure them by). Holds follow each other after a gap of 10 ms, as
//     for JAM bases, and the gap is never longer: the library's writers
//     wait for the lock (F_SETLKW), so each gets it in the next gap, where a
//     long pause would only make a large purge slow.
//
// uid is never lowered, nothing of the header but the counts and the chains'
// ends is changed, no file is truncated, created, renamed or packed, and
// .sql is never opened. A dry run takes no lock and writes nothing, and
// applies every verdict that needs no write (the waits among them, against
// the base as it stands), so that its report is the real run's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/jam/jam_purge.h"
#include "formats/squish/squish_base.h"
#include "formats/squish/squish_files.h"
#include "runtime/signals.h"

namespace vf::squish {

using PurgeOptions = jam::PurgeOptions;

// What deleting exactly one message needs: its record as scanned.
struct Ticket {
  uint64_t position = 0;
  uint32_t ofs = 0;
  uint32_t umsgid = 0;
};

struct ScannedMessage {
  uint64_t number = 0;
  std::string_view sender;  // the 36-byte from field; valid until the next scan step
  std::string_view charset_kludge;  // its CHRS kludge (read only under a charset), as long
  Ticket ticket;
};

// .sqd read in blocks, and the base's index read whole.
class BaseReader {
 public:
  explicit BaseReader(SquishFiles& files) : files_(files) {}

  // Sizes, the base header (its verdict in `verdict`) and the index records
  // from position `from` on (all of them from 0).
  Failure load(BaseHeader& header, Verdict& verdict, uint64_t from = 0);
  // The records before those loaded, read too: then the index is whole.
  Failure load_the_rest();
  uint64_t sqd_size() const { return sqd_size_; }
  // The records loaded: index()[i] is the record at position index_from() + i.
  const std::vector<IndexRecord>& index() const { return index_; }
  uint64_t index_from() const { return index_from_; }
  // The number of records in the index (num_msg), loaded or not.
  uint64_t records() const { return index_from_ + index_.size(); }
  // The last position whose record has ofs 0, + 1 (0: none), among those loaded.
  uint64_t after_unfinished() const { return after_unfinished_; }

  // The size of .sqd and the header's end_frame taken again.
  Failure look_further(BaseHeader& header);
  // `count` bytes of .sqd at `offset` (within its size), through the block.
  Failure sqd(uint64_t offset, uint64_t count, std::string_view& bytes);

 private:
  Failure load_index(BaseHeader& header, Verdict& verdict, uint64_t from);
  Failure read_exactly(BaseFile file, uint64_t offset, char* to, size_t count);

  SquishFiles& files_;
  uint64_t sqd_size_ = 0;
  std::string raw_index_;
  std::vector<IndexRecord> index_;
  uint64_t index_from_ = 0;
  uint64_t after_unfinished_ = 0;
  std::string block_;
  uint64_t block_start_ = 0;
};

// "Is this sender listed?", asked with the display sender (the from field up
// to its first NUL) and the message's CHRS kludge ("" without one, or where
// none is read), so that the charset, if any, decides how it is compared.
using Judge = jam::SenderJudge;

// The verdict on a match, against the base as `reader` holds it.
enum class Fate : uint8_t { kGo, kWait, kChanged, kDamaged };
struct Judgement {
  Fate fate = Fate::kChanged;
  Verdict damage = Verdict::kOk;
  uint64_t position = 0;            // where its record stands now
  std::string display_sender;       // with kGo
  std::string charset_kludge;       // with kGo, under a charset
  std::map<uint32_t, FrameHeader> frames;  // with kGo: its frame and its neighbours
};

// The scan of one base: each message in index order.
class SquishScan {
 public:
  // With `read_charset_kludges`, each message's CHRS kludge is read too.
  explicit SquishScan(SquishFiles& files, bool read_charset_kludges = false)
      : reader_(files), read_kludges_(read_charset_kludges) {}

  bool next(ScannedMessage& message);

  BaseReader& reader() { return reader_; }
  const BaseHeader& header() const { return header_; }
  uint64_t present() const { return present_; }
  const Failure& failure() const { return failure_; }
  const Failure& damage() const { return damage_; }

  // A dry run's verdict on a scanned match (no lock, nothing written):
  // whether the real run would delete it, noting damage and waits.
  bool would_delete(const Ticket& ticket, const Judge& listed);
  const Failure& left() const { return left_; }

 private:
  bool start();
  bool passed(Failure failure);
  bool control_verdict(uint32_t ofs, const FrameHeader& frame, Verdict& verdict);

  BaseReader reader_;
  const bool read_kludges_;
  BaseHeader header_;
  bool started_ = false;
  bool free_chain_checked_ = false;
  bool free_chain_good_ = true;
  uint64_t position_ = 0;
  uint64_t present_ = 0;
  std::vector<uint8_t> seen_;  // a bit per 256 bytes of .sqd: a frame starts there
  Failure failure_;
  Failure damage_;
  Failure left_;
};

struct Killed {
  uint64_t number = 0;
  std::string_view display_sender;
  std::string_view charset_kludge;
};
using OnKilled = std::function<void(const Killed&)>;

// Deletes the messages of the tickets it is given, in holds of the lock.
class SquishDeleter {
 public:
  SquishDeleter(SquishFiles& files, Clock& clock, Judge listed, PurgeOptions options)
      : files_(files), clock_(clock), listed_(std::move(listed)), options_(options), reader_(files) {}

  void add(const Ticket& ticket) { pending_.push_back(ticket); }
  size_t pending() const { return pending_.size() + waiting_list_.size(); }
  // Deletes the pending messages that are still the listed senders',
  // reporting each after the hold that deleted it; false when a failure
  // ended the base.
  bool flush(const OnKilled& on_killed);

  const Failure& failure() const { return failure_; }
  const Failure& damage() const { return damage_; }
  const Failure& left() const { return left_; }

 private:
  struct Done {
    uint64_t number;
    std::string display_sender;
    std::string charset_kludge;
  };
  class Hold;

  // How long the work after judging takes, as the last hold that wrote
  // measured it: one write of a few bytes, and a byte of the index move
  // with its share of the planning (the move is made in memory first).
  struct WriteCost {
    bool measured = false;
    Clock::Duration per_write{};
    double index_byte_ns = 0;
  };

  bool passed(Failure failure);
  Clock::Duration expected_writes(size_t deletions, uint64_t index_records_moved) const;
  bool write_timed(const std::vector<Write>& writes, size_t index_write, Clock::Duration& small,
                   Clock::Duration& index);
  bool acquire_lock(StopSignalsHeld& stops);
  void wait_before_hold();
  void hold_once(std::vector<Done>& done);
  bool start_hold(BaseHeader& header, uint64_t from);
  uint64_t lowest_expected_position() const;
  bool write_all(const std::vector<Write>& writes, size_t from, size_t to);
  void keep_unjudged(size_t judged, std::vector<Ticket>& waited);
  void give_up_waiting();
  uint64_t deleted_before(uint64_t scanned_position) const;

  SquishFiles& files_;
  Clock& clock_;
  Judge listed_;
  PurgeOptions options_;
  BaseReader reader_;  // the base as the hold found it; its storage kept from hold to hold
  WriteCost write_cost_;
  std::vector<Ticket> pending_;       // not judged yet, in index order
  std::vector<Ticket> waiting_list_;  // judged, and waiting for another program's work
  std::vector<uint64_t> deleted_;  // scanned positions of the messages deleted, ascending
  bool writable_ = false;
  bool released_once_ = false;
  bool waiting_ = false;
  Clock::Time released_at_{};
  Clock::Time wait_began_{};
  Failure failure_;
  Failure damage_;
  Failure left_;
};

// What went wrong with a base, one failure a line: its damaged messages, the
// messages left waiting, what ended the scan, why its matches could not be
// written (`refused`), what ended the deleting.
std::vector<Failure> failures_of(const SquishScan& scan, const Failure& refused,
                                 const SquishDeleter& deleter);

}  // namespace vf::squish
