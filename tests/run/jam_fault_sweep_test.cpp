// Every host call of a whole run over two JAM bases made to fail in turn,
// with every error that call can meet, once (one-shot) and from then on
// (persistent: every call of its kind from that one on). After each faulted
// run: both bases parse; each message is untouched or deleted as far as the
// write order allows (DELETED set, then the index record emptied, then
// modcounter and activemsgs), and only a listed sender's live, unlocked
// message is touched at all; no other byte of the four files changed, no file
// appeared, went or was renamed; another process can take the tossers' lock;
// no handle or descriptor is left open; and the report, standard error and
// the exit status tell what was done: every message reported is deleted,
// every one deleted is reported unless the report itself was lost.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include "dosfile/dos.h"
#include "purge/area_files.h"
#include "formats/jam/jam_base.h"
#include "purge/jam_fake_files.h"
#include "purge/jam_image.h"
#include "purge/jam_write_order.h"
#include "run/driver.h"
#include "runtime/diagnostics.h"
#include "runtime/host.h"
#include "runtime/runerror.h"
#include "support/expected_lines.h"
#include "support/fault_host.h"
#include "support/harness.h"
#include "support/inprocess_run.h"
#include "support/lock_holder.h"

namespace {

using vf::Step;
using vf::host::Call;
using vftest::DeletionState;
using vftest::JamImage;
using Tree = std::map<std::string, std::string>;

// ---- the scenario ----------------------------------------------------------------

// Two bases: echo/fido7 (lower-case files, named in upper case) and
// NET/LOCAL, named with its header file's extension, whose numbers have six
// digits and whose modcounter wraps at its deletion.
constexpr const char* kConfiguration =
    "JAM:ECHO\\FIDO7\r\njam:net\\local.jhr\r\nNAME:John Smith\r\nNAME:Sysop\r\n";

constexpr uint32_t kEcho = 0x01000000;

struct Sent {
  std::string sender;
  uint32_t attribute = kEcho;
  bool empty_record = false;  // an index record of no message
  bool deletable = false;     // live, unlocked, a listed sender's
};

struct Base {
  const char* dir;
  const char* jhr;  // the files as they stand in `dir`
  const char* jdx;
  const char* jdt;
  const char* jlr;
  uint32_t base_msg_num;
  uint32_t mod_counter;
  uint32_t active;
  std::vector<Sent> messages;
};

const Base kBases[] = {
    {"echo", "fido7.jhr", "fido7.jdx", "fido7.jdt", "fido7.jlr", 1, 7, 5,
     {{"John Smith", kEcho, false, true},
      {"Jane Doe"},
      {"", 0, true},
      {"sysop  ", kEcho | vf::jam::kLocked},
      {"JOHN SMITH", kEcho | vf::jam::kDeleted},
      {"Sysop", kEcho, false, true},
      {"Somebody Else"}}},
    {"NET", "LOCAL.jhr", "LOCAL.jdx", "LOCAL.jdt", "LOCAL.jlr", 100000, 0xFFFFFFFF, 2,
     {{"Jane Doe"}, {"john smith", kEcho, false, true}}},
};

JamImage image_of(const Base& base) {
  JamImage image(base.base_msg_num, base.mod_counter, base.active);
  for (const Sent& m : base.messages) {
    if (m.empty_record)
      image.index(0xFFFFFFFF, 0xFFFFFFFF);
    else
      image.add_sender(m.sender, m.attribute);
  }
  return image;
}

std::string path_in(const Base& base, const char* file) {
  return std::string(base.dir) + "/" + file;
}

void build(const std::string& root) {
  vftest::write_file(root + "/VORNAFEL.CFG", kConfiguration);
  for (const Base& base : kBases) {
    vftest::make_dir(root + "/" + base.dir);
    const JamImage image = image_of(base);
    vftest::write_file(root + "/" + path_in(base, base.jhr), image.jhr);
    vftest::write_file(root + "/" + path_in(base, base.jdx), image.jdx);
    vftest::write_file(root + "/" + path_in(base, base.jdt), std::string(300, 't'));
    vftest::write_file(root + "/" + path_in(base, base.jlr), std::string(16, 'l'));
  }
}

// ---- watching the run's host calls ----------------------------------------------

struct CallRecord {
  Call kind;
  Step step;
  std::string name;     // the entry an *at call names, or the file a descriptor is on
  bool output = false;  // a write to standard output
  int error = 0;        // the errno it failed with, 0 when it succeeded
};

// In front of the fault host: notes every call, and keeps what reaches
// standard output.
class Recorder final : public vf::host::ForwardingHost {
 public:
  Recorder(vf::host::Host& inner, std::string& output, int out_fd)
      : ForwardingHost(inner), output_(output), out_fd_(out_fd) {}

  std::vector<CallRecord> calls;

  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    const int fd = ForwardingHost::openat(dirfd, path, flags, mode);
    if (fd >= 0) names_[fd] = path;
    return fd;
  }
  ssize_t write(int fd, const void* buffer, size_t count) override {
    const size_t index = calls.size();
    const ssize_t done = ForwardingHost::write(fd, buffer, count);
    calls[index].output = fd == out_fd_;
    if (fd == out_fd_ && done > 0) output_.append(static_cast<const char*>(buffer), done);
    return done;
  }
  int close(int fd) override {
    const int result = ForwardingHost::close(fd);
    names_.erase(fd);
    return result;
  }

 private:
  ssize_t pass(const Passing& call, Make make) override {
    std::string name = call.path && *call.path ? call.path : "";
    if (name.empty())
      if (auto it = names_.find(call.fd); it != names_.end()) name = it->second;
    calls.push_back({call.kind, vf::current_step(), name});
    const size_t index = calls.size() - 1;
    const ssize_t result = make();
    if (result < 0) calls[index].error = errno;
    return result;
  }

  std::string& output_;
  int out_fd_;
  std::map<int, std::string> names_;
};

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
  Tree before;
  Tree after;
  std::map<std::string, ino_t> inodes_before;  // of every entry: a file renamed into
  std::map<std::string, ino_t> inodes_after;   // place keeps its name, not its inode
  std::vector<CallRecord> calls;
  bool lock_free = false;  // another process could take the tossers' lock of both bases after
  int handles_left = 0;
  int descriptors_left = 0;
};

std::map<std::string, ino_t> inodes_of(const std::string& root, const Tree& tree) {
  std::map<std::string, ino_t> inodes;
  struct stat st;
  for (const auto& [path, content] : tree)
    if (lstat((root + "/" + path).c_str(), &st) == 0) inodes[path] = st.st_ino;
  return inodes;
}

template <class Arm>
Outcome run_scenario(Arm arm) {
  vftest::TempDir dir;
  build(dir.path());
  Outcome outcome;
  outcome.before = vftest::tree(dir.path());
  outcome.inodes_before = inodes_of(dir.path(), outcome.before);
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  vf::host::FaultHost fault;
  Recorder recorder(fault, outcome.out, null_fd);
  arm(fault);
  const int descriptors = vftest::open_descriptors();
  {
    vf::host::ScopedHost scoped(recorder);
    outcome.status = vftest::run_on_descriptors(dir.path(), null_fd, null_fd, outcome.err);
  }
  outcome.handles_left = vf::dos::open_handle_count();
  outcome.descriptors_left = vftest::open_descriptors() - descriptors;
  close(null_fd);
  std::vector<std::string> headers;
  for (const Base& base : kBases) headers.push_back(dir / path_in(base, base.jhr));
  outcome.lock_free = vftest::another_process_gets_lock(headers);
  outcome.after = vftest::tree(dir.path());
  outcome.inodes_after = inodes_of(dir.path(), outcome.after);
  outcome.calls = std::move(recorder.calls);
  return outcome;
}

// ---- the checks -------------------------------------------------------------------

// The paths whose content differs between two trees ("" when none does).
std::string differing(const Tree& a, const Tree& b) {
  std::string paths;
  for (const auto& [path, content] : a)
    if (!b.count(path) || b.at(path) != content) paths += " " + path;
  for (const auto& [path, content] : b)
    if (!a.count(path)) paths += " " + path;
  return paths;
}

// The bytes of a file as tree() holds them, its mode left out.
std::string bytes_of(const Tree& tree, const std::string& path) {
  auto it = tree.find(path);
  if (it == tree.end()) return "";
  return it->second.substr(0, it->second.rfind("<mode "));
}

std::vector<bool> deletable(const Base& base) {
  std::vector<bool> flags;
  for (const Sent& m : base.messages) flags.push_back(m.deletable);
  return flags;
}

std::set<uint64_t> reported_numbers(const std::string& out) {
  std::set<uint64_t> numbers;
  const std::regex killed("Killed message # (\\d+) +from: ");
  for (std::sregex_iterator it(out.begin(), out.end(), killed), end; it != end; ++it)
    numbers.insert(std::stoull((*it)[1].str()));
  return numbers;
}

const std::string kReportLost = "; the report is incomplete\n";

// The run-time error report the output ends with, if it ends with one.
bool ends_with_report(const Outcome& run, Step& step) {
  if (run.status <= 0 || run.status == vf::kExitProblems) return false;
  for (const Step& s : vf::every_step())
    if (run.out.ends_with(vf::format_report(static_cast<uint16_t>(run.status), s))) {
      step = s;
      return true;
    }
  return false;
}

// The base named by a line on standard error, or nullptr.
const Base* base_of_line(const std::string& line) {
  if (line.starts_with("vornafel: JAM base ECHO\\FIDO7: ")) return &kBases[0];
  if (line.starts_with("vornafel: JAM base NET\\LOCAL: ")) return &kBases[1];
  return nullptr;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Holds after every run, faulted or not. `one_shot`: only one call failed,
// so the bases the fault did not reach end as the fault-free run leaves them.
// Adds the states the run left messages in to `seen`.
void expect_invariants(const Outcome& run, const Outcome& fault_free, int error, bool one_shot,
                       std::set<DeletionState>& seen) {
  EXPECT_EQ(run.handles_left, 0) << "handles left open";
  EXPECT_EQ(run.descriptors_left, 0) << "host descriptors left open";
  EXPECT_TRUE(run.lock_free) << "a base's lock is still held";

  // No file appeared, went or was renamed; only .jhr and .jdx changed.
  std::vector<std::string> names_before, names_after;
  for (const auto& [path, content] : run.before) names_before.push_back(path);
  for (const auto& [path, content] : run.after) names_after.push_back(path);
  ASSERT_EQ(names_after, names_before) << "files appeared, went or were renamed";
  EXPECT_TRUE(run.inodes_after == run.inodes_before) << "a file was put in another's place";
  std::set<std::string> base_files;
  for (const Base& base : kBases)
    for (const char* file : {base.jhr, base.jdx}) base_files.insert(path_in(base, file));
  for (const auto& [path, content] : run.before)
    if (!base_files.count(path)) {
      EXPECT_TRUE(run.after.at(path) == content) << path << " changed";
    }

  // Each base as the write order allows; what was deleted.
  std::set<uint64_t> deleted;
  for (const Base& base : kBases) {
    const std::string jhr = bytes_of(run.after, path_in(base, base.jhr));
    const std::string jdx = bytes_of(run.after, path_in(base, base.jdx));
    {
      SCOPED_TRACE(std::string(base.dir) + ": whether the base parses");
      JamImage left;
      left.jhr = jhr;
      left.jdx = jdx;
      vftest::expect_parses(left);
    }
    std::string wrong;
    const std::vector<DeletionState> states =
        vftest::deletion_states(image_of(base), deletable(base), jhr, jdx, wrong);
    seen.insert(states.begin(), states.end());
    EXPECT_EQ(wrong, "") << base.dir;
    for (size_t i = 0; i < states.size(); ++i)
      if (states[i] != DeletionState::Untouched) deleted.insert(base.base_msg_num + i);
  }

  // The report and the deletions agree.
  const std::set<uint64_t> reported = reported_numbers(run.out);
  for (uint64_t n : reported) EXPECT_TRUE(deleted.count(n)) << n << " reported, not deleted";
  const bool report_lost = run.err.find(kReportLost) != std::string::npos;
  if (!report_lost) {
    for (uint64_t n : deleted) EXPECT_TRUE(reported.count(n)) << n << " deleted, not reported";
  }

  // The exit status and standard error agree.
  Step step = Step::Start;
  if (run.status == 0) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, fault_free.out);
    EXPECT_EQ(differing(run.after, fault_free.after), "");
  } else if (run.status == vf::kExitProblems) {
    ASSERT_FALSE(run.err.empty()) << "status 3 without a line on standard error";
    for (const std::string& line : lines_of(run.err)) {
      EXPECT_TRUE(line.starts_with("vornafel: ")) << line;
      EXPECT_TRUE(line.ends_with(std::strerror(error)) || base_of_line(line) ||
                  line.ends_with(kReportLost.substr(0, kReportLost.size() - 1)))
          << "a line that names neither a base nor the error: " << line;
    }
  } else {
    ASSERT_TRUE(ends_with_report(run, step)) << "status " << run.status << " without its report:\n"
                                             << run.out;
    EXPECT_TRUE(run.err.ends_with(std::string(": ") + std::strerror(error) + "\n")) << run.err;
  }

  if (!one_shot) return;
  // The bases no line names and no run-time error cut short end as without the fault.
  if (run.status == vf::kExitProblems && !report_lost) {
    std::set<const Base*> named;
    for (const std::string& line : lines_of(run.err)) named.insert(base_of_line(line));
    for (const Base& base : kBases)
      if (!named.count(&base)) {
        for (const char* file : {base.jhr, base.jdx})
          EXPECT_TRUE(run.after.at(path_in(base, file)) == fault_free.after.at(path_in(base, file)))
              << path_in(base, file) << ": a base no line names is not as the fault-free run left it";
      }
  }
  // Up to its report, a run-time error's run printed what the fault-free run printed.
  if (run.status != 0 && run.status != vf::kExitProblems) {
    const std::string printed =
        run.out.substr(0, run.out.size() - vf::format_report(uint16_t(run.status), step).size());
    EXPECT_TRUE(fault_free.out.starts_with(printed)) << "not the fault-free output cut short:\n"
                                                     << printed;
  }
}

// ---- the sweep ----------------------------------------------------------------------

struct ErrorClass {
  const char* name;
  int error;  // 0: the transfer comes back short
};
const ErrorClass kClasses[] = {
    {"ENOENT", ENOENT}, {"EACCES", EACCES}, {"EIO", EIO},       {"EROFS", EROFS},
    {"ENOMEDIUM", ENOMEDIUM}, {"EMFILE", EMFILE}, {"ENOSPC", ENOSPC}, {"EINTR", EINTR},
    {"EPIPE", EPIPE},   {"EBADF", EBADF},   {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM},
    {"ENOLCK", ENOLCK}, {"short", 0},
};
constexpr size_t kShort = 5;  // cuts a record, a header or a write of a deletion in the middle

// Whether Linux can give this call this error.
bool can_meet(const CallRecord& call, int error) {
  switch (call.kind) {
    case Call::OpenAt:
      return error == ENOENT || error == EACCES || error == EIO || error == ENOMEDIUM ||
             error == EMFILE || error == EINTR || error == ENOMEM || error == EROFS;
    case Call::Fstat: return error == EIO || error == ENOMEM;
    case Call::FstatAt: return error == ENOENT || error == EACCES || error == EIO;
    case Call::Read:
    case Call::PRead: return error == 0 || error == EIO || error == ENOMEDIUM || error == EINTR;
    case Call::Write:
      return error == 0 || error == EIO || error == ENOSPC || error == EINTR || error == EPIPE ||
             error == EBADF || error == EAGAIN;
    case Call::PWrite: return error == 0 || error == EIO || error == ENOSPC || error == EINTR;
    case Call::Close: return error == EIO || error == ENOSPC || error == EINTR;
    case Call::GetDents: return error == ENOENT || error == EIO;
    case Call::Statx: return error == ENOENT || error == EACCES || error == EIO || error == EINTR;
    case Call::OfdLock:  // a conflicting lock (either errno), a signal, no lock for this file system
      return error == EACCES || error == EAGAIN || error == EINTR || error == ENOLCK;
    default: return error == EIO || error == EINTR;
  }
}

// Errors that say "not now": for good, they would have the call made for ever.
bool transient(int error) { return error == EINTR || error == EAGAIN; }

// Whether the run must be the fault-free run: the call fails so anyway, or
// the fault is one the layer reads on from or makes the call again for.
bool no_effect(const CallRecord& call, int error, bool one_shot) {
  if (one_shot && error != 0 && call.error == error) return true;
  if (error == 0 || error == EINTR) return true;
  // A busy lock is tried again; a failed release is a release all the same.
  if (call.kind == Call::OfdLock && one_shot && (error == EACCES || error == EAGAIN)) return true;
  if (call.output && error == EAGAIN) return true;
  return false;
}

std::string describe(size_t k, const CallRecord& call, const char* error, bool one_shot) {
  return std::string(one_shot ? "" : "every call of its kind from ") + "call " +
         std::to_string(k) + " (" + vf::host::call_name(call.kind) + " '" + call.name +
         "' in the step at offset " + std::to_string(call.step.offset) + ") failing with " + error;
}

TEST(JamFaultSweep, EveryHostCallFailingInTurnKeepsEveryBaseWhole) {
  const Outcome fault_free = run_scenario([](vf::host::FaultHost&) {});
  const std::string expected =
      vftest::area_heading("ECHO\\FIDO7") + vftest::deletion(1, "John Smith") +
      vftest::deletion(6, "Sysop") + vftest::area_end() + vftest::area_total(2, "ECHO\\FIDO7") +
      vftest::area_heading("NET\\LOCAL") + vftest::line("Killed message # 100001 from: john smith") +
      vftest::area_end() + vftest::area_total(1, "NET\\LOCAL") + vftest::grand_total(3);
  ASSERT_EQ(fault_free.out, expected);
  ASSERT_EQ(fault_free.status, 0) << fault_free.err;
  ASSERT_EQ(fault_free.err, "");
  // Deleted whole, the reference way.
  for (const Base& base : kBases) {
    const JamImage expected_base = vftest::purged_reference(image_of(base), deletable(base));
    EXPECT_EQ(bytes_of(fault_free.after, path_in(base, base.jhr)), expected_base.jhr);
    EXPECT_EQ(bytes_of(fault_free.after, path_in(base, base.jdx)), expected_base.jdx);
  }
  std::set<DeletionState> seen;
  expect_invariants(fault_free, fault_free, 0, true, seen);
  ASSERT_GT(fault_free.calls.size(), 40u);

  std::map<std::string, int> runs;
  const std::vector<CallRecord>& calls = fault_free.calls;
  for (const bool one_shot : {true, false}) {
    for (size_t k = 1; k <= calls.size(); ++k) {
      const CallRecord& call = calls[k - 1];
      uint64_t nth = 0;
      for (size_t i = 0; i < k; ++i) nth += calls[i].kind == call.kind;
      for (const ErrorClass& error : kClasses) {
        if (!can_meet(call, error.error)) continue;
        if (!one_shot && transient(error.error)) continue;
        // A lock busy for good is another program holding it: the run gives
        // up after its 10 seconds (JamHostile.ALockHeldPastTheRetry).
        if (!one_shot && call.kind == Call::OfdLock && error.error == EACCES) continue;
        SCOPED_TRACE(describe(k, call, error.name, one_shot));
        const Outcome run = run_scenario([&](vf::host::FaultHost& fault) {
          if (one_shot && error.error) fault.fail_call(k, error.error);
          if (one_shot && !error.error) fault.short_call(k, kShort);
          if (!one_shot && error.error) fault.fail_from(call.kind, nth, error.error);
          if (!one_shot && !error.error) fault.short_from(call.kind, nth, kShort);
        });
        ++runs[std::string(one_shot ? "one-shot " : "persistent ") + error.name];
        if (run.calls.size() < k || run.calls[k - 1].kind != call.kind) {
          ADD_FAILURE() << "the run took another course before the fault";
          continue;
        }
        expect_invariants(run, fault_free, error.error, one_shot, seen);
        if (no_effect(call, error.error, one_shot)) {
          EXPECT_EQ(run.status, fault_free.status);
          EXPECT_EQ(run.out, fault_free.out);
          EXPECT_EQ(run.err, fault_free.err);
          EXPECT_EQ(differing(run.after, fault_free.after), "");
        }
      }
    }
  }
  // Faults between the writes of a deletion left each state the order allows.
  EXPECT_TRUE(seen.count(DeletionState::DeletedSet)) << "no run stopped after the DELETED bit";
  EXPECT_TRUE(seen.count(DeletionState::IndexEmptied)) << "no run stopped after the index record";
  int total = 0;
  std::string figures;
  for (const auto& [what, n] : runs) {
    total += n;
    figures += (figures.empty() ? "" : ", ") + what + " " + std::to_string(n);
  }
  std::printf("JAM fault sweep over the %zu host calls of one run: %d faulted runs (%s); %s\n",
              calls.size(), total, figures.c_str(),
              HasFailure() ? "SOME BROKE THE INVARIANTS" : "all held the invariants");
  RecordProperty("faulted_runs", total);
}

}  // namespace
