// Every host call of a whole run made to fail in turn, with every error that
// call can meet, and every text allocation made to fail in turn. After each
// faulted run: nothing was deleted but a listed sender's message whose header
// was read from that very file; every file left is as it was; the output is
// the fault-free output, or that output cut short and followed by exactly one
// run-time error report with the number the error mapping gives; the exit
// status agrees; standard error tells the host's reason; no handle or host
// descriptor is left open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/runerror.h"
#include "console/text.h"
#include "dosfile/dos.h"
#include "dosfile/fault_host.h"
#include "runtime/host.h"
#include "purge/area_files.h"
#include "support/inprocess_run.h"
#include "support/harness.h"

namespace {

using vf::Step;
using vf::host::Call;
using Tree = std::map<std::string, std::string>;

// ---- the scenario -------------------------------------------------------------

// Three areas: NET, mail\echo (a lower-case directory of lower-case files) and
// GONE (missing); listed senders and others, a read-only message of a listed
// sender, a file without a message number.
constexpr const char* kConfiguration =
    "PATH:NET\r\npath: mail\\echo\r\nPATH:GONE\r\nNAME:John Smith\r\nNAME:Sysop\r\n";
const char* const kAreas[] = {"NET", "mail/echo", "GONE"};
const char* const kHeadings[] = {"NET\\", "MAIL\\ECHO\\", "GONE\\"};  // as the report shows them

struct Message {
  const char* area;
  const char* name;
  std::string sender;
  bool read_only;
};
const Message kMessages[] = {
    {"NET", "1.MSG", "John Smith", false},
    {"NET", "2.MSG", "Jane Doe", false},
    {"NET", "3.MSG", "John Smith", true},
    {"NET", "4.MSG", "sysop", false},
    {"NET", "README.MSG", "John Smith", false},
    {"mail/echo", "5.msg", "Sysop", false},
    {"mail/echo", "6.msg", "Somebody Else", false},
    {"mail/echo", "7.msg", "JOHN SMITH" + std::string(26, ' '), false},
};

// The scenario as built, or with one area missing, or with one more message
// that cannot be opened (read-only): what the design makes of a failed search
// and of a message that does not open.
struct Variant {
  std::string missing_area;
  std::string unopenable;  // a message's name
};

// Whether `path` (relative to the scenario's root) is what the variant changes.
bool changed_by(const Variant& variant, const std::string& path) {
  const std::string& area = variant.missing_area;
  if (!area.empty() && (path == area || path.starts_with(area + "/"))) return true;
  return !variant.unopenable.empty() && path.ends_with("/" + variant.unopenable);
}

constexpr uid_t kOtherOwner = 65534;

void build(const std::string& root, const Variant& variant = {}) {
  vftest::write_file(root + "/VORNAFEL.CFG", kConfiguration);
  vftest::make_dir(root + "/mail");
  for (const char* area : kAreas)
    if (std::string(area) != "GONE" && area != variant.missing_area)
      vftest::make_dir(root + "/" + area);
  for (const Message& m : kMessages) {
    if (m.area == variant.missing_area) continue;
    const std::string path = root + "/" + m.area + "/" + m.name;
    vftest::put_message(root + "/" + m.area, m.name, m.sender);
    if (m.read_only || m.name == variant.unopenable) chmod(path.c_str(), 0444);
  }
  // A listed sender's message of another owner, whose write permission the
  // run asks of the host (where the test may give files away).
  if (variant.missing_area != "NET" && geteuid() == 0 &&
      chown((root + "/NET/1.MSG").c_str(), kOtherOwner, kOtherOwner) != 0)
    ADD_FAILURE() << "cannot give NET/1.MSG to another owner";
}

// ---- watching the run's host calls ----------------------------------------------

struct CallRecord {
  Call kind;
  Step step;            // the step of the run that made the call
  bool writes = false;  // an open that asks for write access
  bool on_descriptor = false;  // a statx or faccessat of an open descriptor, not of a name
  std::string name;     // the entry an open, rename or unlink names, or the file a descriptor is on
  int area = 0;         // how many area headings were printed before the call
  int error = 0;        // the errno it failed with, 0 when it succeeded
};

// Sits in front of the fault host: notes every call with the step that made
// it and how it ended, and checks that every file unlinked had a header read
// from it before.
class Recorder final : public vf::host::Host {
 public:
  Recorder(vf::host::Host& inner, const std::string& output) : inner_(inner), output_(output) {}

  std::vector<CallRecord> calls;
  std::vector<std::string> unread_deletions;  // unlinked without a read of their own

  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    CallRecord& call = note(Call::OpenAt, path);
    call.writes = (flags & O_ACCMODE) != O_RDONLY;
    const int fd = pass(call, [&] { return inner_.openat(dirfd, path, flags, mode); });
    if (fd >= 0) names_[fd] = path;
    return fd;
  }
  int fstat(int fd, struct stat* st) override {
    return pass(note(Call::Fstat, fd), [&] { return inner_.fstat(fd, st); });
  }
  int fstatat(int dirfd, const char* path, struct stat* st) override {
    return pass(note(Call::FstatAt, path), [&] { return inner_.fstatat(dirfd, path, st); });
  }
  ssize_t read(int fd, void* buffer, size_t count) override {
    const ssize_t got = pass(note(Call::Read, fd), [&] { return inner_.read(fd, buffer, count); });
    const int error = errno;
    struct stat st;
    if (got >= 0 && ::fstat(fd, &st) == 0) read_inodes_.insert(st.st_ino);
    errno = error;
    return got;
  }
  ssize_t write(int fd, const void* buffer, size_t count) override {
    return pass(note(Call::Write, fd), [&] { return inner_.write(fd, buffer, count); });
  }
  int close(int fd) override {
    CallRecord& call = note(Call::Close, fd);
    names_.erase(fd);
    return pass(call, [&] { return inner_.close(fd); });
  }
  ssize_t getdents(int fd, void* buffer, size_t size) override {
    return pass(note(Call::GetDents, fd), [&] { return inner_.getdents(fd, buffer, size); });
  }
  int unlinkat(int dirfd, const char* path, int flags) override {
    CallRecord& call = note(Call::UnlinkAt, path);
    struct stat st;
    const bool known = ::fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
    const int result = pass(call, [&] { return inner_.unlinkat(dirfd, path, flags); });
    if (result == 0 && (!known || read_inodes_.count(st.st_ino) == 0))
      unread_deletions.push_back(path);
    return result;
  }
  int lock_test(int fd, struct flock* lock) override {
    return pass(note(Call::LockTest, fd), [&] { return inner_.lock_test(fd, lock); });
  }
  int set_flags(int fd, int flags) override {
    return pass(note(Call::SetFlags, fd), [&] { return inner_.set_flags(fd, flags); });
  }
  int statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* out) override {
    return pass(note_at(Call::Statx, dirfd, path),
                [&] { return inner_.statx(dirfd, path, flags, mask, out); });
  }
  int faccessat(int dirfd, const char* path, int mode, int flags) override {
    return pass(note_at(Call::AccessAt, dirfd, path),
                [&] { return inner_.faccessat(dirfd, path, mode, flags); });
  }
  int renameat2(int from_dirfd, const char* from, int to_dirfd, const char* to,
                unsigned flags) override {
    return pass(note(Call::RenameAt, from),
                [&] { return inner_.renameat2(from_dirfd, from, to_dirfd, to, flags); });
  }
  int poll(struct pollfd* fds, nfds_t count, int timeout_ms) override {
    return pass(note(Call::Poll, fds && count ? fds[0].fd : -1),
                [&] { return inner_.poll(fds, count, timeout_ms); });
  }
  int ioctl(int fd, unsigned long request, void* argument) override {
    return pass(note(Call::Ioctl, fd), [&] { return inner_.ioctl(fd, request, argument); });
  }
  int tcgetattr(int fd, struct termios* modes) override {
    return pass(note(Call::TcGetAttr, fd), [&] { return inner_.tcgetattr(fd, modes); });
  }
  int tcsetattr(int fd, int when, const struct termios* modes) override {
    return pass(note(Call::TcSetAttr, fd), [&] { return inner_.tcsetattr(fd, when, modes); });
  }

 private:
  CallRecord& note(Call kind, const std::string& name) {
    int area = 0;
    for (size_t at = output_.find("Scanning "); at != std::string::npos;
         at = output_.find("Scanning ", at + 1))
      ++area;
    calls.push_back({kind, vf::current_step(), false, false, name, area, 0});
    return calls.back();
  }
  CallRecord& note(Call kind, int fd) {
    auto it = names_.find(fd);
    return note(kind, it == names_.end() ? std::string() : it->second);
  }
  // A call given a directory and a name, or an open descriptor and "".
  CallRecord& note_at(Call kind, int fd, const char* path) {
    if (*path) return note(kind, path);
    CallRecord& call = note(kind, fd);
    call.on_descriptor = true;
    return call;
  }
  // Makes the call and notes the error it failed with. `call` is looked up
  // again by index, as the record may have moved meanwhile.
  template <class Make>
  auto pass(CallRecord& record, Make make) -> decltype(make()) {
    const size_t index = static_cast<size_t>(&record - calls.data());
    const auto result = make();
    if (result < 0) calls[index].error = errno;
    return result;
  }

  vf::host::Host& inner_;
  const std::string& output_;
  std::map<int, std::string> names_;
  std::set<ino_t> read_inodes_;
};

// ---- runs --------------------------------------------------------------------------

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
  Tree before;  // the scenario as built
  Tree after;
  std::vector<CallRecord> calls;
  std::vector<std::string> unread_deletions;
  int handles_left = 0;
  int descriptors_left = 0;
  uint64_t texts_made = 0;
};

// One run of the scenario in a fresh directory; `arm` sets the fault.
template <class Arm>
Outcome run_scenario(const Variant& variant, Arm arm) {
  vftest::TempDir dir;
  build(dir.path(), variant);
  Outcome outcome;
  outcome.before = vftest::tree(dir.path());
  vf::host::FaultHost fault;
  Recorder recorder(fault, outcome.out);
  arm(fault);
  const int descriptors = vftest::open_descriptors();
  {
    vf::host::ScopedHost scoped(recorder);
    outcome.status = vftest::run_capturing(dir.path(), outcome.out, &outcome.err);
  }
  outcome.texts_made = vf::text_storage_made();
  vf::text_storage_fail_at(0);
  outcome.handles_left = vf::dos::open_handle_count();
  outcome.descriptors_left = vftest::open_descriptors() - descriptors;
  outcome.after = vftest::tree(dir.path());
  outcome.calls = std::move(recorder.calls);
  outcome.unread_deletions = std::move(recorder.unread_deletions);
  return outcome;
}

Outcome run_fault_free(const Variant& variant = {}) {
  return run_scenario(variant, [](vf::host::FaultHost&) {});
}

// ---- what the design makes of each fault --------------------------------------------

struct ErrorClass {
  const char* name;
  int error;  // 0: the read comes back short
};
const ErrorClass kClasses[] = {
    {"ENOENT", ENOENT}, {"EACCES", EACCES},       {"EIO", EIO},
    {"EROFS", EROFS},   {"ENOMEDIUM", ENOMEDIUM}, {"EMFILE", EMFILE},
    {"ENOSPC", ENOSPC}, {"EINTR", EINTR},         {"short read", 0},
};
constexpr size_t kShortRead = 5;  // cuts a sender name in the middle

// Whether Linux can give this call this error (its manual page, and the
// errors of a failing or removed medium).
bool can_meet(const CallRecord& call, int error) {
  switch (call.kind) {
    case Call::OpenAt:
      return error == ENOENT || error == EACCES || error == EIO || error == ENOMEDIUM ||
             error == EMFILE || error == EINTR || (error == EROFS && call.writes);
    case Call::Fstat: return error == EIO;
    case Call::FstatAt: return error == ENOENT || error == EACCES || error == EIO;
    case Call::Read: return error == 0 || error == EIO || error == ENOMEDIUM || error == EINTR;
    case Call::Write:
    case Call::Close: return error == EIO || error == ENOSPC || error == EINTR;
    case Call::GetDents: return error == ENOENT || error == EIO;
    case Call::UnlinkAt:
      return error == ENOENT || error == EACCES || error == EIO || error == EROFS;
    case Call::LockTest:
    case Call::SetFlags: return error == EINTR;
    case Call::Statx:
      if (call.on_descriptor) return error == EIO || error == EINTR;
      return error == ENOENT || error == EACCES || error == EIO || error == EINTR;
    case Call::AccessAt:
      return error == EACCES || error == EROFS || error == EIO || error == EINTR;
    case Call::RenameAt:
      return error == ENOENT || error == EACCES || error == EIO || error == EROFS ||
             error == ENOSPC || error == EINTR;
    // Not made by the layer yet; a sweep that meets them gives them their errors.
    case Call::Poll:
    case Call::Ioctl:
    case Call::TcGetAttr:
    case Call::TcSetAttr: return false;
    case Call::Count_: break;
  }
  return false;
}

// The run-time error of a host error that DOS reports as a critical error; 0
// for the errors DOS reports as codes.
uint16_t critical_error(int error) {
  switch (error) {
    case EROFS: return vf::kErrorPermissionDenied;  // write-protected
    case ENOMEDIUM: return vf::kErrorDiskNotReady;  // drive not ready
    case EIO:
    case ENOSPC: return vf::kErrorDeviceIo;  // any other device failure
    default: return 0;
  }
}

enum class Effect {
  None,       // the run is the fault-free run
  Report,     // the run ends with the report of `number` at `step`
  NoFiles,    // the area searched shows no files, and the run goes on
  NotOpened,  // the message being opened is passed over, and the run goes on
  Unplanned,  // nothing says what this fault should do
};
struct Expected {
  Effect effect;
  uint16_t number = 0;
  Step step = Step::Start;
};

Expected expected_for(const CallRecord& call, int error) {
  if (error != 0 && call.error == error) return {Effect::None};  // it fails so without a fault
  if (error == 0 || error == EINTR) return {Effect::None};       // read on, or retried
  // Nothing was ever written through a descriptor, and it goes anyway.
  if (call.kind == Call::Close) return {Effect::None};
  // A read-only mount is no refusal to write: the delete meets it.
  if (call.kind == Call::AccessAt && error == EROFS) return {Effect::None};
  if (uint16_t number = critical_error(error)) return {Effect::Report, number, call.step};
  switch (call.step) {
    case Step::ConfigOpen:
      return {Effect::Report, error == EACCES ? vf::kErrorPathFileAccess : vf::kErrorFileNotFound,
              call.step};
    case Step::FindFirst:  // out of descriptors ends the run; any other failure shows no files
      if (error == EMFILE) return {Effect::Report, vf::kErrorTooManyFiles, call.step};
      return {Effect::NoFiles};
    case Step::OpenMessage:  // out of handles ends the run; any other refusal passes the file over
      if (error == EMFILE) return {Effect::Report, vf::kErrorTooManyFiles, call.step};
      return {Effect::NotOpened};
    case Step::DeleteMessage: {  // access denied to the delete's rename or unlink, else not found
      const bool denied = (call.kind == Call::UnlinkAt || call.kind == Call::RenameAt) && error == EACCES;
      return {Effect::Report, denied ? vf::kErrorPathFileAccess : vf::kErrorFileNotFound,
              call.step};
    }
    default: return {Effect::Unplanned};
  }
}

// ---- the checks -------------------------------------------------------------------

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Holds after every run, faulted or not.
void expect_no_damage(const Outcome& run, const Outcome& fault_free) {
  EXPECT_TRUE(run.unread_deletions.empty())
      << "deleted without its header read: " << run.unread_deletions[0];
  EXPECT_EQ(run.handles_left, 0) << "handles left open";
  EXPECT_EQ(run.descriptors_left, 0) << "host descriptors left open";
  for (const auto& [path, content] : run.after) {
    auto it = run.before.find(path);
    EXPECT_TRUE(it != run.before.end() && it->second == content) << path << " changed or appeared";
  }
  for (const auto& [path, content] : run.before) {
    if (run.after.count(path) == 0) {
      EXPECT_EQ(fault_free.after.count(path), 0u)
          << path << " deleted, not being a listed sender's";
    }
  }
}

// A run that ended with a report: the fault-free output up to some point,
// then the report; the deletions are those reported.
void expect_report(const Outcome& run, const Outcome& fault_free, uint16_t number, Step step) {
  const std::string report = vf::format_report(number, step);
  EXPECT_EQ(run.status, number);
  ASSERT_TRUE(run.out.ends_with(report)) << "no report of " << number << " at the end of:\n"
                                         << run.out;
  const std::string printed = run.out.substr(0, run.out.size() - report.size());
  EXPECT_TRUE(fault_free.out.starts_with(printed)) << "not the fault-free output cut short:\n"
                                                   << printed;
  EXPECT_EQ(count_of(printed, "Killed message #"), run.before.size() - run.after.size())
      << "the deletions printed are not the deletions made";
}

bool has_line(const std::string& err, const std::string& line) {
  return err.find(line + "\n") != std::string::npos;
}

std::string describe(size_t k, const CallRecord& call, const char* error) {
  return "call " + std::to_string(k) + " (" + vf::host::call_name(call.kind) + " '" + call.name +
         "' in step " + std::to_string(static_cast<int>(call.step)) + ") failing with " + error;
}

const Message* message_named(const std::string& name) {
  for (const Message& m : kMessages)
    if (name == m.name) return &m;
  return nullptr;
}

TEST(FaultSweep, EveryHostCallFailingInTurnKeepsTheInvariants) {
  const Outcome fault_free = run_fault_free();
  ASSERT_EQ(fault_free.status, 3) << fault_free.out;  // GONE cannot be searched
  ASSERT_EQ(fault_free.err, "vornafel: area GONE\\: No such file or directory\n");
  ASSERT_EQ(count_of(fault_free.out, "Killed message #"), 4u) << fault_free.out;
  expect_no_damage(fault_free, fault_free);
  const std::vector<CallRecord>& calls = fault_free.calls;
  ASSERT_GT(calls.size(), 20u);

  std::map<std::string, Outcome> variants;  // fault-free runs of the variants, by name
  auto variant_run = [&](const Variant& v) -> const Outcome& {
    const std::string key = v.missing_area + "|" + v.unopenable;
    if (!variants.count(key)) variants.emplace(key, run_fault_free(v));
    return variants.at(key);
  };

  std::map<std::string, int> runs_by_class;
  int runs = 0;
  for (size_t k = 1; k <= calls.size(); ++k) {
    const CallRecord& call = calls[k - 1];
    for (const ErrorClass& error : kClasses) {
      if (!can_meet(call, error.error)) continue;
      SCOPED_TRACE(describe(k, call, error.name));
      const Expected expected = expected_for(call, error.error);
      ASSERT_NE(expected.effect, Effect::Unplanned);

      const Outcome run = run_scenario({}, [&](vf::host::FaultHost& fault) {
        if (error.error)
          fault.fail_call(k, error.error);
        else
          fault.short_call(k, kShortRead);
      });
      ++runs;
      ++runs_by_class[error.name];
      ASSERT_GE(run.calls.size(), k);
      ASSERT_EQ(run.calls[k - 1].kind, call.kind) << "the run took another course before the fault";
      expect_no_damage(run, fault_free);

      Variant variant;
      switch (expected.effect) {
        case Effect::Report:
          expect_report(run, fault_free, expected.number, expected.step);
          EXPECT_TRUE(run.err.ends_with(std::string(": ") + std::strerror(error.error) + "\n"))
              << run.err;
          continue;
        case Effect::NoFiles:
          ASSERT_GE(call.area, 1);
          variant.missing_area = kAreas[call.area - 1];
          EXPECT_TRUE(has_line(run.err, std::string("vornafel: area ") + kHeadings[call.area - 1] +
                                            ": " + std::strerror(error.error)))
              << run.err;
          break;
        case Effect::NotOpened: {
          const Message* message = message_named(call.name);
          ASSERT_NE(message, nullptr) << "no message is being opened";
          variant.unopenable = message->name;
          break;
        }
        case Effect::None:
        case Effect::Unplanned: break;
      }
      // The run goes on as the fault-free run of the variant does, and
      // leaves what that run leaves, the variant's own changes aside.
      const Outcome& like = variant_run(variant);
      Tree left = like.after;
      for (const auto& [path, content] : run.before)
        if (changed_by(variant, path)) left[path] = content;
      EXPECT_EQ(run.status, 3);  // GONE, and any area the fault kept from being searched
      EXPECT_EQ(run.out, like.out);
      EXPECT_EQ(run.after, left);
      if (expected.effect != Effect::NoFiles) {
        EXPECT_EQ(run.err, like.err);
      }
    }
  }

  std::string classes;
  for (const auto& [name, n] : runs_by_class)
    classes += (classes.empty() ? "" : ", ") + name + " " + std::to_string(n);
  std::printf("fault sweep: %d faulted runs over the %zu host calls of one run (%s); %s\n", runs,
              calls.size(), classes.c_str(),
              HasFailure() ? "SOME BROKE THE INVARIANTS" : "all held the invariants");
  RecordProperty("faulted_runs", runs);
}

TEST(FaultSweep, EveryTextAllocationFailingInTurnEndsWithError14) {
  const Outcome fault_free =
      run_scenario({}, [](vf::host::FaultHost&) { vf::text_storage_fail_at(0); });
  const uint64_t made = fault_free.texts_made;
  ASSERT_EQ(fault_free.status, 3);  // GONE cannot be searched
  ASSERT_GT(made, 20u);

  const std::string message = "\r\nOut of string space in line ";
  for (uint64_t n = 1; n <= made; ++n) {
    SCOPED_TRACE("text " + std::to_string(n) + " of " + std::to_string(made));
    const Outcome run =
        run_scenario({}, [&](vf::host::FaultHost&) { vf::text_storage_fail_at(n); });
    expect_no_damage(run, fault_free);
    const size_t at = run.out.rfind(message);
    ASSERT_NE(at, std::string::npos) << run.out;
    Step step = Step::Count_;
    for (int s = 0; s < static_cast<int>(Step::Count_); ++s)
      if (run.out.substr(at) ==
          vf::format_report(vf::kErrorOutOfStringSpace, static_cast<Step>(s)))
        step = static_cast<Step>(s);
    ASSERT_NE(step, Step::Count_) << "not a report of a step: " << run.out.substr(at);
    expect_report(run, fault_free, vf::kErrorOutOfStringSpace, step);
    EXPECT_TRUE(run.err.ends_with("vornafel: out of memory\n")) << run.err;
  }
  std::printf(
      "text storage sweep: %llu faulted runs, each text made by one run failing in turn; %s\n",
      static_cast<unsigned long long>(made),
      HasFailure() ? "SOME BROKE THE INVARIANTS" : "all held the invariants");
  RecordProperty("faulted_runs", static_cast<int>(made));
}

}  // namespace
