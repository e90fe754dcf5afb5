#include "formats/jam/jam_dos.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

#include "runtime/runerror.h"
#include "dosfile/dosname.h"
#include "formats/jam/jam_steps.h"

namespace vf::jam {
namespace {

using dos::Code;

constexpr uint64_t kLockStart = 0;  // byte 0, length 1, of .jhr: where every JAM writer locks
constexpr uint64_t kLockLength = 1;

// The host's reason for a failed service; where the layer refused on its
// own, the errno that says the same.
int error_of(const dos::Outcome& outcome) {
  if (outcome.cause.error != 0) return outcome.cause.error;
  switch (outcome.code) {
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
void raise_if_out_of_resources(const dos::Outcome& outcome) {
  if (outcome == Code::TooManyOpenFiles || outcome == Code::OutOfMemory)
    raise_host_error(kErrorTooManyFiles, outcome.cause.error);
}

bool not_found(Code code) { return code == Code::FileNotFound || code == Code::PathNotFound; }

// A transfer's outcome as the purge takes it.
Io io_of(const dos::Outcome& outcome, size_t bytes) {
  return outcome == Code::Ok ? Io{bytes, 0} : Io{0, error_of(outcome)};
}

// A failure of the base, with the words for a symbolic link the failed
// lookup did not follow.
Failure failing(Problem problem, const dos::Outcome& outcome, int error = 0) {
  Failure f{problem, error};
  f.refused_link = outcome.cause.refused_link;
  return f;
}

// The files a base may have, .jhr and .jdx first.
constexpr std::array<std::string_view, 4> kExtensions = {".JHR", ".JDX", ".JDT", ".JLR"};
using FilesOfBase = std::array<const dos::StemEntry*, kExtensions.size()>;

bool has_extension(const std::string& name, std::string_view extension) {
  return dos::folds_equal(std::string_view(name).substr(name.size() - extension.size()), extension);
}

Failure naming(Problem problem, std::vector<std::string> names) {
  Failure f{problem};
  f.names = std::move(names);
  return f;
}

// One file for each extension at most; `of` gets it.
Failure no_twins(const std::vector<dos::StemEntry>& entries, FilesOfBase& of) {
  for (size_t i = 0; i < kExtensions.size(); ++i) {
    std::vector<std::string> names;
    for (const dos::StemEntry& e : entries) {
      if (!has_extension(e.name, kExtensions[i])) continue;
      names.push_back(e.name);
      of[i] = &e;
    }
    std::sort(names.begin(), names.end());
    if (names.size() > 1) return naming(Problem::kTwinFiles, std::move(names));
  }
  return {};
}

// The base name spelt alike by every file present, and no two of them one file.
Failure one_set(const FilesOfBase& of) {
  const dos::StemEntry* first = nullptr;
  for (const dos::StemEntry* e : of) {
    if (e == nullptr) continue;
    if (first == nullptr) {
      first = e;
      continue;
    }
    const size_t stem = e->name.size() - kExtensions[0].size();
    if (e->name.compare(0, stem, first->name, 0, stem) != 0)
      return naming(Problem::kNamedUnalike, {first->name, e->name});
  }
  for (size_t i = 0; i < of.size(); ++i)
    for (size_t j = i + 1; j < of.size(); ++j)
      if (of[i] && of[j] && of[i]->identity == of[j]->identity)
        return naming(Problem::kOneFile, {of[i]->name, of[j]->name});
  return {};
}

// The last component of a path, either separator.
std::string last_component(const Text& path) {
  const size_t slash = path.find_last_of("/\\");
  return path.substr(slash == Text::npos ? 0 : slash + 1);
}

}  // namespace

// The base's files as its directory lists them, or why they are no one base.
std::unique_ptr<DosJamFiles> DosJamFiles::open(const Text& base, Failure& failure) {
  enter_step(Step::Open);
  std::vector<dos::StemEntry> entries;
  const dos::Outcome listed = dos::entries_of_stem(base.c_str(), entries);
  raise_if_out_of_resources(listed);
  if (listed != Code::Ok && !not_found(listed)) {
    failure = failing(Problem::kOpen, listed, error_of(listed));
    return nullptr;
  }
  FilesOfBase of{};
  failure = no_twins(entries, of);
  if (!failure) failure = one_set(of);
  if (failure) return nullptr;
  return open(base + ".JHR", base + ".JDX", failure);
}

std::unique_ptr<DosJamFiles> DosJamFiles::open(const Text& jhr_path, const Text& jdx_path,
                                               Failure& failure) {
  enter_step(Step::Open);
  std::unique_ptr<DosJamFiles> files(new DosJamFiles());
  files->jhr_.path = jhr_path;
  files->jdx_.path = jdx_path;
  failure = open_one(files->jhr_);
  if (!failure) failure = open_one(files->jdx_);
  if (!failure) failure = files->check_distinct();
  if (failure) files.reset();
  return files;
}

Failure DosJamFiles::open_one(OneFile& f) {
  const dos::Outcome opened = dos::open_shared(f.path.c_str(), false, f.reading);
  raise_if_out_of_resources(opened);
  f.name = last_component(f.path);
  if (opened == Code::Ok) {
    f.identity = dos::identity_of(f.reading);
    f.read_only = dos::may_be_written(f.reading) != Code::Ok;
    return {};
  }
  if (opened == Code::FileNotFound && opened.cause.error == 0) return {Problem::kNotRegularFile};
  return failing(Problem::kOpen, opened, error_of(opened));
}

// A file gone from its path, or another one there now, is not the file scanned.
Failure DosJamFiles::open_one_for_writing(OneFile& f) {
  const dos::Outcome opened = dos::open_shared(f.path.c_str(), true, f.writing);
  raise_if_out_of_resources(opened);
  if (not_found(opened)) return failing(Problem::kNotTheScannedFiles, opened);
  if (opened != Code::Ok) return failing(Problem::kOpenForWriting, opened, error_of(opened));
  if (!(dos::identity_of(f.writing) == f.identity)) return {Problem::kNotTheScannedFiles};
  if (dos::may_be_written(f.writing) != Code::Ok) return {Problem::kReadOnly};
  return {};
}

// The files as opened, which a swap after the listing may have made one.
Failure DosJamFiles::check_distinct() const {
  if (!(jhr_.identity == jdx_.identity)) return {};
  return naming(Problem::kOneFile, {jhr_.name, jdx_.name});
}

Failure DosJamFiles::writable() {
  return jhr_.read_only || jdx_.read_only ? Failure{Problem::kReadOnly} : Failure{};
}

// No step is entered here: the object may go while an error is on its way
// out, whose step must stay the one that failed.
DosJamFiles::~DosJamFiles() {
  try {
    close_handles();
  } catch (const RunError&) {
    // after a run-time error, or outside a run: what is in flight, or nothing, tells
  }
}

void DosJamFiles::close_writing(OneFile& f) {
  const dos::Handle handle = f.writing;
  f.writing = 0;
  if (handle != 0) dos::close(handle);
}

// A handle opened for reading only closes without a verdict: nothing was
// written through it.
void DosJamFiles::close_handles() {
  for (OneFile* f : {&jhr_, &jdx_}) {
    close_writing(*f);
    const dos::Handle handle = f->reading;
    f->reading = 0;
    if (handle != 0) dos::close(handle);
  }
}

void DosJamFiles::close() {
  enter_step(JamStep::Close);
  close_handles();
}

Failure DosJamFiles::open_for_writing() {
  enter_step(Step::OpenForWriting);
  Failure failure = open_one_for_writing(jhr_);
  if (!failure) failure = open_one_for_writing(jdx_);
  if (failure) {
    close_writing(jhr_);
    close_writing(jdx_);
  }
  return failure;
}

Io DosJamFiles::size(BaseFile file, uint64_t& bytes) {
  enter_step(Step::Read);
  return io_of(dos::file_size(of(file).reading, bytes), 0);
}

Io DosJamFiles::read_at(BaseFile file, uint64_t offset, char* to, size_t count) {
  enter_step(Step::Read);
  const OneFile& f = of(file);
  size_t got = 0;
  const dos::Outcome read =
      dos::read_at(f.writing != 0 ? f.writing : f.reading, offset, to, count, got);
  return io_of(read, got);
}

Io DosJamFiles::write_at(BaseFile file, uint64_t offset, const char* from, size_t count) {
  enter_step(Step::Write);
  size_t done = 0;
  const dos::Outcome written = dos::write_at(of(file).writing, offset, from, count, done);
  // A full disk writes nothing, and says so.
  if (written == Code::Ok && done == 0) return {0, written.cause.error};
  return io_of(written, done);
}

JamFiles::Lock DosJamFiles::try_lock(int& error) {
  enter_step(Step::Lock);
  const dos::Outcome locked = dos::lock_region(jhr_.writing, kLockStart, kLockLength);
  if (locked == Code::Ok) return Lock::kHeld;
  if (locked == Code::AccessDenied) return Lock::kBusy;
  error = error_of(locked);
  return Lock::kFailed;
}

// No step of its own: it never fails, and it runs when a hold ends, also
// when an error ends it, whose step must stay the one that failed.
void DosJamFiles::unlock() { dos::unlock_region(jhr_.writing, kLockStart, kLockLength); }

Failure DosJamFiles::check_paths() {
  enter_step(JamStep::CheckFiles);
  for (const OneFile* f : {&jhr_, &jdx_}) {
    const dos::Outcome named = dos::names_file(f->path.c_str(), f->identity);
    raise_if_out_of_resources(named);
    if (not_found(named)) return failing(Problem::kReplaced, named);
    if (named != Code::Ok) return failing(Problem::kCheckPaths, named, error_of(named));
  }
  return {};
}

}  // namespace vf::jam
