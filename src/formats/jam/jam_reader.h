// Reading a JAM base through JamFiles in big blocks: walking the index and
// the headers in file order costs one read per 64 KiB of each file.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "formats/jam/jam_base.h"
#include "formats/jam/jam_files.h"

namespace vf::jam {

constexpr uint64_t kBlockSize = 64 * 1024;

// Bytes of one file of the base, read as a whole: [start, start + used).
// The storage is kept from read to read and only ever grows.
class FileBlock {
 public:
  FileBlock(JamFiles& files, BaseFile file) : files_(files), file_(file) {}

  // Takes the file's size now (forgetting bytes held past a new end).
  Failure measure();
  uint64_t file_size() const { return file_size_; }
  Window window() const { return {start_, {bytes_.get(), used_}, file_size_}; }
  bool holds(uint64_t from, uint64_t to) const { return from >= start_ && to <= start_ + used_; }
  // Bytes the block holds.
  std::string_view at(uint64_t from, uint64_t count) const {
    return {bytes_.get() + (from - start_), count};
  }
  // Makes the block hold [from, to), to <= file_size(): unless it does
  // already, it reads from `from` on, 64 KiB or to the end of the file.
  Failure hold(uint64_t from, uint64_t to) { return holds(from, to) ? Failure{} : read(from, to); }
  // The same for the walk, which asks for every record and header: false
  // when the read failed, with `failure` saying why.
  bool hold(uint64_t from, uint64_t to, Failure& failure) {
    return holds(from, to) || read_into(from, to, failure);
  }
  // Bytes just written to the file go into the block too, where it holds them.
  void patch(const Patch& patch);

 private:
  // Storage aligned to a cache line, which the kernel copies into fastest.
  struct Free {
    void operator()(char* p) const;
  };

  Failure read(uint64_t from, uint64_t to);
  bool read_into(uint64_t from, uint64_t to, Failure& failure);
  void make_room(uint64_t bytes);

  JamFiles& files_;
  BaseFile file_;
  uint64_t file_size_ = 0;
  uint64_t start_ = 0;
  uint64_t used_ = 0;
  uint64_t room_ = 0;
  std::unique_ptr<char[], Free> bytes_;
};

// The fixed header, the index records and the headers they point at.
// Where the base is read in a charset, a header's reading also finds its
// CHRS kludge.
class BaseReader {
 public:
  explicit BaseReader(JamFiles& files, bool find_charset_kludges = false)
      : jdx_(files, BaseFile::kJdx), jhr_(files, BaseFile::kJhr),
        find_charset_kludges_(find_charset_kludges) {}

  // Takes the sizes of both files, the index's first: a tosser writes a
  // header before the index record that points at it.
  Failure measure();
  uint64_t records() const { return index_record_count(jdx_.file_size()); }

  // With damage in `verdict`; a failure to read in the result.
  Failure fixed_header(FixedHeader& fixed, Verdict& verdict);
  // Asked for every message, so a failure to read goes into `failure` (and
  // the answer is false) rather than into a result of its own.
  bool record(uint64_t position, IndexRecord& record, Failure& failure) {
    const uint64_t at = position * kIndexRecordSize;
    if (!jdx_.hold(at, at + kIndexRecordSize, failure)) return false;
    record = decode_index_record(jdx_.at(at, kIndexRecordSize));
    return true;
  }
  // The header at `offset`, kept in the reader until the next header is
  // read (its views valid until the next read); empty, with the damage in
  // `verdict`, for a damaged one. Null when reading failed, as for record().
  // A header the block holds whole costs no call beyond its reading.
  const MessageHeader* header(uint64_t offset, Verdict& verdict, Failure& failure) {
    read_message_header(jhr_.window(), offset, find_charset_kludges_, read_);
    if (!read_.complete && !header_after(offset, failure)) return nullptr;
    verdict = read_.verdict;
    return &read_.header;
  }

  void patch(const Patch& patch) { (patch.file == BaseFile::kJdx ? jdx_ : jhr_).patch(patch); }

 private:
  // The header at `offset` where its first reading `r` was not complete.
  bool header_after(uint64_t offset, Failure& failure);
  Failure remeasure_headers(bool& grew);

  FileBlock jdx_;
  FileBlock jhr_;
  bool find_charset_kludges_;
  HeaderRead read_;  // the last header read
};

}  // namespace vf::jam
