// A base kept in several files, two of which are read and written, through
// the DOS file layer (dosfile/dos.h): so the host seam, the error mapping and
// the critical errors reach them as they reach every other file. A format
// realises its file seam with it by a layout (its extensions, its steps and
// its own types) and keeps only that.
//
// The base is named as configured, by its path without extension; each file
// is that path with one of the two first extensions, found by the layer's
// path rules (both separators, drive letters, each component and the
// extension without regard to case). The base is one set of files or it is
// not read: of the files its directory holds with its name and one of the
// layout's extensions, there is one for each extension at most, all spell
// the base name alike (the extensions in any case), and no two are the same
// file (nor are the two as opened). A file whose owner's write bit is
// clear, that is immutable or append-only, or that this process may not
// write, is scanned but never written (root too): its matches are told, not
// deleted. The scan reads through handles opened for reading only, never
// following a symlink and never waiting, and only regular files are taken;
// the other extensions are never opened. At the first deletion both files
// are opened again for writing, by the same paths, and must be the very
// files scanned (device and inode). The lock is the layer's region lock, an
// open-file-description write lock on byte 0, length 1, of the first file:
// it conflicts with the fcntl locks the format's other writers take there.
// Under the lock the paths are looked up again and must still name the open
// files.
//
// A host failure that DOS reports as critical ends the run with its
// run-time error, at the format's step that met it; so does running out of
// handles or memory (error 67), which is no verdict on a base. Everything
// else is a Failure for the purge to tell.
//
// A layout holds: Files (the format's file seam, which the class realises),
// Failure, Problem, BaseFile and Io (its types), kFirst (the BaseFile of the
// first file, the one locked), kExtensions (the first two are the files
// opened) and the steps kOpen, kRead, kOpenForWriting, kLock, kWrite,
// kCheckFiles and kClose.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/runerror.h"
#include "runtime/text.h"
#include "dosfile/dos.h"
#include "dosfile/identity.h"
#include "formats/basefiles/one_set.h"

namespace vf::basefiles {

template <class Layout>
class DosBaseFiles final : public Layout::Files {
 public:
  using Failure = typename Layout::Failure;
  using Problem = typename Layout::Problem;
  using BaseFile = typename Layout::BaseFile;
  using Io = typename Layout::Io;
  using Lock = typename Layout::Files::Lock;

  // Opens both files of `base` for the scan; nullptr, with `failure` saying
  // why, when either cannot be (nothing of them stays open then).
  static std::unique_ptr<DosBaseFiles> open(const Text& base, Failure& failure);
  // The same for the files the two paths name.
  static std::unique_ptr<DosBaseFiles> open(const Text& first_path, const Text& second_path,
                                            Failure& failure);
  // Closes what is still open; a failed close is dropped here.
  ~DosBaseFiles() override;
  DosBaseFiles(const DosBaseFiles&) = delete;
  DosBaseFiles& operator=(const DosBaseFiles&) = delete;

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

  static constexpr uint64_t kLockStart = 0;  // byte 0, length 1, of the first file
  static constexpr uint64_t kLockLength = 1;

  DosBaseFiles() = default;
  OneFile& of(BaseFile file) { return file == Layout::kFirst ? first_ : second_; }
  static Failure open_one(OneFile& f);
  Failure check_distinct() const;
  static Failure open_one_for_writing(OneFile& f);
  static void close_writing(OneFile& f);
  void close_handles();

  static Io io_of(const dos::Outcome& outcome, size_t bytes);
  static Failure failing(Problem problem, const dos::Outcome& outcome, int error = 0);
  static Failure naming(Problem problem, std::vector<std::string> names);
  static Failure set_failure(SetFault fault);

  OneFile first_;
  OneFile second_;
};

// A transfer's outcome as the purge takes it.
template <class Layout>
auto DosBaseFiles<Layout>::io_of(const dos::Outcome& outcome, size_t bytes) -> Io {
  return outcome == dos::Code::Ok ? Io{bytes, 0} : Io{0, error_of(outcome)};
}

// A failure of the base, with the words for a symbolic link the failed
// lookup did not follow.
template <class Layout>
auto DosBaseFiles<Layout>::failing(Problem problem, const dos::Outcome& outcome, int error)
    -> Failure {
  Failure f{problem, error};
  f.refused_link = outcome.cause.refused_link;
  return f;
}

template <class Layout>
auto DosBaseFiles<Layout>::naming(Problem problem, std::vector<std::string> names) -> Failure {
  Failure f{problem};
  f.names = std::move(names);
  return f;
}

template <class Layout>
auto DosBaseFiles<Layout>::set_failure(SetFault fault) -> Failure {
  switch (fault.kind) {
    case SetFault::kNone: break;
    case SetFault::kTwinFiles: return naming(Problem::kTwinFiles, std::move(fault.names));
    case SetFault::kNamedUnalike: return naming(Problem::kNamedUnalike, std::move(fault.names));
    case SetFault::kOneFile: return naming(Problem::kOneFile, std::move(fault.names));
  }
  return {};
}

// The base's files as its directory lists them, or why they are no one base.
template <class Layout>
auto DosBaseFiles<Layout>::open(const Text& base, Failure& failure)
    -> std::unique_ptr<DosBaseFiles> {
  enter_step(Layout::kOpen);
  std::vector<dos::StemEntry> entries;
  const dos::Outcome listed = dos::entries_of_stem(base.c_str(), entries);
  raise_if_out_of_resources(listed);
  if (listed != dos::Code::Ok && !not_found(listed)) {
    failure = failing(Problem::kOpen, listed, error_of(listed));
    return nullptr;
  }
  failure = set_failure(check_one_set(entries, Layout::kExtensions));
  if (failure) return nullptr;
  const std::string first(Layout::kExtensions[0]), second(Layout::kExtensions[1]);
  return open(base + first, base + second, failure);
}

template <class Layout>
auto DosBaseFiles<Layout>::open(const Text& first_path, const Text& second_path,
                                Failure& failure) -> std::unique_ptr<DosBaseFiles> {
  enter_step(Layout::kOpen);
  std::unique_ptr<DosBaseFiles> files(new DosBaseFiles());
  files->first_.path = first_path;
  files->second_.path = second_path;
  failure = open_one(files->first_);
  if (!failure) failure = open_one(files->second_);
  if (!failure) failure = files->check_distinct();
  if (failure) files.reset();
  return files;
}

template <class Layout>
auto DosBaseFiles<Layout>::open_one(OneFile& f) -> Failure {
  const dos::Outcome opened = dos::open_shared(f.path.c_str(), false, f.reading);
  raise_if_out_of_resources(opened);
  f.name = last_component(f.path);
  if (opened == dos::Code::Ok) {
    f.identity = dos::identity_of(f.reading);
    f.read_only = dos::may_be_written(f.reading) != dos::Code::Ok;
    return {};
  }
  if (opened == dos::Code::FileNotFound && opened.cause.error == 0)
    return {Problem::kNotRegularFile};
  return failing(Problem::kOpen, opened, error_of(opened));
}

// A file gone from its path, or another one there now, is not the file scanned.
template <class Layout>
auto DosBaseFiles<Layout>::open_one_for_writing(OneFile& f) -> Failure {
  const dos::Outcome opened = dos::open_shared(f.path.c_str(), true, f.writing);
  raise_if_out_of_resources(opened);
  if (not_found(opened)) return failing(Problem::kNotTheScannedFiles, opened);
  if (opened != dos::Code::Ok) return failing(Problem::kOpenForWriting, opened, error_of(opened));
  if (!(dos::identity_of(f.writing) == f.identity)) return {Problem::kNotTheScannedFiles};
  if (dos::may_be_written(f.writing) != dos::Code::Ok) return {Problem::kReadOnly};
  return {};
}

// The files as opened, which a swap after the listing may have made one.
template <class Layout>
auto DosBaseFiles<Layout>::check_distinct() const -> Failure {
  if (!(first_.identity == second_.identity)) return {};
  return naming(Problem::kOneFile, {first_.name, second_.name});
}

template <class Layout>
auto DosBaseFiles<Layout>::writable() -> Failure {
  return first_.read_only || second_.read_only ? Failure{Problem::kReadOnly} : Failure{};
}

// No step is entered here: the object may go while an error is on its way
// out, whose step must stay the one that failed.
template <class Layout>
DosBaseFiles<Layout>::~DosBaseFiles() {
  try {
    close_handles();
  } catch (const RunError&) {
    // after a run-time error, or outside a run: what is in flight, or nothing, tells
  }
}

template <class Layout>
void DosBaseFiles<Layout>::close_writing(OneFile& f) {
  const dos::Handle handle = f.writing;
  f.writing = 0;
  if (handle != 0) dos::close(handle);
}

// A handle opened for reading only closes without a verdict: nothing was
// written through it.
template <class Layout>
void DosBaseFiles<Layout>::close_handles() {
  for (OneFile* f : {&first_, &second_}) {
    close_writing(*f);
    const dos::Handle handle = f->reading;
    f->reading = 0;
    if (handle != 0) dos::close(handle);
  }
}

template <class Layout>
void DosBaseFiles<Layout>::close() {
  enter_step(Layout::kClose);
  close_handles();
}

template <class Layout>
auto DosBaseFiles<Layout>::open_for_writing() -> Failure {
  enter_step(Layout::kOpenForWriting);
  Failure failure = open_one_for_writing(first_);
  if (!failure) failure = open_one_for_writing(second_);
  if (failure) {
    close_writing(first_);
    close_writing(second_);
  }
  return failure;
}

template <class Layout>
auto DosBaseFiles<Layout>::size(BaseFile file, uint64_t& bytes) -> Io {
  enter_step(Layout::kRead);
  return io_of(dos::file_size(of(file).reading, bytes), 0);
}

template <class Layout>
auto DosBaseFiles<Layout>::read_at(BaseFile file, uint64_t offset, char* to, size_t count)
    -> Io {
  enter_step(Layout::kRead);
  const OneFile& f = of(file);
  size_t got = 0;
  const dos::Outcome read =
      dos::read_at(f.writing != 0 ? f.writing : f.reading, offset, to, count, got);
  return io_of(read, got);
}

template <class Layout>
auto DosBaseFiles<Layout>::write_at(BaseFile file, uint64_t offset, const char* from,
                                    size_t count) -> Io {
  enter_step(Layout::kWrite);
  size_t done = 0;
  const dos::Outcome written = dos::write_at(of(file).writing, offset, from, count, done);
  // A full disk writes nothing, and says so.
  if (written == dos::Code::Ok && done == 0) return {0, written.cause.error};
  return io_of(written, done);
}

template <class Layout>
auto DosBaseFiles<Layout>::try_lock(int& error) -> Lock {
  enter_step(Layout::kLock);
  const dos::Outcome locked = dos::lock_region(first_.writing, kLockStart, kLockLength);
  if (locked == dos::Code::Ok) return Lock::kHeld;
  if (locked == dos::Code::AccessDenied) return Lock::kBusy;
  error = error_of(locked);
  return Lock::kFailed;
}

// No step of its own: it never fails, and it runs when a hold ends, also
// when an error ends it, whose step must stay the one that failed.
template <class Layout>
void DosBaseFiles<Layout>::unlock() {
  dos::unlock_region(first_.writing, kLockStart, kLockLength);
}

template <class Layout>
auto DosBaseFiles<Layout>::check_paths() -> Failure {
  enter_step(Layout::kCheckFiles);
  for (const OneFile* f : {&first_, &second_}) {
    const dos::Outcome named = dos::names_file(f->path.c_str(), f->identity);
    raise_if_out_of_resources(named);
    if (not_found(named)) return failing(Problem::kReplaced, named);
    if (named != dos::Code::Ok) return failing(Problem::kCheckPaths, named, error_of(named));
  }
  return {};
}

}  // namespace vf::basefiles
