// Reading a JAM base through JamFiles in big blocks: walking the index and
// the headers in file order costs one read per 64 KiB of each file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "purge/jam_base.h"
#include "purge/jam_files.h"

namespace vf::jam {

constexpr uint64_t kBlockSize = 64 * 1024;

// Bytes of one file of the base, read as a whole: [start, start + size).
class FileBlock {
 public:
  FileBlock(JamFiles& files, BaseFile file) : files_(files), file_(file) {}

  // Takes the file's size now (forgetting bytes held past a new end).
  Failure measure();
  uint64_t file_size() const { return file_size_; }
  Window window() const { return {start_, bytes_, file_size_}; }
  std::string_view at(uint64_t from, uint64_t count) const {
    return std::string_view(bytes_).substr(from - start_, count);
  }
  // Makes the block hold [from, to), to <= file_size(): unless it does
  // already, it reads from `from` on, 64 KiB or to the end of the file.
  Failure hold(uint64_t from, uint64_t to);
  // Bytes just written to the file go into the block too, where it holds them.
  void patch(const Patch& patch);

 private:
  JamFiles& files_;
  BaseFile file_;
  uint64_t file_size_ = 0;
  uint64_t start_ = 0;
  std::string bytes_;
};

// The fixed header, the index records and the headers they point at.
class BaseReader {
 public:
  explicit BaseReader(JamFiles& files) : jdx_(files, BaseFile::kJdx), jhr_(files, BaseFile::kJhr) {}

  // Takes the sizes of both files, the index's first: a tosser writes a
  // header before the index record that points at it.
  Failure measure();
  uint64_t records() const { return index_record_count(jdx_.file_size()); }

  // With damage in `verdict`; a failure to read in the result.
  Failure fixed_header(FixedHeader& fixed, Verdict& verdict);
  Failure record(uint64_t position, IndexRecord& record);
  // The header's views stay valid until the next read.
  Failure header(uint64_t offset, MessageHeader& header, Verdict& verdict);

  void patch(const Patch& patch) { (patch.file == BaseFile::kJdx ? jdx_ : jhr_).patch(patch); }

 private:
  Failure remeasure_headers(bool& grew);

  FileBlock jdx_;
  FileBlock jhr_;
};

}  // namespace vf::jam
