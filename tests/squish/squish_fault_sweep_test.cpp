// Every host call of a whole run over two Squish bases made to fail in turn,
// with every error that call can meet, once (one-shot) and from then on
// (persistent). After each faulted run both bases are read as a reader that
// takes no lock reads them (squish_image.h): the library's open checks pass,
// every unlisted message is readable with its own UMSGID by number and in
// order, the free chain is whole, uid and every header byte a deletion does
// not change are as they were, no byte of a frame's message changed, no file
// appeared, went or was renamed and .sql is untouched; another process gets
// the lock; no handle or descriptor is left; every message reported is gone
// and every one gone is reported unless the report was lost; the status is 0
// only for the fault-free result, 3 with its lines, or a run-time error with
// its report.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "dosfile/dos.h"
#include "purge/area_files.h"
#include "runtime/diagnostics.h"
#include "runtime/host.h"
#include "runtime/runerror.h"
#include "squish_image.h"
#include "support/expected_lines.h"
#include "support/fault_host.h"
#include "support/forwarding_host.h"
#include "support/harness.h"
#include "support/inprocess_run.h"
#include "support/lock_holder.h"

namespace {

using vf::Step;
using vf::host::Call;
using Tree = std::map<std::string, std::string>;

// ECHO\FIDO7 names echo/Fido7.sqd in another case; net\local.sqd is named
// with its extension and has a free chain already, blank records and a .sql.
constexpr const char* kConfiguration =
    "SQUISH:ECHO\\FIDO7\r\nsquish:net\\local.sqd\r\nNAME:John Smith\r\nNAME:Sysop\r\n";

// One Squish base of the fixture, with what the checks must know about it. `listed` is kept by
// hand beside the senders in `layout`: it holds the UMSGIDs whose sender a NAME line matches, so a
// new message or name needs both brought into step.
struct Base {
  const char* dir;
  const char* name;  // the files' base name in `dir`
  // As the run prints it: in capitals and without the extension, so net\local.sqd in the
  // configuration becomes NET\LOCAL here.
  const char* heading;
  sqtest::Layout layout;
  std::set<uint32_t> listed;
};

// Builds the same two bases afresh at each call. The checks call it again and rewrite the images
// from it rather than keeping the originals, so its result must not vary between calls.
std::vector<Base> bases() {
  std::vector<Base> out;
  {
    // 1 is John Smith as configured; 4 is "sysop", which must match NAME:Sysop in spite of its
    // case.
    Base b{"echo", "Fido7", "ECHO\\FIDO7", {}, {1, 4}};
    b.layout.add("John Smith", 1);
    b.layout.add("Jane Doe", 2);
    b.layout.add("Somebody", 3);
    b.layout.add("sysop", 4);
    // The mark lies between the two deletions, 1 below it and 4 above it.
    b.layout.high_water = 3;
    out.push_back(b);
  }
  {
    Base b{"net", "local", "NET\\LOCAL", {}, {20, 22}};
    b.layout.add("Jane Doe", 19);
    b.layout.add_free(300);
    b.layout.add("JOHN SMITH", 20);
    b.layout.add("Other", 21);
    b.layout.add("Sysop", 22);
    b.layout.blanks = 2;
    b.layout.uid = 500;
    out.push_back(b);
  }
  return out;
}

// The path is relative to the run's root, which makes it both a file name once the root is put
// before it and a key into a Tree.
std::string path_of(const Base& b, const char* ext) { return std::string(b.dir) + "/" + b.name + ext; }

// Lays down identical bytes for each scenario, which is what lets call number k of the fault-free
// run stand for the same call in a faulted one.
void build(const std::string& root) {
  vftest::write_file(root + "/VORNAFEL.CFG", kConfiguration);
  for (const Base& b : bases()) {
    vftest::make_dir(root + "/" + b.dir);
    const sqtest::Image im = sqtest::write(b.layout);
    vftest::write_file(root + "/" + path_of(b, ".sqd"), im.sqd);
    vftest::write_file(root + "/" + path_of(b, ".sqi"), im.sqi);
    vftest::write_file(root + "/" + path_of(b, ".sql"), std::string(8, 'l'));
  }
}

// ---- watching the run's host calls

struct CallRecord {
  Call kind;
  Step step;
  // Set by Recorder::write when the call went to the run's output descriptor.
  bool output = false;
  // errno of a call that returned a negative result; a short transfer leaves it 0.
  int error = 0;
};

// Stands outside the fault host and so records what the run itself gets back, injected failures
// included. The record of call k is `calls[k - 1]`.
class Recorder final : public vf::host::ForwardingHost {
 public:
  Recorder(vf::host::Host& inner, std::string& output, int out_fd)
      : ForwardingHost(inner), output_(output), out_fd_(out_fd) {}

  std::vector<CallRecord> calls;

  // Forwarding goes through pass(), which appends this call's record, so the index is taken
  // beforehand. What is kept is the part the host accepted, not what was asked for: when 5 of 20
  // bytes go out and the other 15 follow, the text is whole and nothing is doubled; a failed write
  // adds nothing.
  ssize_t write(int fd, const void* buffer, size_t count) override {
    const size_t index = calls.size();
    const ssize_t done = ForwardingHost::write(fd, buffer, count);
    calls[index].output = fd == out_fd_;
    if (fd == out_fd_ && done > 0) output_.append(static_cast<const char*>(buffer), done);
    return done;
  }

 private:
  // The record goes in before the call is made, which keeps the list in call order, and is reached
  // by index because growth of the vector would leave a reference dangling. errno is read at once,
  // before anything else can change it.
  ssize_t pass(const Passing& call, Make make) override {
    calls.push_back({call.kind, vf::current_step()});
    const size_t index = calls.size() - 1;
    const ssize_t result = make();
    if (result < 0) calls[index].error = errno;
    return result;
  }

  std::string& output_;
  int out_fd_;
};

// What one run left behind, copied out so that it can be checked after the temporary directory is
// gone. A status still at -1 passes neither as success nor as a report.
struct Outcome {
  std::string out, err;
  int status = -1;
  Tree before, after;
  std::map<std::string, ino_t> inodes_before, inodes_after;
  std::vector<CallRecord> calls;
  bool lock_free = false;
  int handles_left = 0;
  int descriptors_left = 0;
};

// Inode numbers betray a file replaced by another of the same name and content, which comparing
// trees cannot show. A path that lstat cannot read is left out, and the maps then differ.
std::map<std::string, ino_t> inodes_of(const std::string& root, const Tree& tree) {
  std::map<std::string, ino_t> inodes;
  struct stat st;
  for (const auto& [path, content] : tree)
    if (lstat((root + "/" + path).c_str(), &st) == 0) inodes[path] = st.st_ino;
  return inodes;
}

// Runs the program once in a fresh directory, with `arm` setting the fault beforehand. The order
// matters: the trees are read outside the scope of the faulting host, and handles and descriptors
// are counted as soon as the run ends.
template <class Arm>
Outcome run_scenario(Arm arm) {
  vftest::TempDir dir;
  build(dir.path());
  Outcome o;
  o.before = vftest::tree(dir.path());
  o.inodes_before = inodes_of(dir.path(), o.before);
  // The run's text is thrown away by the system; `o.out` is gathered by the recorder from the
  // writes that succeeded.
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  vf::host::FaultHost fault;
  Recorder recorder(fault, o.out, null_fd);
  arm(fault);
  // Counted with null_fd already open, and again before it is closed, so that it cancels out of
  // the difference.
  const int descriptors = vftest::open_descriptors();
  {
    // The recorder and the fault behind it are in force for this block alone; a persistent fault
    // must not reach the checks below.
    vf::host::ScopedHost scoped(recorder);
    o.status = vftest::run_on_descriptors(dir.path(), null_fd, null_fd, o.err);
  }
  o.handles_left = vf::dos::open_handle_count();
  o.descriptors_left = vftest::open_descriptors() - descriptors;
  close(null_fd);
  std::vector<std::string> data_files;
  for (const Base& b : bases()) data_files.push_back(dir / path_of(b, ".sqd"));
  o.lock_free = vftest::another_process_gets_lock(data_files);
  o.after = vftest::tree(dir.path());
  o.inodes_after = inodes_of(dir.path(), o.after);
  o.calls = std::move(recorder.calls);
  return o;
}

// ---- the checks

std::string bytes_of(const Tree& tree, const std::string& path) {
  // A tree entry ends in a "<mode " note after the content. The search runs from the end, so the
  // same text inside a file's content does no harm. An absent path gives the same empty string as
  // an empty file.
  auto it = tree.find(path);
  if (it == tree.end()) return "";
  return it->second.substr(0, it->second.rfind("<mode "));
}

// Takes the numbers from the printed deletion lines. A number printed twice counts once.
std::set<uint64_t> reported_numbers(const std::string& out) {
  std::set<uint64_t> numbers;
  const std::regex killed("Killed message # (\\d+) +from: ");
  for (std::sregex_iterator it(out.begin(), out.end(), killed), end; it != end; ++it)
    numbers.insert(std::stoull((*it)[1].str()));
  return numbers;
}

// The tail of a standard error line, newline included; where lines have been split, the newline is
// taken off before comparing.
const std::string kReportLost = "; the report is incomplete\n";

// The status gives the error number but not the step, so the report is formatted for each known
// step until one matches the end of the output. `step` is written only when the result is true.
bool ends_with_report(const Outcome& run, Step& step) {
  if (run.status <= 0 || run.status == vf::kExitProblems) return false;
  for (const Step& s : vf::every_step())
    if (run.out.ends_with(vf::format_report(static_cast<uint16_t>(run.status), s))) {
      step = s;
      return true;
    }
  return false;
}

// Splits without the newlines: "a\nb" and "a\nb\n" both give a and b, and empty text gives no line
// at all.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

bool names_a_base(const std::string& line) {
  for (const Base& b : bases())
    if (line.starts_with(std::string("vornafel: Squish base ") + b.heading + ": ")) return true;
  return false;
}

// The bytes a deletion may change: the header's counts and chain ends, and
// in each frame header its links, lengths of use and type.
std::string unchangeable(const std::string& sqd, const std::vector<uint32_t>& offsets) {
  // Masks keep the length, so the remaining bytes stay at their offsets. In a frame header, bytes
  // 0 to 3 and 12 to 15 are still compared. replace() throws when an offset lies past the end, so
  // the size must be checked before calling this.
  std::string kept = sqd;
  for (size_t i : {4, 8, 16, 104, 108, 112, 116}) kept.replace(i, 4, "----");
  for (uint32_t at : offsets) {
    kept.replace(at + 4, 8, "--------");
    kept.replace(at + 16, 10, "----------");
  }
  return kept;
}

// Holds one run against its own starting state and against the fault-free run. `error` is the
// injected errno, 0 for a short transfer or no fault. A failed ASSERT leaves this function only,
// and the sweep goes on with the next fault.
void expect_invariants(const Outcome& run, const Outcome& fault_free, int error, bool one_shot) {
  EXPECT_EQ(run.handles_left, 0) << "handles left open";
  EXPECT_EQ(run.descriptors_left, 0) << "host descriptors left open";
  EXPECT_TRUE(run.lock_free) << "a base's lock is still held";
  std::vector<std::string> names_before, names_after;
  for (const auto& [path, content] : run.before) names_before.push_back(path);
  for (const auto& [path, content] : run.after) names_after.push_back(path);
  // Must stop here on a difference: the lookups with at() below throw for a missing path.
  ASSERT_EQ(names_after, names_before) << "files appeared, went or were renamed";
  EXPECT_TRUE(run.inodes_after == run.inodes_before) << "a file was put in another's place";

  // Shared by both bases, which works because their UMSGIDs do not overlap: 1 to 4 in one, 19 to
  // 22 in the other.
  std::set<uint64_t> gone;
  for (const Base& b : bases()) {
    SCOPED_TRACE(b.heading);
    for (const char* ext : {".sql"})
      EXPECT_TRUE(run.after.at(path_of(b, ext)) == run.before.at(path_of(b, ext)));
    EXPECT_TRUE(run.after.at("VORNAFEL.CFG") == run.before.at("VORNAFEL.CFG"));
    const sqtest::Image im = sqtest::write(b.layout);
    const std::string sqd = bytes_of(run.after, path_of(b, ".sqd"));
    const std::string sqi = bytes_of(run.after, path_of(b, ".sqi"));
    EXPECT_EQ(sqd.size(), im.sqd.size());
    EXPECT_EQ(sqi.size(), im.sqi.size());
    // The frame offsets come from the original image and may lie outside a file of another size.
    if (sqd.size() != im.sqd.size()) continue;
    EXPECT_TRUE(unchangeable(sqd, im.offsets) == unchangeable(im.sqd, im.offsets))
        << "a byte no deletion changes has changed";
    const sqtest::Reading r = sqtest::read_base(sqd, sqi);
    EXPECT_EQ(r.problems, "");
    EXPECT_EQ(r.uid, sqtest::get32(im.sqd, 20));
    for (const sqtest::Record& rec : b.layout.index) {
      // A listed message may be in either state, since a run stopped early has deleted some and
      // not others. Its absence from the index is what counts as gone.
      if (b.listed.count(rec.umsgid)) {
        if (!r.indexed.count(rec.umsgid)) gone.insert(rec.umsgid);
        continue;
      }
      EXPECT_TRUE(r.indexed.count(rec.umsgid)) << rec.umsgid << " not readable by number";
      EXPECT_TRUE(r.chained.count(rec.umsgid)) << rec.umsgid << " not readable in order";
    }
  }

  // The two directions differ in strictness. A number reported but still present is wrong in any
  // run; with 1 and 4 gone and only 1 reported, 4 is excused if standard error says that the
  // report is incomplete.
  const std::set<uint64_t> reported = reported_numbers(run.out);
  for (uint64_t n : reported) EXPECT_TRUE(gone.count(n)) << n << " reported, not deleted";
  const bool report_lost = run.err.find(kReportLost) != std::string::npos;
  if (!report_lost) {
    for (uint64_t n : gone) EXPECT_TRUE(reported.count(n)) << n << " deleted, not reported";
  }

  Step step = Step::Start;
  if (run.status == 0) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, fault_free.out);
    // Whole tree entries are compared here, so the file mode has to agree as well as the bytes.
    for (const Base& b : bases())
      for (const char* ext : {".sqd", ".sqi"})
        EXPECT_TRUE(run.after.at(path_of(b, ext)) == fault_free.after.at(path_of(b, ext)));
  } else if (run.status == vf::kExitProblems) {
    // Without this an empty standard error would pass, as the loop below would have nothing to
    // check.
    ASSERT_FALSE(run.err.empty()) << "status 3 without a line on standard error";
    for (const std::string& line : lines_of(run.err)) {
      EXPECT_TRUE(line.starts_with("vornafel: ")) << line;
      EXPECT_TRUE(line.ends_with(std::strerror(error)) || names_a_base(line) ||
                  line.ends_with(kReportLost.substr(0, kReportLost.size() - 1)))
          << "a line that names neither a base nor the error: " << line;
    }
  } else {
    // Also finds the step, which the prefix check below needs to work out the report's length.
    ASSERT_TRUE(ends_with_report(run, step)) << "status " << run.status << " without its report:\n"
                                             << run.out;
    EXPECT_TRUE(run.err.ends_with(std::string(": ") + std::strerror(error) + "\n")) << run.err;
  }
  // With the report cut off the end, what was printed before it must be a beginning of the
  // fault-free output: no line altered, left out or added ahead of the stop.
  if (one_shot && run.status != 0 && run.status != vf::kExitProblems) {
    const std::string printed =
        run.out.substr(0, run.out.size() - vf::format_report(uint16_t(run.status), step).size());
    EXPECT_TRUE(fault_free.out.starts_with(printed)) << "not the fault-free output cut short";
  }
}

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
constexpr size_t kShort = 5;  // cuts a record, a frame header or a link in the middle

// Limits the sweep to pairs of call and error worth running. 0, the short transfer, is accepted
// for the reads and writes alone, as other calls have no length to cut.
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
    case Call::OfdLock: return error == EACCES || error == EAGAIN || error == EINTR || error == ENOLCK;
    default: return error == EIO || error == EINTR;
  }
}

// Errors that call for another try. They are swept as one-shot faults only, because a retry that
// meets them for ever need not end.
bool transient(int error) { return error == EINTR || error == EAGAIN; }

// Tells which faults the run must absorb completely, with status, output and standard error equal
// to the fault-free run's. `call` is the record from the fault-free run.
bool no_effect(const CallRecord& call, int error, bool one_shot) {
  // The fault-free run met this very error at this call, for instance ENOENT when looking for a
  // file that is not there, so injecting it once changes nothing.
  if (one_shot && error != 0 && call.error == error) return true;
  // A short transfer must be carried on from where it stopped, even when later ones are cut too,
  // and an interrupted call made again.
  if (error == 0 || error == EINTR) return true;
  // Both codes mean that another holder has the lock; refused once, it must be asked for again.
  if (call.kind == Call::OfdLock && one_shot && (error == EACCES || error == EAGAIN)) return true;
  if (call.output && error == EAGAIN) return true;
  return false;
}

// The fault-free run is pinned down first, against expected text and images, because it supplies
// both the list of calls to fail and the result that the faulted runs are compared with.
TEST(SquishFaultSweep, EveryHostCallFailingInTurnKeepsEveryBaseWhole) {
  const Outcome fault_free = run_scenario([](vf::host::FaultHost&) {});
  ASSERT_EQ(fault_free.out, vftest::area_heading("ECHO\\FIDO7") +
                                vftest::deletion(1, "John Smith") + vftest::deletion(4, "sysop") +
                                vftest::area_end() + vftest::area_total(2, "ECHO\\FIDO7") +
                                vftest::area_heading("NET\\LOCAL") +
                                vftest::deletion(20, "JOHN SMITH") + vftest::deletion(22, "Sysop") +
                                vftest::area_end() + vftest::area_total(2, "NET\\LOCAL") +
                                vftest::grand_total(4));
  ASSERT_EQ(fault_free.status, 0) << fault_free.err;
  for (const Base& b : bases()) {
    const sqtest::Image im = sqtest::write(b.layout);
    const sqtest::Image expected = sqtest::after_deleting(b.layout, im, b.listed);
    EXPECT_TRUE(bytes_of(fault_free.after, path_of(b, ".sqd")) == expected.sqd) << b.heading;
    EXPECT_TRUE(bytes_of(fault_free.after, path_of(b, ".sqi")) == expected.sqi) << b.heading;
  }
  expect_invariants(fault_free, fault_free, 0, true);

  std::map<std::string, int> runs;
  int part_way = 0;  // runs that stopped with some of a hold's writes made
  const std::vector<CallRecord>& calls = fault_free.calls;
  for (const bool one_shot : {true, false}) {
    // k counts from 1, as fail_call and short_call are given it.
    for (size_t k = 1; k <= calls.size(); ++k) {
      const CallRecord& call = calls[k - 1];
      // The place of call k among those of its own kind, itself included, which is how persistent
      // faults are addressed: in OpenAt, Read, OpenAt the third call has nth 2.
      uint64_t nth = 0;
      for (size_t i = 0; i < k; ++i) nth += calls[i].kind == call.kind;
      for (const ErrorClass& error : kClasses) {
        if (!can_meet(call, error.error)) continue;
        if (!one_shot && transient(error.error)) continue;
        // EACCES is the other answer for a lock held elsewhere, so for ever it is like a lasting
        // EAGAIN. transient() cannot cover it, as for an open it is a real refusal that must be
        // swept.
        if (!one_shot && call.kind == Call::OfdLock && error.error == EACCES) continue;
        SCOPED_TRACE(std::string(one_shot ? "" : "every call of its kind from ") + "call " +
                     std::to_string(k) + " (" + vf::host::call_name(call.kind) + " in the step at offset " +
                     std::to_string(call.step.offset) + ") failing with " + error.name);
        // Exactly one of the four conditions holds, so each run carries a single fault.
        const Outcome run = run_scenario([&](vf::host::FaultHost& fault) {
          if (one_shot && error.error) fault.fail_call(k, error.error);
          if (one_shot && !error.error) fault.short_call(k, kShort);
          if (!one_shot && error.error) fault.fail_from(call.kind, nth, error.error);
          if (!one_shot && !error.error) fault.short_from(call.kind, nth, kShort);
        });
        ++runs[std::string(one_shot ? "one-shot " : "persistent ") + error.name];
        // If the run has fewer calls, or another kind at this place, the fault did not hit the
        // call named in the trace and the checks would judge something else.
        if (run.calls.size() < k || run.calls[k - 1].kind != call.kind) {
          ADD_FAILURE() << "the run took another course before the fault";
          continue;
        }
        expect_invariants(run, fault_free, error.error, one_shot);
        // Short and interrupted writes are left out because the run is expected to finish them. A
        // base counts when its .sqd matches neither its original image nor the fault-free result,
        // which means some of its writes were made and others were not.
        if (call.kind == Call::PWrite && error.error != 0 && error.error != EINTR) {
          for (const Base& b : bases()) {
            const std::string sqd = bytes_of(run.after, path_of(b, ".sqd"));
            if (sqd != sqtest::write(b.layout).sqd &&
                sqd != bytes_of(fault_free.after, path_of(b, ".sqd")))
              ++part_way;
          }
        }
        if (no_effect(call, error.error, one_shot)) {
          EXPECT_EQ(run.status, fault_free.status);
          EXPECT_EQ(run.out, fault_free.out);
          EXPECT_EQ(run.err, fault_free.err);
        }
      }
    }
  }
  // Guards the sweep against proving too little: if faults always fell before the first write or
  // after the last, the invariants would hold without the half-written states ever being tried.
  EXPECT_GT(part_way, 3) << "too few runs stopped between the writes of a hold";
  int total = 0;
  std::string figures;
  // The map is sorted by key, so the one-shot figures come before the persistent ones.
  for (const auto& [what, n] : runs) {
    total += n;
    figures += (figures.empty() ? "" : ", ") + what + " " + std::to_string(n);
  }
  std::printf("Squish fault sweep over the %zu host calls of one run: %d faulted runs (%s), %d "
              "stopped part-way through a hold's writes; %s\n",
              calls.size(), total, figures.c_str(), part_way,
              HasFailure() ? "SOME BROKE THE INVARIANTS" : "all held the invariants");
  RecordProperty("faulted_runs", total);
}

}  // namespace
