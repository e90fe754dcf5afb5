#include "purge/jam_reader.h"

#include <algorithm>

namespace vf::jam {
namespace {

Failure read_failure(int error) { return {Problem::kRead, error}; }

// A size or a length past the file's end may only mean that a tosser has
// appended since the size was taken.
bool past_end(Verdict verdict) {
  return verdict == Verdict::kIndexOutsideHeaders || verdict == Verdict::kSubfieldsPastFile;
}

}  // namespace

Failure FileBlock::hold(uint64_t from, uint64_t to) {
  if (from >= start_ && to <= start_ + bytes_.size()) return {};
  const uint64_t want = std::min(file_size_ - from, std::max(kBlockSize, to - from));
  start_ = from;
  bytes_.resize(want);
  size_t have = 0;
  while (have < want) {
    const Io io = files_.read_at(file_, from + have, bytes_.data() + have, want - have);
    if (io.error != 0) {
      bytes_.clear();
      return read_failure(io.error);
    }
    if (io.bytes == 0) break;
    have += io.bytes;
  }
  bytes_.resize(have);
  if (have < to - from) {
    bytes_.clear();
    return {Problem::kShrank};
  }
  return {};
}

void FileBlock::patch(const Patch& patch) {
  const uint64_t end = start_ + bytes_.size();
  for (uint64_t i = 0; i < patch.size; ++i) {
    const uint64_t at = patch.offset + i;
    if (at >= start_ && at < end) bytes_[at - start_] = static_cast<char>(patch.bytes[i]);
  }
}

Failure FileBlock::measure() {
  const Io io = files_.size(file_, file_size_);
  if (io.error != 0) return read_failure(io.error);
  if (start_ + bytes_.size() > file_size_) bytes_.clear();
  return {};
}

Failure BaseReader::measure() {
  if (Failure f = jdx_.measure()) return f;
  return jhr_.measure();
}

Failure BaseReader::fixed_header(FixedHeader& fixed, Verdict& verdict) {
  if (jhr_.file_size() < kFixedHeaderSize) {
    verdict = Verdict::kShortFixedHeader;
    return {};
  }
  if (Failure f = jhr_.hold(0, kFixedHeaderSize)) return f;
  const FixedHeaderRead r = read_fixed_header(jhr_.at(0, kFixedHeaderSize));
  verdict = r.verdict;
  fixed = r.header;
  return {};
}

Failure BaseReader::record(uint64_t position, IndexRecord& record) {
  const uint64_t at = position * kIndexRecordSize;
  if (Failure f = jdx_.hold(at, at + kIndexRecordSize)) return f;
  record = decode_index_record(jdx_.at(at, kIndexRecordSize));
  return {};
}

Failure BaseReader::remeasure_headers(bool& grew) {
  const uint64_t before = jhr_.file_size();
  if (Failure f = jhr_.measure()) return f;
  grew = jhr_.file_size() > before;
  return {};
}

// At most two reads: the 76 bytes of the header, then its subfields, when
// the block did not hold them. The size is taken again once, before a
// header is called damaged for lying past the end of the file.
Failure BaseReader::header(uint64_t offset, MessageHeader& header, Verdict& verdict) {
  bool remeasured = false;
  for (;;) {
    const HeaderRead r = read_message_header(jhr_.window(), offset);
    if (r.verdict != Verdict::kOk && past_end(r.verdict) && !remeasured) {
      remeasured = true;
      bool grew = false;
      if (Failure f = remeasure_headers(grew)) return f;
      if (grew) continue;
    }
    if (r.verdict != Verdict::kOk || r.complete) {
      verdict = r.verdict;
      header = r.header;
      return {};
    }
    if (Failure f = jhr_.hold(offset, r.need_end)) return f;
  }
}

}  // namespace vf::jam
