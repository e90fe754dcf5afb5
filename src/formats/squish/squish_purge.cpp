#include "formats/squish/squish_purge.h"

#include <algorithm>
#include <utility>

#include "runtime/runerror.h"
#include "purge/sender.h"

namespace vf::squish {
namespace {

constexpr uint64_t kBlockSize = 64 * 1024;
constexpr uint64_t kFrameAndXmsg = kFrameHeaderSize + kXmsgSize;
constexpr uint64_t kSeenGrain = 256;  // two message frames never start this close together
// Two links over the frame, the frame made free, the last free frame's link
// and the free chain's ends in the base header.
constexpr size_t kWritesPerDeletion = 5;
constexpr size_t kFirstHoldDeletions = 128;

// The first damaged message of a base is named; the others are counted.
void note(Failure& first, Problem problem, uint64_t number, Verdict verdict) {
  if (first)
    ++first.others;
  else
    first = Failure{problem, 0, verdict, true, number};
}

void merge(Failure& into, const Failure& more) {
  if (!more) return;
  if (!into)
    into = more;
  else
    into.others += 1 + more.others;
}

Failure base_damage(Verdict verdict) { return {Problem::kDamaged, 0, verdict}; }

// Where the ticket's record stands now among the records loaded: where it
// was scanned, less the deletions before it; else, after other programs'
// deletions, lower down.
bool locate(const BaseReader& reader, const Ticket& t, uint64_t expected, uint64_t& position) {
  const std::vector<IndexRecord>& index = reader.index();
  if (index.empty()) return false;
  const uint64_t from = reader.index_from();
  for (uint64_t p = std::min<uint64_t>(expected, reader.records() - 1) + 1; p-- > from;) {
    const IndexRecord& r = index[p - from];
    if (r.ofs == t.ofs && r.umsgid == t.umsgid) {
      position = p;
      return true;
    }
  }
  return false;
}

// The same over the whole index: a record that other programs' deletions
// moved below the records loaded is looked for in the rest, read then.
Failure locate_in_index(BaseReader& reader, const Ticket& t, uint64_t expected, bool& found,
                        uint64_t& position) {
  found = locate(reader, t, expected, position);
  if (found || reader.index_from() == 0) return {};
  if (Failure f = reader.load_the_rest()) return f;
  found = locate(reader, t, expected, position);
  return {};
}

Judgement damaged(Verdict verdict) {
  Judgement j;
  j.fate = Fate::kDamaged;
  j.damage = verdict;
  return j;
}

Judgement with_fate(Fate fate) {
  Judgement j;
  j.fate = fate;
  return j;
}

// A neighbour in the message chain: it must link back to the frame, and be
// no update frame (whose writer links from it as it read it).
Failure neighbour(BaseReader& reader, const BaseHeader& base, uint32_t at, bool is_prev,
                  uint32_t frame, Judgement& j) {
  if (at == 0) {
    if ((is_prev ? base.begin_frame : base.last_frame) != frame) j = damaged(Verdict::kBrokenChain);
    return {};
  }
  if (check_frame_place(at, false, base, reader.sqd_size()) != Verdict::kOk) {
    j = damaged(Verdict::kBrokenChain);
    return {};
  }
  std::string_view bytes;
  if (Failure f = reader.sqd(at, kFrameHeaderSize, bytes)) return f;
  const FrameHeader n = decode_frame_header(bytes);
  if (n.id != kFrameId || (is_prev ? n.next : n.prev) != frame ||
      (n.type != uint16_t(FrameType::kNormal) && !is_update(n))) {
    j = damaged(Verdict::kBrokenChain);
  } else if (is_update(n)) {
    j = with_fate(Fate::kWait);
  } else {
    j.frames.emplace(at, n);
  }
  return {};
}

// The verdict on deleting the ticket's message from the base as `reader`
// holds it now; with `kludges`, its sender read by its CHRS kludge.
Failure judge(BaseReader& reader, const BaseHeader& base, const Ticket& t, uint64_t expected,
              const Judge& listed, bool kludges, Judgement& j) {
  j = with_fate(Fate::kChanged);
  bool found = false;
  if (Failure f = locate_in_index(reader, t, expected, found, j.position)) return f;
  if (!found) return {};
  if (j.position < reader.after_unfinished()) return j = with_fate(Fate::kWait), Failure{};
  if (const Verdict v = check_frame_place(t.ofs, true, base, reader.sqd_size()); v != Verdict::kOk)
    return j = damaged(v), Failure{};
  std::string_view bytes;
  if (Failure f = reader.sqd(t.ofs, kFrameAndXmsg, bytes)) return f;
  const FrameHeader frame = decode_frame_header(bytes);
  if (const Verdict v = check_frame(frame); v != Verdict::kOk) return j = damaged(v), Failure{};
  if (is_update(frame)) return j = with_fate(Fate::kWait), Failure{};
  std::string_view kludge;
  if (kludges) {
    const Verdict v = check_control(t.ofs, frame, base, reader.sqd_size());
    if (v != Verdict::kOk) return j = damaged(v), Failure{};
    if (Failure f = reader.sqd(t.ofs, kFrameAndXmsg + frame.clen, bytes)) return f;
    kludge = charset_kludge(bytes.substr(kFrameAndXmsg));
  }
  const std::string display(display_sender_whole(xmsg_sender(bytes.substr(kFrameHeaderSize))));
  if (!jam::listed_display(listed, display, kludge)) return {};
  j.fate = Fate::kGo;
  j.display_sender = display;
  j.charset_kludge = kludge;
  j.frames.emplace(t.ofs, frame);
  if (Failure f = neighbour(reader, base, frame.prev, true, t.ofs, j)) return f;
  if (j.fate != Fate::kGo) return {};
  return neighbour(reader, base, frame.next, false, t.ofs, j);
}

// The free chain's last frame must be a free frame at its end before
// anything is linked to it.
Failure check_free_chain(BaseReader& reader, const BaseHeader& base, bool& good) {
  good = (base.free_frame == 0) == (base.last_free_frame == 0);
  if (!good || base.last_free_frame == 0) return {};
  if (check_frame_place(base.last_free_frame, false, base, reader.sqd_size()) != Verdict::kOk) {
    good = false;
    return {};
  }
  std::string_view bytes;
  if (Failure f = reader.sqd(base.last_free_frame, kFrameHeaderSize, bytes)) return f;
  const FrameHeader last = decode_frame_header(bytes);
  good = last.id == kFrameId && last.type == uint16_t(FrameType::kFree) && last.next == 0;
  return {};
}

}  // namespace

// ---- reading

Failure BaseReader::read_exactly(BaseFile file, uint64_t offset, char* to, size_t count) {
  size_t have = 0;
  while (have < count) {
    const Io io = files_.read_at(file, offset + have, to + have, count - have);
    if (io.error != 0) return {Problem::kRead, io.error};
    if (io.bytes == 0) return {Problem::kShrank};
    have += io.bytes;
  }
  return {};
}

// The index's size after the header: the library writes a new message's
// record before the header that counts it.
Failure BaseReader::load(BaseHeader& header, Verdict& verdict, uint64_t from) {
  const Failure f = load_index(header, verdict, from);
  if (f || verdict != Verdict::kOk) {
    index_.clear();
    index_from_ = 0;
  }
  return f;
}

Failure BaseReader::load_index(BaseHeader& header, Verdict& verdict, uint64_t from) {
  if (Io io = files_.size(BaseFile::kSqd, sqd_size_); io.error != 0) return {Problem::kRead, io.error};
  block_.clear();
  after_unfinished_ = 0;
  index_from_ = 0;
  index_.clear();
  if (sqd_size_ < kBaseHeaderSize) {
    verdict = Verdict::kShortBaseHeader;
    return {};
  }
  std::string_view bytes;
  if (Failure f = sqd(0, kBaseHeaderSize, bytes)) return f;
  const BaseHeaderRead r = read_base_header(bytes);
  verdict = r.verdict;
  header = r.header;
  if (verdict != Verdict::kOk) return {};
  uint64_t sqi_size = 0;
  if (Io io = files_.size(BaseFile::kSqi, sqi_size); io.error != 0) return {Problem::kRead, io.error};
  const uint64_t records = header.num_msg;
  if (sqi_size < records * kIndexRecordSize) {
    verdict = Verdict::kShortIndex;
    return {};
  }
  // Both buffers keep their storage from hold to hold: a hold reads the
  // index again, and storage made anew would cost as much as the read.
  text_storage_check();
  index_from_ = std::min(from, records);
  const uint64_t count = records - index_from_;
  raw_index_.resize(count * kIndexRecordSize);
  if (Failure f = read_exactly(BaseFile::kSqi, index_from_ * kIndexRecordSize, raw_index_.data(),
                               raw_index_.size()))
    return f;
  index_.resize(count);
  const char* at = raw_index_.data();
  for (uint64_t i = 0; i < count; ++i, at += kIndexRecordSize) {
    index_[i] = decode_index_record(at);
    if (index_[i].ofs == 0) after_unfinished_ = index_from_ + i + 1;
  }
  return {};
}

Failure BaseReader::load_the_rest() {
  const uint64_t before = index_from_;
  if (before == 0) return {};
  text_storage_check();
  std::string raw(before * kIndexRecordSize, '\0');
  if (Failure f = read_exactly(BaseFile::kSqi, 0, raw.data(), raw.size())) return f;
  std::vector<IndexRecord> rest(before);
  uint64_t last_unfinished = 0;
  const char* at = raw.data();
  for (uint64_t p = 0; p < before; ++p, at += kIndexRecordSize) {
    rest[p] = decode_index_record(at);
    if (rest[p].ofs == 0) last_unfinished = p + 1;
  }
  index_.insert(index_.begin(), rest.begin(), rest.end());
  index_from_ = 0;
  if (after_unfinished_ == 0) after_unfinished_ = last_unfinished;
  return {};
}

// A frame written after the header was read lies past its end_frame and
// perhaps past the size taken: both are taken again before a record is
// called damaged for naming it.
Failure BaseReader::look_further(BaseHeader& header) {
  if (Io io = files_.size(BaseFile::kSqd, sqd_size_); io.error != 0) return {Problem::kRead, io.error};
  block_.clear();
  std::string_view bytes;
  if (Failure f = sqd(0, kBaseHeaderSize, bytes)) return f;
  const BaseHeaderRead r = read_base_header(bytes);
  if (r.verdict == Verdict::kOk) header.end_frame = std::max(header.end_frame, r.header.end_frame);
  return {};
}

Failure BaseReader::sqd(uint64_t offset, uint64_t count, std::string_view& bytes) {
  if (offset < block_start_ || offset + count > block_start_ + block_.size()) {
    const uint64_t want = std::min(sqd_size_ - offset, std::max(kBlockSize, count));
    text_storage_check();
    block_.resize(want);
    block_start_ = offset;
    if (Failure f = read_exactly(BaseFile::kSqd, offset, block_.data(), want)) {
      block_.clear();
      return f;
    }
  }
  bytes = std::string_view(block_).substr(offset - block_start_, count);
  return {};
}

// ---- the scan

bool SquishScan::passed(Failure failure) {
  if (failure) failure_ = failure;
  return !failure;
}

bool SquishScan::start() {
  started_ = true;
  Verdict verdict = Verdict::kOk;
  if (!passed(reader_.load(header_, verdict))) return false;
  if (!passed(verdict == Verdict::kOk ? Failure{} : base_damage(verdict))) return false;
  seen_.assign(reader_.sqd_size() / kSeenGrain / 8 + 1, 0);
  return true;
}

bool SquishScan::next(ScannedMessage& message) {
  if (!started_ && !start()) return false;
  const std::vector<IndexRecord>& index = reader_.index();
  while (!failure_ && position_ < index.size()) {
    const uint64_t position = position_++;
    const IndexRecord record = index[position];
    if (record.ofs == 0) continue;
    Verdict v = check_frame_place(record.ofs, true, header_, reader_.sqd_size());
    if (v != Verdict::kOk && !passed(reader_.look_further(header_))) return false;
    v = check_frame_place(record.ofs, false, header_, reader_.sqd_size());
    std::string_view bytes;
    if (v == Verdict::kOk && !passed(reader_.sqd(record.ofs, kFrameHeaderSize, bytes))) return false;
    const FrameHeader frame = v == Verdict::kOk ? decode_frame_header(bytes) : FrameHeader{};
    if (v == Verdict::kOk) v = check_frame(frame);
    if (v == Verdict::kOk && is_update(frame)) continue;
    if (v == Verdict::kOk) v = check_frame_place(record.ofs, true, header_, reader_.sqd_size());
    const uint64_t grain = record.ofs / kSeenGrain;
    if (v == Verdict::kOk && (seen_[grain / 8] >> (grain % 8) & 1) != 0) v = Verdict::kFrameNamedTwice;
    if (v == Verdict::kOk && read_kludges_ && !control_verdict(record.ofs, frame, v)) return false;
    if (v != Verdict::kOk) {
      note(damage_, Problem::kDamaged, record.umsgid, v);
      continue;
    }
    seen_[grain / 8] |= uint8_t(1u << (grain % 8));
    const uint64_t control = read_kludges_ ? frame.clen : 0;
    if (!passed(reader_.sqd(record.ofs + kFrameHeaderSize, kXmsgSize + control, bytes))) return false;
    ++present_;
    message = {record.umsgid, xmsg_sender(bytes),
               read_kludges_ ? charset_kludge(bytes.substr(kXmsgSize)) : std::string_view(),
               {position, record.ofs, record.umsgid}};
    return true;
  }
  return false;
}

// The place of a message's control information; one past the end_frame
// and the size taken at the start is looked for again, as a frame is.
bool SquishScan::control_verdict(uint32_t ofs, const FrameHeader& frame, Verdict& verdict) {
  verdict = check_control(ofs, frame, header_, reader_.sqd_size());
  if (verdict != Verdict::kFramePastEnd) return true;
  if (!passed(reader_.look_further(header_))) return false;
  verdict = check_control(ofs, frame, header_, reader_.sqd_size());
  return true;
}

// The verdicts of a hold on the base as it stands, every one that needs no
// write: a wait is a message left, as it would be after the real run's wait
// for a base nobody writes.
bool SquishScan::would_delete(const Ticket& ticket, const Judge& listed) {
  if (!free_chain_checked_) {
    free_chain_checked_ = true;
    if (!passed(check_free_chain(reader_, header_, free_chain_good_))) return false;
    if (!free_chain_good_) failure_ = base_damage(Verdict::kBadFreeChain);
  }
  if (!free_chain_good_ || failure_) return false;
  Judgement j;
  if (!passed(judge(reader_, header_, ticket, ticket.position, listed, read_kludges_, j)))
    return false;
  if (j.fate == Fate::kDamaged) note(damage_, Problem::kDamaged, ticket.umsgid, j.damage);
  if (j.fate == Fate::kWait) note(left_, Problem::kLeftWaiting, ticket.umsgid, Verdict::kOk);
  return j.fate == Fate::kGo;
}

// ---- deleting

class SquishDeleter::Hold {
 public:
  explicit Hold(SquishDeleter& d) : d_(d), began_(d.clock_.now()) {}
  ~Hold() {
    d_.files_.unlock();
    d_.released_at_ = d_.clock_.now();
    d_.released_once_ = true;
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  // Whether judging must stop so that the writes of what was judged, as
  // long as `writes` is expected to take, still end within the hold's limit.
  bool judged_enough(Clock::Duration writes) const {
    return (d_.clock_.now() - began_) + writes >= d_.options_.hold_limit;
  }

 private:
  SquishDeleter& d_;
  Clock::Time began_;
};

bool SquishDeleter::passed(Failure failure) {
  if (failure) failure_ = failure;
  return !failure;
}

bool SquishDeleter::flush(const OnKilled& on_killed) {
  while (!failure_ && (!pending_.empty() || !waiting_list_.empty())) {
    std::vector<Done> done;
    const auto report = [&] {
      for (const Done& d : done) on_killed({d.number, d.display_sender, d.charset_kludge});
    };
    try {
      hold_once(done);
    } catch (...) {
      const Step failed_at = current_step();
      report();
      enter_step(failed_at);
      throw;
    }
    report();
  }
  pending_.clear();
  waiting_list_.clear();
  return !failure_;
}

// The lock is left free for a gap after each hold; holds that only look
// again at matches waiting for another program's work come as the lock's
// tries do.
void SquishDeleter::wait_before_hold() {
  if (!released_once_) return;
  const bool only_waiting = pending_.empty() && !waiting_list_.empty();
  const Clock::Duration gap = only_waiting ? options_.lock_retry : options_.gap_between_holds;
  const Clock::Time now = clock_.now();
  if (now < released_at_ + gap) clock_.sleep_for(released_at_ + gap - now);
}

bool SquishDeleter::acquire_lock(StopSignalsHeld& stops) {
  Failure failure;
  return jam::wait_for_lock(files_, clock_, options_, stops, failure) || passed(failure);
}

// Under the lock, before anything is judged: the files are still the
// base's; the header, the free chain's end and the index from `from` on are
// read again. Records before `from` hold none of the matches, unless other
// programs' deletions moved one there; then the rest is read (judge).
bool SquishDeleter::start_hold(BaseHeader& header, uint64_t from) {
  if (!passed(files_.check_paths())) return false;
  Verdict verdict = Verdict::kOk;
  if (!passed(reader_.load(header, verdict, from))) return false;
  if (!passed(verdict == Verdict::kOk ? Failure{} : base_damage(verdict))) return false;
  bool good = true;
  if (!passed(check_free_chain(reader_, header, good))) return false;
  return passed(good ? Failure{} : base_damage(Verdict::kBadFreeChain));
}

// The lowest position a match waiting for this hold can stand at now, as far
// as this run's own deletions tell: its scanned position less those before
// it. The matches not yet judged are in index order, so the first of them is
// the lowest of those.
uint64_t SquishDeleter::lowest_expected_position() const {
  uint64_t lowest = UINT64_MAX;
  if (!pending_.empty()) lowest = pending_.front().position;
  for (const Ticket& t : waiting_list_) lowest = std::min(lowest, t.position);
  return lowest == UINT64_MAX ? 0 : lowest - deleted_before(lowest);
}

uint64_t SquishDeleter::deleted_before(uint64_t scanned_position) const {
  return static_cast<uint64_t>(std::lower_bound(deleted_.begin(), deleted_.end(), scanned_position) -
                               deleted_.begin());
}

// One hold: judges the matches not yet judged, in order, then those that
// waited before, until all are judged or the time spent and the writes of
// what was judged would fill the hold's limit (one at least), then makes the
// deletions of those that may go, in one plan. Those that must wait are kept
// for a later hold.
void SquishDeleter::hold_once(std::vector<Done>& done) {
  if (!writable_) {
    if (!passed(files_.open_for_writing())) return;
    writable_ = true;
  }
  wait_before_hold();
  StopSignalsHeld stops;  // released after the lock: destroyed after `hold`
  if (!acquire_lock(stops)) return;
  Hold hold(*this);
  const Clock::Time began = clock_.now();
  BaseHeader header;
  if (!start_hold(header, lowest_expected_position())) return;
  const uint64_t records = reader_.records();

  struct Going {
    uint64_t position;
    uint64_t scanned;
    Done done;
  };
  std::vector<Going> going;
  std::vector<Ticket> waited;
  std::map<uint32_t, FrameHeader> frames;
  // The matches in the order they are judged: those not judged yet, then
  // those that waited.
  const size_t matches = pending_.size() + waiting_list_.size();
  const auto match = [&](size_t i) -> const Ticket& {
    return i < pending_.size() ? pending_[i] : waiting_list_[i - pending_.size()];
  };
  uint64_t first_going = records;
  size_t judged = 0;
  for (; judged < matches &&
         (judged == 0 ||
          !hold.judged_enough(expected_writes(going.size(), records - first_going)));
       ++judged) {
    const Ticket& t = match(judged);
    Judgement j;
    if (!passed(judge(reader_, header, t, t.position - deleted_before(t.position), listed_,
                      options_.read_charset_kludges, j)))
      return;
    if (j.fate == Fate::kDamaged) note(damage_, Problem::kDamaged, t.umsgid, j.damage);
    if (j.fate == Fate::kWait) waited.push_back(t);
    if (j.fate != Fate::kGo) continue;
    frames.merge(j.frames);
    first_going = std::min(first_going, j.position);
    going.push_back({j.position, t.position,
                     {t.umsgid, std::move(j.display_sender), std::move(j.charset_kludge)}});
  }

  const Clock::Time planned_from = clock_.now();
  std::sort(going.begin(), going.end(),
            [](const Going& a, const Going& b) { return a.position < b.position; });
  std::vector<uint64_t> doomed;
  for (const Going& g : going) doomed.push_back(g.position);
  const HoldPlan plan =
      plan_deletions(header, reader_.index_from(), reader_.index(), doomed, std::move(frames));
  const auto index_write = std::find_if(plan.writes.begin(), plan.writes.end(),
                                        [](const Write& w) { return w.file == BaseFile::kSqi; });
  const size_t through_index = static_cast<size_t>(index_write - plan.writes.begin()) + 1;
  Clock::Duration small{}, index = clock_.now() - planned_from;
  if (!going.empty() && !write_timed(plan.writes, through_index - 1, small, index)) return;
  // Gone from the index: gone for every reader.
  for (Going& g : going) {
    done.push_back(std::move(g.done));
    deleted_.insert(std::upper_bound(deleted_.begin(), deleted_.end(), g.scanned), g.scanned);
  }
  const bool any_waited = !waited.empty();
  keep_unjudged(judged, waited);
  if (!going.empty()) {
    const Clock::Time rest = clock_.now();
    if (!write_all(plan.writes, through_index, plan.writes.size())) return;
    small += clock_.now() - rest;
    write_cost_ = {true, small / static_cast<int64_t>(plan.writes.size() - 1),
                   double(index.count()) / double(index_write->bytes.size())};
  }

  if (any_waited && !waiting_) {
    wait_began_ = began;
    waiting_ = true;
  }
  if (pending_.empty() && waiting_ && clock_.now() - wait_began_ >= options_.lock_patience)
    give_up_waiting();
}

// What a hold did not judge stays as it was; what waited goes after it.
void SquishDeleter::keep_unjudged(size_t judged, std::vector<Ticket>& waited) {
  const size_t fresh = pending_.size();
  if (judged < fresh) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(judged));
    waited.insert(waited.end(), waiting_list_.begin(), waiting_list_.end());
  } else {
    pending_.clear();
    waited.insert(waited.end(), waiting_list_.begin() + static_cast<ptrdiff_t>(judged - fresh),
                  waiting_list_.end());
  }
  waiting_list_ = std::move(waited);
}

void SquishDeleter::give_up_waiting() {
  std::sort(waiting_list_.begin(), waiting_list_.end(),
            [](const Ticket& a, const Ticket& b) { return a.position < b.position; });
  for (const Ticket& t : waiting_list_) note(left_, Problem::kLeftWaiting, t.umsgid, Verdict::kOk);
  waiting_list_.clear();
}

// The writes of a hold up to the index move and the move itself, each timed;
// `index` adds the move's time to the time it was given.
bool SquishDeleter::write_timed(const std::vector<Write>& writes, size_t index_write,
                                Clock::Duration& small, Clock::Duration& index) {
  const Clock::Time start = clock_.now();
  if (!write_all(writes, 0, index_write)) return false;
  const Clock::Time links_done = clock_.now();
  if (!write_all(writes, index_write, index_write + 1)) return false;
  small = links_done - start;
  index += clock_.now() - links_done;
  return true;
}

// Before any hold has written, nothing says how long a write takes: the
// first hold judges until it has a few deletions to measure the writes by
// (or half the limit is spent).
Clock::Duration SquishDeleter::expected_writes(size_t deletions, uint64_t index_records_moved) const {
  if (!write_cost_.measured)
    return deletions < kFirstHoldDeletions ? options_.hold_limit / 2 : options_.hold_limit;
  const auto moved_ns = double(index_records_moved * kIndexRecordSize) * write_cost_.index_byte_ns;
  const Clock::Duration expected =
      write_cost_.per_write * static_cast<int64_t>(kWritesPerDeletion * deletions + 1) +
      Clock::Duration(static_cast<int64_t>(moved_ns));
  return expected + expected / 2;  // a margin: writes vary from hold to hold
}

bool SquishDeleter::write_all(const std::vector<Write>& writes, size_t from, size_t to) {
  for (size_t w = from; w < to; ++w) {
    const Write& write = writes[w];
    for (size_t put = 0; put < write.bytes.size();) {
      const Io io = files_.write_at(write.file, write.offset + put, write.bytes.data() + put,
                                    write.bytes.size() - put);
      if (io.error != 0 || io.bytes == 0) return passed({Problem::kWrite, io.error});
      put += io.bytes;
    }
  }
  return true;
}

// ---- what went wrong with a base

std::vector<Failure> failures_of(const SquishScan& scan, const Failure& refused,
                                 const SquishDeleter& deleter) {
  Failure damage = scan.damage();
  merge(damage, deleter.damage());
  Failure left = scan.left();
  merge(left, deleter.left());
  std::vector<Failure> failures;
  for (const Failure& f : {damage, left, scan.failure(), refused, deleter.failure()})
    if (f) failures.push_back(f);
  return failures;
}

}  // namespace vf::squish
