#include "purge/squish_dos.h"

#include <cerrno>

#include "runtime/runerror.h"

namespace vf::squish {
namespace {

using dos::Code;

constexpr uint64_t kLockStart = 0;  // byte 0, length 1, of .sqd: where every Squish writer locks
constexpr uint64_t kLockLength = 1;

// The host's reason for a failed service; where the layer refused on its
// own, the errno that says the same.
int error_of(Code code) {
  if (const int error = dos::last_host_error()) return error;
  switch (code) {
    case Code::FileNotFound:
    case Code::PathNotFound: return ENOENT;
    case Code::AccessDenied: return EACCES;
    case Code::InvalidHandle: return EBADF;
    case Code::InvalidFunction: return ENOLCK;
    default: return EIO;
  }
}

// Running out of handles, descriptors or memory is no verdict on a base:
// taking it for one would leave a listed sender's messages behind on a run
// that goes on as if nothing were wrong.
void raise_if_out_of_resources(Code code) {
  if (code == Code::TooManyOpenFiles || code == Code::OutOfMemory)
    raise_run_error(kErrorTooManyFiles);
}

bool not_found(Code code) { return code == Code::FileNotFound || code == Code::PathNotFound; }

// A transfer's outcome as the purge takes it.
Io io_of(Code code, size_t bytes) {
  return code == Code::Ok ? Io{bytes, 0} : Io{0, error_of(code)};
}

}  // namespace

std::unique_ptr<DosSquishFiles> DosSquishFiles::open(const Text& base, Failure& failure) {
  return open(base + ".SQD", base + ".SQI", failure);
}

std::unique_ptr<DosSquishFiles> DosSquishFiles::open(const Text& sqd_path, const Text& sqi_path,
                                               Failure& failure) {
  enter_step(Step::SquishOpen);
  std::unique_ptr<DosSquishFiles> files(new DosSquishFiles());
  files->sqd_.path = sqd_path;
  files->sqi_.path = sqi_path;
  failure = open_one(files->sqd_);
  if (!failure) failure = open_one(files->sqi_);
  if (failure) files.reset();
  return files;
}

Failure DosSquishFiles::open_one(OneFile& f) {
  dos::clear_host_error();
  const Code code = dos::open_shared(f.path.c_str(), false, f.reading);
  raise_if_out_of_resources(code);
  if (code == Code::Ok) {
    f.identity = dos::identity_of(f.reading);
    return {};
  }
  if (code == Code::FileNotFound && dos::last_host_error() == 0) return {Problem::kNotRegularFile};
  return {Problem::kOpen, error_of(code)};
}

// A file gone from its path, or another one there now, is not the file scanned.
Failure DosSquishFiles::open_one_for_writing(OneFile& f) {
  dos::clear_host_error();
  const Code code = dos::open_shared(f.path.c_str(), true, f.writing);
  raise_if_out_of_resources(code);
  if (not_found(code)) return {Problem::kNotTheScannedFiles};
  if (code != Code::Ok) return {Problem::kOpenForWriting, error_of(code)};
  if (!(dos::identity_of(f.writing) == f.identity)) return {Problem::kNotTheScannedFiles};
  return {};
}

// No step is entered here: the object may go while an error is on its way
// out, whose step must stay the one that failed.
DosSquishFiles::~DosSquishFiles() {
  try {
    close_handles();
  } catch (const RunError&) {
    // after a run-time error, or outside a run: what is in flight, or nothing, tells
  }
}

void DosSquishFiles::close_writing(OneFile& f) {
  const dos::Handle handle = f.writing;
  f.writing = 0;
  if (handle != 0) dos::close(handle);
}

// A handle opened for reading only closes without a verdict: nothing was
// written through it.
void DosSquishFiles::close_handles() {
  for (OneFile* f : {&sqd_, &sqi_}) {
    close_writing(*f);
    const dos::Handle handle = f->reading;
    f->reading = 0;
    if (handle != 0) dos::close(handle);
  }
}

void DosSquishFiles::close() {
  enter_step(Step::SquishClose);
  close_handles();
}

Failure DosSquishFiles::open_for_writing() {
  enter_step(Step::SquishOpenForWriting);
  Failure failure = open_one_for_writing(sqd_);
  if (!failure) failure = open_one_for_writing(sqi_);
  if (failure) {
    close_writing(sqd_);
    close_writing(sqi_);
  }
  return failure;
}

Io DosSquishFiles::size(BaseFile file, uint64_t& bytes) {
  enter_step(Step::SquishRead);
  dos::clear_host_error();
  return io_of(dos::file_size(of(file).reading, bytes), 0);
}

Io DosSquishFiles::read_at(BaseFile file, uint64_t offset, char* to, size_t count) {
  enter_step(Step::SquishRead);
  const OneFile& f = of(file);
  dos::clear_host_error();
  size_t got = 0;
  const Code code = dos::read_at(f.writing != 0 ? f.writing : f.reading, offset, to, count, got);
  return io_of(code, got);
}

Io DosSquishFiles::write_at(BaseFile file, uint64_t offset, const char* from, size_t count) {
  enter_step(Step::SquishWrite);
  dos::clear_host_error();
  size_t done = 0;
  const Code code = dos::write_at(of(file).writing, offset, from, count, done);
  // A full disk writes nothing, and says so.
  if (code == Code::Ok && done == 0) return {0, dos::last_host_error()};
  return io_of(code, done);
}

SquishFiles::Lock DosSquishFiles::try_lock(int& error) {
  enter_step(Step::SquishLock);
  dos::clear_host_error();
  const Code code = dos::lock_region(sqd_.writing, kLockStart, kLockLength);
  if (code == Code::Ok) return Lock::kHeld;
  if (code == Code::AccessDenied) return Lock::kBusy;
  error = error_of(code);
  return Lock::kFailed;
}

// No step of its own: it never fails, and it runs when a hold ends, also
// when an error ends it, whose step must stay the one that failed.
void DosSquishFiles::unlock() { dos::unlock_region(sqd_.writing, kLockStart, kLockLength); }

Failure DosSquishFiles::check_paths() {
  enter_step(Step::SquishCheckFiles);
  for (const OneFile* f : {&sqd_, &sqi_}) {
    dos::clear_host_error();
    const Code code = dos::names_file(f->path.c_str(), f->identity);
    raise_if_out_of_resources(code);
    if (not_found(code)) return {Problem::kReplaced};
    if (code != Code::Ok) return {Problem::kCheckPaths, error_of(code)};
  }
  return {};
}

}  // namespace vf::squish
