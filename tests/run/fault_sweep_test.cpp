// Every host call of a whole run made to fail in turn, with every error that
// call can meet, once (one-shot) and from then on (persistent: every call of
// its kind from that one on), the writes of the report among them; and every
// text allocation made to fail in turn. After each faulted run: nothing was
// deleted but a listed sender's message whose header was read from that very
// file; every file left is as it was; the output is the fault-free output, or
// the design's output for the fault, or that output cut short and followed by
// exactly one run-time error report with the number the error mapping gives,
// or, for a report that could not be written, the report cut short with one
// line on standard error; the exit status agrees; standard error tells the
// host's reason; no handle or host descriptor is left open.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/stored/stored_steps.h"
#include "runtime/diagnostics.h"
#include "runtime/runerror.h"
#include "console/session.h"
#include "runtime/text.h"
#include "dosfile/dos.h"
#include "runtime/host.h"
#include "purge/area_files.h"
#include "run/driver.h"
#include "support/fault_host.h"
#include "support/inprocess_run.h"
#include "support/harness.h"

namespace {

using vf::Step;
using vf::StoredStep;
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

// The scenario as built, or with areas missing, or with more messages that
// cannot be opened (read-only): what the design makes of a failed search and
// of a message that does not open.
struct Variant {
  std::set<std::string> missing_areas;
  std::set<std::string> unopenable;  // messages' names
  std::string key() const {
    std::string k;
    for (const std::string& a : missing_areas) k += a + "|";
    k += "|";
    for (const std::string& m : unopenable) k += m + "|";
    return k;
  }
};

// Whether `path` (relative to the scenario's root) is what the variant changes.
bool changed_by(const Variant& variant, const std::string& path) {
  for (const std::string& area : variant.missing_areas)
    if (path == area || path.starts_with(area + "/")) return true;
  for (const std::string& name : variant.unopenable)
    if (path.ends_with("/" + name)) return true;
  return false;
}

constexpr uid_t kOtherOwner = 65534;

void build(const std::string& root, const Variant& variant = {}) {
  vftest::write_file(root + "/VORNAFEL.CFG", kConfiguration);
  vftest::make_dir(root + "/mail");
  for (const char* area : kAreas)
    if (std::string(area) != "GONE" && !variant.missing_areas.count(area))
      vftest::make_dir(root + "/" + area);
  for (const Message& m : kMessages) {
    if (variant.missing_areas.count(m.area)) continue;
    const std::string path = root + "/" + m.area + "/" + m.name;
    vftest::put_message(root + "/" + m.area, m.name, m.sender);
    if (m.read_only || variant.unopenable.count(m.name)) chmod(path.c_str(), 0444);
  }
  // A listed sender's message of another owner, whose write permission the
  // run asks of the host (where the test may give files away).
  if (!variant.missing_areas.count("NET") && geteuid() == 0 &&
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
  bool output = false;  // a write to standard output
  size_t printed = 0;   // how much of the report had reached standard output before it
};

// Sits in front of the fault host: notes every call with the step that made
// it and how it ended, keeps what reaches standard output, and checks that
// every file unlinked had a header read from it before.
class Recorder final : public vf::host::ForwardingHost {
 public:
  // `drain`: the master side of a terminal standard output, read empty
  // after every write so that the terminal never fills.
  Recorder(vf::host::Host& inner, std::string& output, int out_fd, int drain = -1)
      : ForwardingHost(inner), output_(output), out_fd_(out_fd), drain_(drain) {}

  std::vector<CallRecord> calls;
  std::vector<std::string> unread_deletions;  // unlinked without a read of their own

  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    const size_t index = calls.size();
    const int fd = ForwardingHost::openat(dirfd, path, flags, mode);
    calls[index].writes = (flags & O_ACCMODE) != O_RDONLY;
    if (fd >= 0) names_[fd] = path;
    return fd;
  }
  ssize_t read(int fd, void* buffer, size_t count) override {
    const ssize_t got = ForwardingHost::read(fd, buffer, count);
    const int error = errno;
    struct stat st;
    if (got >= 0 && ::fstat(fd, &st) == 0) read_inodes_.insert(st.st_ino);
    errno = error;
    return got;
  }
  ssize_t write(int fd, const void* buffer, size_t count) override {
    const size_t index = calls.size();
    const ssize_t done = ForwardingHost::write(fd, buffer, count);
    const int error = errno;
    calls[index].output = fd == out_fd_;
    if (fd == out_fd_ && done > 0) output_.append(static_cast<const char*>(buffer), done);
    char discard[4096];
    while (drain_ >= 0 && ::read(drain_, discard, sizeof discard) > 0) {
    }
    errno = error;
    return done;
  }
  int close(int fd) override {
    const int result = ForwardingHost::close(fd);
    names_.erase(fd);
    return result;
  }
  int unlinkat(int dirfd, const char* path, int flags) override {
    struct stat st;
    const bool known = ::fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
    const int result = ForwardingHost::unlinkat(dirfd, path, flags);
    if (result == 0 && (!known || read_inodes_.count(st.st_ino) == 0))
      unread_deletions.push_back(path);
    return result;
  }

 private:
  // Notes the call, makes it, and notes the error it failed with.
  ssize_t pass(const Passing& call, Make make) override {
    note(call);
    const size_t index = calls.size() - 1;
    const ssize_t result = make();
    if (result < 0) calls[index].error = errno;
    return result;
  }
  // The entry the call names, or the file its descriptor is on: a statx or
  // faccessat given "" is made on the descriptor itself.
  void note(const Passing& call) {
    const bool on_descriptor =
        (call.kind == Call::Statx || call.kind == Call::AccessAt) && *call.path == '\0';
    std::string name;
    if (call.path && !on_descriptor) {
      name = call.path;
    } else if (auto it = names_.find(call.fd); it != names_.end()) {
      name = it->second;
    }
    int area = 0;
    for (size_t at = output_.find("Scanning "); at != std::string::npos;
         at = output_.find("Scanning ", at + 1))
      ++area;
    calls.push_back({call.kind, vf::current_step(), false, on_descriptor, name, area, 0, false,
                     output_.size()});
  }

  std::string& output_;
  int out_fd_;
  int drain_;
  std::map<int, std::string> names_;
  std::set<ino_t> read_inodes_;
};

// ---- runs --------------------------------------------------------------------------

struct Outcome {
  bool terminal = false;  // standard output was a terminal
  std::string out;  // what reached standard output
  std::string err;  // the lines told on standard error
  int status = -1;
  Tree before;  // the scenario as built
  Tree after;
  std::vector<CallRecord> calls;
  std::vector<std::string> unread_deletions;
  int handles_left = 0;
  int descriptors_left = 0;
  uint64_t texts_made = 0;
};

enum class Output { File, Terminal };

// One run of the scenario in a fresh directory, its report written through
// the host to /dev/null, or to a terminal of 80 x 25 that is not the
// process's own (so no cursor is asked for); `arm` sets the fault.
template <class Arm>
Outcome run_scenario(const Variant& variant, Arm arm, Output output = Output::File) {
  vftest::TempDir dir;
  build(dir.path(), variant);
  Outcome outcome;
  outcome.before = vftest::tree(dir.path());
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  int out_fd = null_fd, master = -1;
  if (output == Output::Terminal) {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master, &out_fd, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "no terminal";
    fcntl(master, F_SETFL, O_NONBLOCK);
    outcome.terminal = true;
  }
  vf::host::FaultHost fault;
  Recorder recorder(fault, outcome.out, out_fd, master);
  arm(fault);
  const int descriptors = vftest::open_descriptors();
  {
    vf::host::ScopedHost scoped(recorder);
    outcome.status = vftest::run_on_descriptors(dir.path(), null_fd, out_fd, outcome.err);
  }
  outcome.texts_made = vf::text_storage_made();
  vf::text_storage_fail_at(0);
  outcome.handles_left = vf::dos::open_handle_count();
  outcome.descriptors_left = vftest::open_descriptors() - descriptors;
  close(null_fd);
  if (master >= 0) {
    close(out_fd);
    close(master);
  }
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
    {"ENOENT", ENOENT}, {"EACCES", EACCES},       {"EIO", EIO},     {"EROFS", EROFS},
    {"ENOMEDIUM", ENOMEDIUM}, {"EMFILE", EMFILE}, {"ENOSPC", ENOSPC}, {"EINTR", EINTR},
    {"EPIPE", EPIPE},   {"EBADF", EBADF},         {"EAGAIN", EAGAIN}, {"ENOTTY", ENOTTY},
    {"ENOMEM", ENOMEM}, {"short", 0},
};
constexpr size_t kShortRead = 5;  // cuts a sender name, or a report line, in the middle

// Errors that say "not now": made to come back from every call for good, they
// would have the call made again for ever, which no device does.
bool transient(int error) { return error == EINTR || error == EAGAIN; }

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
    case Call::Write:  // standard output: a file, a pipe, a terminal
      return error == 0 || error == EIO || error == ENOSPC || error == EINTR || error == EPIPE ||
             error == EBADF || error == EAGAIN;
    case Call::Close: return error == EIO || error == ENOSPC || error == EINTR;
    case Call::GetDents: return error == ENOENT || error == EIO;
    case Call::UnlinkAt:
      return error == ENOENT || error == EACCES || error == EIO || error == EROFS;
    case Call::LockTest:
    case Call::SetFlags: return error == EINTR;
    case Call::Poll: return error == EINTR || error == ENOMEM;
    case Call::TcGetAttr: return error == ENOTTY || error == EBADF || error == EIO;
    case Call::Ioctl:
    case Call::TcSetAttr: return error == ENOTTY || error == EBADF || error == EIO || error == EINTR;
    case Call::Statx:
      if (call.on_descriptor) return error == EIO || error == EINTR;
      return error == ENOENT || error == EACCES || error == EIO || error == EINTR;
    case Call::AccessAt:
      return error == EACCES || error == EROFS || error == EIO || error == EINTR;
    case Call::RenameAt:
      return error == ENOENT || error == EACCES || error == EIO || error == EROFS ||
             error == ENOSPC || error == EINTR;
    case Call::PRead: return error == 0 || error == EIO || error == ENOMEDIUM || error == EINTR;
    case Call::PWrite: return error == 0 || error == EIO || error == ENOSPC || error == EINTR;
    case Call::OfdLock:  // a conflicting lock (either errno), or a signal
      return error == EACCES || error == EAGAIN || error == EINTR;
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
  OutputLost, // the rest of the report is lost, told on standard error; the run goes on: status 3
  Redirected, // standard output is taken for no terminal: the report of redirected mode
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
  // A descriptor whose modes cannot be read is no terminal: standard output
  // that was one gets the report of redirected mode.
  if (call.kind == Call::TcGetAttr) return {call.error == 0 ? Effect::Redirected : Effect::None};
  // Standard output that would block is waited for; any other failure loses the rest.
  if (call.output) return {error == EAGAIN ? Effect::None : Effect::OutputLost};
  // The console's probes of its terminal at the start: without an answer, its defaults.
  if (call.step == Step::Start) return {Effect::None};
  // A read-only mount is no refusal to write: the delete meets it.
  if (call.kind == Call::AccessAt && error == EROFS) return {Effect::None};
  if (uint16_t number = critical_error(error)) return {Effect::Report, number, call.step};
  if (call.step == Step::ConfigOpen)
    return {Effect::Report, error == EACCES ? vf::kErrorPathFileAccess : vf::kErrorFileNotFound,
            call.step};
  if (call.step == StoredStep::FindFirst) {  // out of descriptors ends the run; any other failure shows no files
    if (error == EMFILE) return {Effect::Report, vf::kErrorTooManyFiles, call.step};
    return {Effect::NoFiles};
  }
  if (call.step == StoredStep::OpenMessage) {  // out of handles ends the run; any other refusal passes the file over
    if (error == EMFILE) return {Effect::Report, vf::kErrorTooManyFiles, call.step};
    return {Effect::NotOpened};
  }
  if (call.step == StoredStep::DeleteMessage) {  // access denied to the delete's rename or unlink, else not found
    const bool denied = (call.kind == Call::UnlinkAt || call.kind == Call::RenameAt) && error == EACCES;
    return {Effect::Report, denied ? vf::kErrorPathFileAccess : vf::kErrorFileNotFound, call.step};
  }
  return {Effect::Unplanned};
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

enum class Mode { OneShot, Persistent };

std::string describe(size_t k, const CallRecord& call, const char* error, Mode mode) {
  return std::string(mode == Mode::Persistent ? "every call of its kind from " : "") + "call " +
         std::to_string(k) + " (" + vf::host::call_name(call.kind) + " '" + call.name +
         "' in the step at offset " + std::to_string(call.step.offset) + ") failing with " + error;
}

const Message* message_named(const std::string& name) {
  for (const Message& m : kMessages)
    if (name == m.name) return &m;
  return nullptr;
}

// The message whose open made call i of `run`: the one it names, or for a
// call of the open that names none (the directory listed to find the name
// in another letter case), the one the open began with.
const Message* message_being_opened(const Outcome& run, size_t i) {
  for (size_t j = i + 1; j-- > 0 && run.calls[j].step == StoredStep::OpenMessage;)
    if (const Message* message = message_named(run.calls[j].name)) return message;
  return nullptr;
}

// What the design makes of a faulted run, read off the calls the fault hit.
struct Plan {
  Expected end{Effect::None};  // None: the run goes on to its end; else how it ends
  Variant variant;             // the areas that showed no files, the messages passed over
  size_t printed = 0;          // OutputLost: how far the report got
  bool given_back = false;     // OutputLost: the terminal given back after it all the same
};

Plan unplanned(const std::string& why) {
  ADD_FAILURE() << why;
  return {{Effect::Unplanned}, {}, 0, false};
}

// The calls the fault hit in `run`: call k, and when it is persistent every
// later call of the same kind, each as the design takes it, until one ends
// the run or the report. `natural` is call k as the fault-free run made it.
Plan plan_for(const Outcome& run, size_t k, const CallRecord& natural, int error, Mode mode) {
  Plan plan;
  for (size_t i = k - 1; i < run.calls.size(); ++i) {
    CallRecord hit = run.calls[i];
    if (hit.kind != natural.kind) continue;
    if (i > k - 1 && mode == Mode::OneShot) break;
    if (error != 0 && hit.error != error)
      return unplanned("call " + std::to_string(i + 1) + " was not failed");
    hit.error = i == k - 1 ? natural.error : 0;  // how it would have ended without the fault
    const Expected expected = expected_for(hit, error);
    switch (expected.effect) {
      case Effect::None:
        break;
      case Effect::NoFiles:
        if (hit.area < 1) return unplanned("no area is being searched");
        plan.variant.missing_areas.insert(kAreas[hit.area - 1]);
        break;
      case Effect::NotOpened: {
        const Message* message = message_being_opened(run, i);
        if (message == nullptr) return unplanned("no message is being opened");
        plan.variant.unopenable.insert(message->name);
        break;
      }
      case Effect::OutputLost:
        plan.printed = hit.printed;
        [[fallthrough]];
      case Effect::Redirected:
      case Effect::Report:
      case Effect::Unplanned:
        plan.end = expected;
        return plan;
    }
  }
  return plan;
}

bool has_line(const std::string& err, const std::string& line) {
  return err.find(line + "\n") != std::string::npos;
}

// `err` without the first copy of `line`.
std::string without_line(std::string err, const std::string& line) {
  const size_t at = err.find(line);
  if (at != std::string::npos) err.erase(at, line.size());
  return err;
}

// The line of an area the fault kept from being searched.
std::string unsearchable_line(const std::string& area, int error) {
  for (size_t i = 0; i < std::size(kAreas); ++i)
    if (area == kAreas[i])
      return std::string("vornafel: area ") + kHeadings[i] + ": " + std::strerror(error);
  return "no such area " + area;
}

std::string incomplete_report(int error) {
  return std::string("vornafel: standard output: ") + std::strerror(error) +
         "; the report is incomplete\n";
}

// `like` is the fault-free run of the plan's variant; `redirected` the
// fault-free run with standard output a file.
void expect_as_planned(const Outcome& run, const Plan& plan, const Outcome& fault_free,
                       const Outcome& like, const Outcome& redirected, int error) {
  switch (plan.end.effect) {
    case Effect::Report:
      expect_report(run, like, plan.end.number, plan.end.step);
      EXPECT_TRUE(run.err.ends_with(std::string(": ") + std::strerror(error) + "\n")) << run.err;
      return;
    case Effect::OutputLost: {  // the report cut short; the purge as without the fault
      EXPECT_EQ(run.status, vf::kExitProblems);
      const std::string printed = fault_free.out.substr(0, plan.printed);
      ASSERT_TRUE(run.out.starts_with(printed)) << "not the report cut short:\n" << run.out;
      const std::regex given_back("\x1b\\[r\x1b\\[[0-9]+;[0-9]+H");
      const std::string rest = run.out.substr(printed.size());
      if (plan.given_back)
        EXPECT_TRUE(std::regex_match(rest, given_back)) << "the terminal not given back: " << rest;
      else
        EXPECT_EQ(rest, "");
      EXPECT_EQ(run.after, fault_free.after);
      // Told once, among the lines of the areas that could not be searched.
      EXPECT_NE(run.err.find(incomplete_report(error)), std::string::npos) << run.err;
      EXPECT_EQ(without_line(run.err, incomplete_report(error)), fault_free.err);
      return;
    }
    case Effect::Redirected:
      EXPECT_EQ(run.status, vf::kExitProblems);  // GONE cannot be searched
      EXPECT_EQ(run.out, redirected.out);
      EXPECT_EQ(run.after, redirected.after);
      EXPECT_EQ(run.err, redirected.err);
      return;
    default: {
      // The run goes on as the fault-free run of the variant does, and
      // leaves what that run leaves, the variant's own changes aside.
      Tree left = like.after;
      for (const auto& [path, content] : run.before)
        if (changed_by(plan.variant, path)) left[path] = content;
      EXPECT_EQ(run.status, vf::kExitProblems);  // GONE, and any area the fault kept from being searched
      EXPECT_EQ(run.out, like.out);
      EXPECT_EQ(run.after, left);
      if (plan.variant.missing_areas.empty()) {
        EXPECT_EQ(run.err, like.err);
      } else {
        for (const std::string& area : plan.variant.missing_areas)
          EXPECT_TRUE(has_line(run.err, unsearchable_line(area, error))) << run.err;
      }
    }
  }
}

// Runs of each mode, in all and by error class.
struct Figures {
  int runs = 0;
  std::map<std::string, int> by_class;
  std::string text() const {
    std::string classes;
    for (const auto& [name, n] : by_class)
      classes += (classes.empty() ? "" : ", ") + name + " " + std::to_string(n);
    return std::to_string(runs) + " (" + classes + ")";
  }
};

// The sweep over the calls of `fault_free` (a run with standard output
// `output`) that `swept` picks for a mode, in both modes. `redirected` is the
// fault-free run with standard output a file.
template <class Swept>
std::map<Mode, Figures> sweep(const Outcome& fault_free, const Outcome& redirected, Output output,
                              Swept swept) {
  const std::vector<CallRecord>& calls = fault_free.calls;
  std::map<std::string, Outcome> variants;  // fault-free runs of the variants, by key
  auto variant_run = [&](const Variant& v) -> const Outcome& {
    if (v.key() == Variant{}.key()) return fault_free;
    if (!variants.count(v.key())) variants.emplace(v.key(), run_fault_free(v));
    return variants.at(v.key());
  };
  // Call k is the nth of its kind.
  auto nth_of_kind = [&](size_t k) {
    uint64_t n = 0;
    for (size_t i = 0; i < k; ++i) n += calls[i].kind == calls[k - 1].kind;
    return n;
  };
  size_t last_output = 0;  // the last write of the report (on a terminal: giving it back)
  for (size_t k = 1; k <= calls.size(); ++k)
    if (calls[k - 1].output) last_output = k;
  const bool terminal = output == Output::Terminal;

  std::map<Mode, Figures> figures;
  for (const Mode mode : {Mode::OneShot, Mode::Persistent}) {
    for (size_t k = 1; k <= calls.size(); ++k) {
      const CallRecord& call = calls[k - 1];
      if (!swept(call, mode)) continue;
      const uint64_t nth = nth_of_kind(k);
      for (const ErrorClass& error : kClasses) {
        if (!can_meet(call, error.error)) continue;
        if (mode == Mode::Persistent && transient(error.error)) continue;
        SCOPED_TRACE(describe(k, call, error.name, mode));
        EXPECT_NE(expected_for(call, error.error).effect, Effect::Unplanned);

        const Outcome run = run_scenario({}, [&](vf::host::FaultHost& fault) {
          if (mode == Mode::OneShot && error.error) fault.fail_call(k, error.error);
          if (mode == Mode::OneShot && !error.error) fault.short_call(k, kShortRead);
          if (mode == Mode::Persistent && error.error) fault.fail_from(call.kind, nth, error.error);
          if (mode == Mode::Persistent && !error.error) fault.short_from(call.kind, nth, kShortRead);
        }, output);
        ++figures[mode].runs;
        ++figures[mode].by_class[error.name];
        if (run.calls.size() < k || run.calls[k - 1].kind != call.kind) {
          ADD_FAILURE() << "the run took another course before the fault";
          continue;
        }
        expect_no_damage(run, fault_free);
        Plan plan = plan_for(run, k, call, error.error, mode);
        if (plan.end.effect == Effect::Unplanned) continue;
        plan.given_back = terminal && mode == Mode::OneShot && k != last_output;
        expect_as_planned(run, plan, fault_free, variant_run(plan.variant), redirected,
                          error.error);
      }
    }

    // The wait for standard output: each write of the report finds it full,
    // and the wait that follows fails.
    for (size_t k = 1; k <= calls.size(); ++k) {
      const CallRecord& call = calls[k - 1];
      if (!call.output) continue;
      CallRecord wait = call;
      wait.kind = Call::Poll;
      for (const ErrorClass& error : kClasses) {
        if (!can_meet(wait, error.error)) continue;
        if (mode == Mode::Persistent && transient(error.error)) continue;
        SCOPED_TRACE(describe(k, call, "EAGAIN, and the wait after it with ", mode) + error.name);
        const Outcome run = run_scenario({}, [&](vf::host::FaultHost& fault) {
          fault.fail_call(k, EAGAIN);
          if (mode == Mode::OneShot) fault.fail_call(Call::Poll, 1, error.error);
          if (mode == Mode::Persistent) fault.fail_from(Call::Poll, 1, error.error);
        }, output);
        ++figures[mode].runs;
        ++figures[mode].by_class["poll " + std::string(error.name)];
        expect_no_damage(run, fault_free);
        Plan plan;  // an interrupted wait is made again; a failed one loses the rest
        if (!transient(error.error))
          plan = {{Effect::OutputLost}, {}, call.printed, terminal && k != last_output};
        expect_as_planned(run, plan, fault_free, fault_free, redirected, error.error);
      }
    }
  }
  return figures;
}

void print_figures(const char* what, size_t calls, const std::map<Mode, Figures>& figures,
                   bool failed) {
  std::printf("%s over the %zu host calls of one run: one-shot %s; persistent %s; %s\n", what,
              calls, figures.at(Mode::OneShot).text().c_str(),
              figures.at(Mode::Persistent).text().c_str(),
              failed ? "SOME BROKE THE INVARIANTS" : "all held the invariants");
}

TEST(FaultSweep, EveryHostCallFailingInTurnKeepsTheInvariants) {
  const Outcome fault_free = run_fault_free();
  ASSERT_EQ(fault_free.status, vf::kExitProblems) << fault_free.out;  // GONE cannot be searched
  ASSERT_EQ(count_of(fault_free.out, "Killed message #"), 4u) << fault_free.out;
  ASSERT_EQ(fault_free.err, "vornafel: area GONE\\: No such file or directory\n");
  expect_no_damage(fault_free, fault_free);
  ASSERT_GT(fault_free.calls.size(), 20u);

  const auto figures =
      sweep(fault_free, fault_free, Output::File, [](const CallRecord&, Mode) { return true; });
  print_figures("fault sweep", fault_free.calls.size(), figures, HasFailure());
  RecordProperty("faulted_runs_one_shot", figures.at(Mode::OneShot).runs);
  RecordProperty("faulted_runs_persistent", figures.at(Mode::Persistent).runs);
}

// Standard output a terminal: the console's own calls (the probes of the
// terminal, made at the start) and the writes of the report, each failing in
// turn. The purge is the one of a run on a file; the report, its bytes for
// the terminal, the same but where a fault changes it.
TEST(FaultSweep, EveryConsoleCallFailingInTurnKeepsTheInvariants) {
  const Outcome redirected = run_fault_free();
  const Outcome fault_free = run_scenario({}, [](vf::host::FaultHost&) {}, Output::Terminal);
  ASSERT_EQ(fault_free.status, vf::kExitProblems) << fault_free.out;  // GONE cannot be searched
  ASSERT_EQ(fault_free.err, "vornafel: area GONE\\: No such file or directory\n");
  ASSERT_EQ(fault_free.after, redirected.after);
  ASSERT_EQ(count_of(fault_free.out, "Killed message #"), 4u) << fault_free.out;
  ASSERT_NE(fault_free.out.find("\x1b[1;24r"), std::string::npos) << "not in console mode";
  expect_no_damage(fault_free, fault_free);

  // Opens and closes are the file layer's kind too: failing for good they
  // would fail its calls, which the sweep on a file covers.
  const auto figures = sweep(fault_free, redirected, Output::Terminal,
                             [](const CallRecord& call, Mode mode) {
                               const bool shared = call.kind == Call::OpenAt ||
                                                   call.kind == Call::Close;
                               return (call.step == Step::Start || call.output) &&
                                      !(mode == Mode::Persistent && shared);
                             });
  print_figures("console fault sweep", fault_free.calls.size(), figures, HasFailure());
  RecordProperty("faulted_runs_one_shot", figures.at(Mode::OneShot).runs);
  RecordProperty("faulted_runs_persistent", figures.at(Mode::Persistent).runs);
}

TEST(FaultSweep, EveryTextAllocationFailingInTurnEndsWithError14) {
  const Outcome fault_free =
      run_scenario({}, [](vf::host::FaultHost&) { vf::text_storage_fail_at(0); });
  const uint64_t made = fault_free.texts_made;
  ASSERT_EQ(fault_free.status, vf::kExitProblems);  // GONE cannot be searched
  ASSERT_GT(made, 20u);

  const std::string message = "\r\nOut of string space in line ";
  for (uint64_t n = 1; n <= made; ++n) {
    SCOPED_TRACE("text " + std::to_string(n) + " of " + std::to_string(made));
    const Outcome run =
        run_scenario({}, [&](vf::host::FaultHost&) { vf::text_storage_fail_at(n); });
    expect_no_damage(run, fault_free);
    const size_t at = run.out.rfind(message);
    ASSERT_NE(at, std::string::npos) << run.out;
    std::optional<Step> step;
    for (const Step& s : vf::every_step())
      if (run.out.substr(at) == vf::format_report(vf::kErrorOutOfStringSpace, s)) step = s;
    ASSERT_TRUE(step) << "not a report of a step: " << run.out.substr(at);
    expect_report(run, fault_free, vf::kErrorOutOfStringSpace, *step);
    EXPECT_TRUE(run.err.ends_with("vornafel: out of memory\n")) << run.err;
  }
  std::printf(
      "text storage sweep: %llu faulted runs, each text made by one run failing in turn; %s\n",
      static_cast<unsigned long long>(made),
      HasFailure() ? "SOME BROKE THE INVARIANTS" : "all held the invariants");
  RecordProperty("faulted_runs", static_cast<int>(made));
}

}  // namespace
