// A JAM base's .jhr and .jdx through the DOS file layer (dosfile/dos.h), as
// the program reaches them: so the host seam, the error mapping and the
// critical errors reach them as they reach every other file.
//
// The base is named as configured, by its path without extension; each file
// is that path with .JHR or .JDX, found by the layer's path rules (both
// separators, drive letters, each component and the extension without regard
// to case). The base is one set of files or it is not read: of the files its
// directory holds with its name and .JHR, .JDX, .JDT or .JLR, there is one
// for each extension at most, all spell the base name alike (the extensions
// in any case), and no two are the same file (nor are .jhr and .jdx as
// opened). A file whose owner's write bit is clear, that is
// immutable or append-only, or that this process may not write, is scanned
// but never written (root too): its matches are told, not deleted. The scan reads through handles opened for reading only, never
// following a symlink and never waiting, and only regular files are taken.
// At the first deletion both files are opened again for writing, by the same
// paths, and must be the very files scanned (device and inode). The lock is
// the layer's region lock, an open-file-description write lock on byte 0,
// length 1, of .jhr: it conflicts with the fcntl locks tossers take there.
// Under the lock the paths are looked up again and must still name the open
// files.
//
// A host failure that DOS reports as critical ends the run with its run-time
// error, at the JAM step that met it; so does running out of handles or
// memory (error 67), which is no verdict on a base. Everything else is a
// Failure for the purge to tell.
#pragma once

#include <memory>

#include "runtime/text.h"
#include "dosfile/dos.h"
#include "dosfile/identity.h"
#include "formats/jam/jam_files.h"

namespace vf::jam {

class DosJamFiles final : public JamFiles {
 public:
  // Opens both files of `base` for the scan; nullptr, with `failure` saying
  // why, when either cannot be (nothing of them stays open then).
  static std::unique_ptr<DosJamFiles> open(const Text& base, Failure& failure);
  // The same for the files the two paths name.
  static std::unique_ptr<DosJamFiles> open(const Text& jhr_path, const Text& jdx_path,
                                           Failure& failure);
  // Closes what is still open; a failed close is dropped here.
  ~DosJamFiles() override;
  DosJamFiles(const DosJamFiles&) = delete;
  DosJamFiles& operator=(const DosJamFiles&) = delete;

  // Closes every handle. A close that fails after writes (the data may not
  // have reached the disk) ends the run with its run-time error.
  void close();

  Io size(BaseFile file, uint64_t& bytes) override;
  Io read_at(BaseFile file, uint64_t offset, char* to, size_t count) override;
  Io write_at(BaseFile file, uint64_t offset, const char* from, size_t count) override;
  Failure open_for_writing() override;
  Failure writable() override;
  Lock try_lock(int& error) override;
  void unlock() override;
  Failure check_paths() override;

 private:
  struct OneFile {
    Text path;                // the base's path and the file's extension
    std::string name;         // its last component, for the lines on standard error
    bool read_only = false;   // writing it is refused
    dos::Handle reading = 0;  // 0: not open
    dos::Handle writing = 0;
    FileIdentity identity;    // of the file scanned
  };

  DosJamFiles() = default;
  OneFile& of(BaseFile file) { return file == BaseFile::kJhr ? jhr_ : jdx_; }
  static Failure open_one(OneFile& f);
  Failure check_distinct() const;
  static Failure open_one_for_writing(OneFile& f);
  static void close_writing(OneFile& f);
  void close_handles();

  OneFile jhr_;
  OneFile jdx_;
};

}  // namespace vf::jam
