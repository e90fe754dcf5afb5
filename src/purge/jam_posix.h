// A JAM base's .jhr and .jdx over plain descriptors, and the system's clock.
//
// The scan reads through descriptors opened O_RDONLY|O_NOFOLLOW (and
// O_NONBLOCK, so a FIFO in a file's place cannot stall the open); only
// regular files are accepted. Descriptors for writing are opened at the
// first deletion and must be the same files (device and inode). The lock is
// an F_OFD_SETLK write lock on byte 0, length 1, of .jhr: it conflicts with
// the fcntl locks tossers take there, and closing some other descriptor of
// the file does not lose it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "purge/jam_files.h"

namespace vf::jam {

class PosixJamFiles final : public JamFiles {
 public:
  // Opens both files for the scan; nullptr, with `failure` saying why, when
  // either cannot be.
  static std::unique_ptr<PosixJamFiles> open(const std::string& jhr_path,
                                             const std::string& jdx_path, Failure& failure);
  ~PosixJamFiles() override;
  PosixJamFiles(const PosixJamFiles&) = delete;
  PosixJamFiles& operator=(const PosixJamFiles&) = delete;

  Io size(BaseFile file, uint64_t& bytes) override;
  Io read_at(BaseFile file, uint64_t offset, char* to, size_t count) override;
  Io write_at(BaseFile file, uint64_t offset, const char* from, size_t count) override;
  Failure open_for_writing() override;
  Lock try_lock(int& error) override;
  void unlock() override;
  Failure check_paths() override;

 private:
  struct OneFile {
    std::string path;
    int for_reading = -1;
    int for_writing = -1;
    dev_t device = 0;
    ino_t inode = 0;
  };

  PosixJamFiles(const std::string& jhr_path, const std::string& jdx_path);
  OneFile& of(BaseFile file) { return file == BaseFile::kJhr ? jhr_ : jdx_; }
  static Failure open_one(OneFile& f);
  static Failure open_one_for_writing(OneFile& f);
  static void close_one(OneFile& f);

  OneFile jhr_;
  OneFile jdx_;
};

}  // namespace vf::jam
