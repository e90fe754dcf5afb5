#include "formats/jam/jam_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace vf::jam {
namespace {

Failure read_failure(int error) { return {Problem::kRead, error}; }

// A size or a length past the file's end may only mean that a tosser has
// appended since the size was taken.
bool past_end(Verdict verdict) {
  return verdict == Verdict::kIndexOutsideHeaders || verdict == Verdict::kSubfieldsPastFile;
}

}  // namespace

constexpr std::align_val_t kCacheLine{64};

void FileBlock::Free::operator()(char* p) const { ::operator delete[](p, kCacheLine); }

void FileBlock::make_room(uint64_t bytes) {
  if (bytes <= room_) return;
  bytes_.reset();
  used_ = room_ = 0;
  bytes_.reset(static_cast<char*>(::operator new[](bytes, kCacheLine)));
  room_ = bytes;
}

Failure FileBlock::read(uint64_t from, uint64_t to) {
  const uint64_t want = std::min(file_size_ - from, std::max(kBlockSize, to - from));
  make_room(want);
  start_ = from;
  used_ = 0;
  uint64_t have = 0;
  while (have < want) {
    const Io io = files_.read_at(file_, from + have, bytes_.get() + have, want - have);
    if (io.error != 0) return read_failure(io.error);
    if (io.bytes == 0) break;
    have += io.bytes;
  }
  if (have < to - from) return {Problem::kShrank};
  used_ = have;
  return {};
}

bool FileBlock::read_into(uint64_t from, uint64_t to, Failure& failure) {
  if (Failure f = read(from, to)) {
    failure = std::move(f);
    return false;
  }
  return true;
}

// Only the bytes of the patch that the block holds.
void FileBlock::patch(const Patch& patch) {
  const uint64_t from = std::max(patch.offset, start_);
  const uint64_t to = std::min(patch.offset + patch.size, start_ + used_);
  if (from < to)
    std::memcpy(bytes_.get() + (from - start_), patch.bytes.data() + (from - patch.offset), to - from);
}

Failure FileBlock::measure() {
  const Io io = files_.size(file_, file_size_);
  if (io.error != 0) return read_failure(io.error);
  if (start_ + used_ > file_size_) used_ = 0;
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

Failure BaseReader::remeasure_headers(bool& grew) {
  const uint64_t before = jhr_.file_size();
  if (Failure f = jhr_.measure()) return f;
  grew = jhr_.file_size() > before;
  return {};
}

// At most two reads: the 76 bytes of the header, then its subfields, when
// the block did not hold them. The size is taken again once, before a
// header is called damaged for lying past the end of the file.
bool BaseReader::header_after(uint64_t offset, Failure& failure) {
  bool remeasured = false;
  for (;;) {
    if (read_.verdict != Verdict::kOk && past_end(read_.verdict) && !remeasured) {
      remeasured = true;
      bool grew = false;
      if (Failure f = remeasure_headers(grew)) {
        failure = std::move(f);
        return false;
      }
      if (grew) {
        read_message_header(jhr_.window(), offset, find_charset_kludges_, read_);
        continue;
      }
    }
    if (read_.verdict != Verdict::kOk || read_.complete) return true;
    if (!jhr_.hold(offset, read_.need_end, failure)) return false;
    read_message_header(jhr_.window(), offset, find_charset_kludges_, read_);
  }
}

}  // namespace vf::jam
