#include "formats/jam/jam_purge.h"

#include <algorithm>

#include "runtime/runerror.h"
#include "purge/sender.h"

namespace vf::jam {
namespace {

// The first damaged message of a base is named; the others are counted.
void note_damage(Failure& first, uint64_t number, Verdict verdict) {
  if (first) {
    ++first.others;
  } else {
    first = Failure{Problem::kDamaged, 0, verdict, true, number};
  }
}

void merge_damage(Failure& into, const Failure& more) {
  if (!more) return;
  if (!into) {
    into = more;
  } else {
    into.others += 1 + more.others;
  }
}

}  // namespace

// Its reading is a text for the storage check, though on the stack it makes
// none.
bool listed_display(const SenderJudge& listed, std::string_view display,
                    std::string_view charset_kludge) {
  text_storage_check();
  return listed(display, charset_kludge);
}

SenderJudge judging_match_readings(Judge listed) {
  return [listed = std::move(listed)](std::string_view display, std::string_view) {
    return with_match_reading(display, listed);
  };
}

// ---- the scan

void HeaderOffsets::expect(uint64_t records) {
  constexpr uint64_t kMostExpected = uint64_t{1} << 20;
  rising_.reserve(static_cast<size_t>(std::min(records, kMostExpected)));
}

bool HeaderOffsets::add_out_of_order(uint32_t offset) {
  if (std::binary_search(rising_.begin(), rising_.end(), offset)) return false;
  return others_.insert(offset).second;
}

bool JamScan::passed(Failure failure) {
  if (failure) failure_ = failure;
  return !failure;
}

bool JamScan::start() {
  started_ = true;
  Verdict verdict = Verdict::kOk;
  if (!passed(reader_.measure()) || !passed(reader_.fixed_header(fixed_, verdict))) return false;
  named_.expect(reader_.records());
  return passed(verdict == Verdict::kOk ? Failure{} : Failure{Problem::kDamaged, 0, verdict});
}

bool JamScan::next(ScannedMessage& message) {
  if (!started_ && !start()) return false;
  while (!failure_ && position_ < reader_.records()) {
    const uint64_t position = position_++;
    IndexRecord record;
    if (!reader_.record(position, record, failure_)) return false;
    if (record.empty()) continue;
    Verdict verdict = Verdict::kSharedHeader;
    const MessageHeader* header = nullptr;
    if (named_.add(record.header_offset)) {
      header = reader_.header(record.header_offset, verdict, failure_);
      if (!header) return false;
    }
    if (verdict != Verdict::kOk) {
      note_damage(damage_, message_number(fixed_, position), verdict);
      continue;
    }
    if (header->deleted()) continue;
    ++present_;
    if (header->locked()) continue;
    message = {message_number(fixed_, position), header->sender, header->subfields,
               header->charset_kludge, {position, record.header_offset}};
    return true;
  }
  return false;
}

// ---- deleting

// The lock, from the moment it is had until it is released, also when the
// hold ends by an exception.
class JamDeleter::Hold {
 public:
  explicit Hold(JamDeleter& d) : d_(d), began_(d.clock_.now()) {}
  ~Hold() {
    d_.files_.unlock();
    d_.released_at_ = d_.clock_.now();
    d_.released_once_ = true;
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  bool over() const { return d_.clock_.now() - began_ >= d_.options_.hold_limit; }

 private:
  JamDeleter& d_;
  Clock::Time began_;
};

bool JamDeleter::passed(Failure failure) {
  if (failure) failure_ = failure;
  return !failure;
}

void JamDeleter::Gone::clear() {
  entries_.clear();
  text_.clear();
}

void JamDeleter::Gone::make_room(std::string_view display_sender,
                                 std::string_view charset_kludge) {
  if (entries_.size() == entries_.capacity()) entries_.reserve(2 * entries_.size() + 64);
  const size_t needed = text_.size() + display_sender.size() + charset_kludge.size();
  if (needed > text_.capacity()) text_.reserve(std::max(needed, 2 * text_.capacity()));
}

void JamDeleter::Gone::add(uint64_t number, std::string_view display_sender,
                           std::string_view charset_kludge) {
  entries_.push_back({number, static_cast<uint32_t>(display_sender.size()),
                      static_cast<uint32_t>(charset_kludge.size())});
  text_.append(display_sender).append(charset_kludge);
}

void JamDeleter::Gone::tell(const OnKilled& on_killed) const {
  std::string_view text = text_;
  for (const Entry& e : entries_) {
    const std::string_view sender = text.substr(0, e.sender_size);
    const std::string_view kludge = text.substr(e.sender_size, e.kludge_size);
    text.remove_prefix(e.sender_size + e.kludge_size);
    on_killed({e.number, sender, kludge});
  }
}

// The messages a hold deleted are reported after it, also when a run-time
// error ended it half-way: each one is gone for every reader.
bool JamDeleter::flush(const OnKilled& on_killed) {
  size_t next = 0;
  while (!failure_ && next < pending_.size()) {
    gone_.clear();
    try {
      next = hold_once(next);
    } catch (...) {
      const Step failed_at = current_step();  // what the report prints must not move it
      gone_.tell(on_killed);
      enter_step(failed_at);
      throw;
    }
    gone_.tell(on_killed);
  }
  pending_.clear();
  return !failure_;
}

// One hold of the lock: deletes pending messages from `from` on until they
// are done, the hold has lasted its limit, or a failure ends the base; gives
// the first one not dealt with.
size_t JamDeleter::hold_once(size_t from) {
  if (!writable_) {
    if (!passed(files_.open_for_writing())) return from;
    writable_ = true;
  }
  wait_before_hold();
  StopSignalsHeld stops;  // released after the lock: destroyed after `hold`
  if (!acquire_lock(stops)) return from;
  Hold hold(*this);
  BaseReader reader(files_, options_.read_charset_kludges);
  if (!start_hold(reader)) return from;
  size_t next = from;
  while (next < pending_.size()) {
    if (!delete_one(reader, pending_[next++]) || hold.over()) break;
  }
  return next;
}

// Holds follow each other after a short gap, until they have done so for a
// run's length; then a pause.
void JamDeleter::wait_before_hold() {
  const Clock::Time now = clock_.now();
  if (!released_once_ || now - released_at_ >= options_.pause_after_run) {
    run_began_ = now;
    return;
  }
  const bool run_over = released_at_ - run_began_ >= options_.run_of_holds;
  const Clock::Time ready =
      released_at_ + (run_over ? options_.pause_after_run : options_.gap_between_holds);
  if (now < ready) clock_.sleep_for(ready - now);
  if (run_over) run_began_ = clock_.now();
}

bool JamDeleter::acquire_lock(StopSignalsHeld& stops) {
  Failure failure;
  return wait_for_lock(files_, clock_, options_, stops, failure) || passed(failure);
}

// Under the lock, before anything is written: the files are still the
// base's, and the fixed header is read again.
bool JamDeleter::start_hold(BaseReader& reader) {
  if (!passed(files_.check_paths()) || !passed(reader.measure())) return false;
  Verdict verdict = Verdict::kOk;
  if (!passed(reader.fixed_header(fixed_, verdict))) return false;
  return passed(verdict == Verdict::kOk ? Failure{} : Failure{Problem::kDamaged, 0, verdict});
}

// Deletes the message of `ticket` if it is still the one scanned and still
// a listed sender's; false when a failure ends the base.
bool JamDeleter::delete_one(BaseReader& reader, const Ticket& ticket) {
  if (ticket.position >= reader.records()) return true;
  IndexRecord record;
  if (!reader.record(ticket.position, record, failure_)) return false;
  if (record.empty() || record.header_offset != ticket.header_offset) return true;
  Verdict verdict = Verdict::kOk;
  const MessageHeader* read = reader.header(ticket.header_offset, verdict, failure_);
  if (!read) return false;
  const MessageHeader& header = *read;
  const uint64_t number = message_number(fixed_, ticket.position);
  if (verdict != Verdict::kOk) {
    note_damage(damage_, number, verdict);
    return true;
  }
  if (header.deleted() || header.locked()) return true;
  const std::string_view display = display_sender_whole(header.sender);
  const std::string_view kludge = header.charset_kludge;  // found where kludges are read
  if (!listed_display(listed_, display, kludge)) return true;

  const Deletion deletion = deletion_patches(fixed_, header, ticket.position);
  gone_.make_room(display, kludge);
  if (!write(reader, deletion.patches[0])) return false;
  gone_.add(number, display, kludge);  // gone for every reader from here on
  if (!write(reader, deletion.patches[1]) || !write(reader, deletion.patches[2])) return false;
  fixed_ = deletion.fixed_after;
  return true;
}

bool JamDeleter::write(BaseReader& reader, const Patch& patch) {
  const std::string_view bytes = patch.data();
  for (size_t put = 0; put < bytes.size();) {
    const Io io = files_.write_at(patch.file, patch.offset + put, bytes.data() + put,
                                  bytes.size() - put);
    if (io.error != 0 || io.bytes == 0) return passed({Problem::kWrite, io.error});
    put += io.bytes;
  }
  reader.patch(patch);
  return true;
}

// ---- what went wrong with a base

std::vector<Failure> failures_of(const JamScan& scan, const Failure& refused,
                                 const JamDeleter& deleter) {
  Failure damage = scan.damage();
  merge_damage(damage, deleter.damage());
  std::vector<Failure> failures;
  for (const Failure& f : {damage, scan.failure(), refused, deleter.failure()})
    if (f) failures.push_back(f);
  return failures;
}

}  // namespace vf::jam
