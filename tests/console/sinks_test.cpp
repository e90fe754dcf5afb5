// Standard output through the host seam: what a write that comes back short,
// interrupted or blocked does, and what a real failure does.
#include "console/sinks.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "runtime/diagnostics.h"
#include "support/fault_host.h"

namespace {

using vf::host::Call;
using vf::host::FaultHost;

const std::string kFirst = "Killed message # 1     from: John Smith\r\n";
const std::string kSecond = "Killed message # 2     from: John Smith\r\n";
const std::string kAll = kFirst + kSecond + kSecond;  // what the three writes below hand over

// Each case arms one or two faults by call number, counted from 1 in a fresh FaultHost, and states
// what three writes to the sink must then leave behind.
struct Case {
  const char* what;
  std::function<void(FaultHost&)> arm;
  std::string out;    // what reaches the output
  const char* error;  // the failure told on standard error, or nullptr
  // Calls made, the failed and short ones included: three lines with one interrupted write make 4.
  uint64_t writes;
  uint64_t polls;
};

TEST(StandardOutput, CompletesWaitsOrGivesUpOnce) {
  const Case cases[] = {
      {"short write completed", [](FaultHost& f) { f.short_call(Call::Write, 1, 3); },
       kAll, nullptr, 4, 0},
      {"interrupted write made again", [](FaultHost& f) { f.fail_call(Call::Write, 1, EINTR); },
       kAll, nullptr, 4, 0},
      {"write that would block waits", [](FaultHost& f) { f.fail_call(Call::Write, 1, EAGAIN); },
       kAll, nullptr, 4, 1},
      {"interrupted wait made again",
       [](FaultHost& f) {
         // Write 1 delivers the first line, write 2 would block, poll 1 is interrupted and poll 2
         // succeeds; writes 3 and 4 then carry the other two lines. That gives 4 writes and 2
         // polls.
         f.fail_call(Call::Write, 2, EAGAIN);
         f.fail_call(Call::Poll, 1, EINTR);
       },
       kAll, nullptr, 4, 2},
      {"full disk", [](FaultHost& f) { f.fail_call(Call::Write, 1, ENOSPC); }, "",
       "No space left on device", 1, 0},
      {"reader gone", [](FaultHost& f) { f.fail_call(Call::Write, 2, EPIPE); }, kFirst,
       "Broken pipe", 2, 0},
      {"device error", [](FaultHost& f) { f.fail_call(Call::Write, 1, EIO); }, "",
       "Input/output error", 1, 0},
      {"descriptor gone", [](FaultHost& f) { f.fail_call(Call::Write, 1, EBADF); }, "",
       "Bad file descriptor", 1, 0},
      {"short write, then a failure",
       [](FaultHost& f) {
         // The first call takes 3 bytes, so "Kil" is already out when the call for the rest of the
         // line fails.
         f.short_call(Call::Write, 1, 3);
         f.fail_call(Call::Write, 2, EIO);
       },
       kFirst.substr(0, 3), "Input/output error", 2, 0},
      {"failed wait",
       [](FaultHost& f) {
         // The wait itself fails, so the write is not made again and the error told is the one
         // from poll, not EAGAIN.
         f.fail_call(Call::Write, 1, EAGAIN);
         f.fail_call(Call::Poll, 1, ENOMEM);
       },
       "", "Cannot allocate memory", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    std::string err;
    vf::diagnostics_start(2, &err);
    FaultHost fault;
    c.arm(fault);
    {
      // The sink is declared after the installed host and so is destroyed before it; anything it
      // does on the way out still meets the armed faults.
      vf::host::ScopedHost installed(fault);
      vf::FdSink sink(pipe_fds[1]);
      sink.write(kFirst);
      sink.write(kSecond);
      sink.write(kSecond);  // after a failure not even tried
      EXPECT_EQ(sink.failed(), c.error != nullptr);
    }
    // The read loop below ends at end of file, which comes once the write end is closed. Nobody
    // has to read earlier, because the 123 bytes of the three lines fit in the pipe.
    close(pipe_fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
    close(pipe_fds[0]);

    EXPECT_EQ(out, c.out);
    EXPECT_EQ(fault.calls(Call::Write), c.writes);
    EXPECT_EQ(fault.calls(Call::Poll), c.polls);
    if (c.error) {
      // Comparing the whole text also proves that the failure is told once, though two more writes
      // may follow it.
      EXPECT_EQ(err, std::string("vornafel: standard output: ") + c.error +
                         "; the report is incomplete\n");
    } else {
      EXPECT_EQ(err, "");
    }
    EXPECT_EQ(vf::run_had_problems(), c.error != nullptr);
  }
  // The string that captured messages was local to the loop, so diagnostics are started again
  // without it.
  vf::diagnostics_start(2);
}

// The bytes that give a terminal back are tried even when the report could
// not be written, and they tell nothing more.
TEST(StandardOutput, TerminalGivenBackAfterAFailure) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::string err;
  vf::diagnostics_start(2, &err);
  FaultHost fault;
  // Just the first call is armed: the first line fails, the second is dropped without a call, and
  // write_anyway makes call 2, which goes through.
  fault.fail_call(Call::Write, 1, EIO);
  {
    vf::host::ScopedHost installed(fault);
    vf::FdSink sink(pipe_fds[1]);
    sink.write(kFirst);
    sink.write(kSecond);
    sink.write_anyway("\x1b[r\x1b[5;1H");
  }
  close(pipe_fds[1]);
  char buf[64];
  const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
  close(pipe_fds[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "\x1b[r\x1b[5;1H");
  EXPECT_EQ(err, "vornafel: standard output: Input/output error; the report is incomplete\n");
  vf::diagnostics_start(2);
}

}  // namespace
