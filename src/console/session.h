// The console side of a run: start-up, the run-time error report, the end.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/runerror.h"

namespace vf {

// Where the run's output goes. The program uses file descriptors 0 and 1; an
// in-process test can capture redirected-mode output into a string instead.
struct ConsoleSetup {
  int in_fd = 0;
  int out_fd = 1;
  std::string* capture = nullptr;  // when set: redirected mode, bytes appended here
  int err_fd = 2;                       // diagnostics (runtime/diagnostics.h)
  std::string* err_capture = nullptr;   // when set: diagnostics appended here
  int out_error = 0;  // nonzero: standard output cannot take the report from the start (errno)
};

// Fixes the output mode, the line width and (console mode) the cursor, and
// records whether standard input and standard output are the console. Every
// call starts a fresh run. In console mode SIGINT, SIGQUIT, SIGTERM and SIGHUP
// (unless ignored when the run starts) end the run at once, without a
// report: the terminal is given back and the exit status is 128 + the signal
// number. SIGTSTP gives the terminal back while the run is stopped; the
// output after it is continued takes it again, below what was written
// meanwhile.
void console_start(const ConsoleSetup& setup);

// The run-time error report, written as bytes straight to standard output
// (after whatever the print lists rendered before it).
void console_report(uint16_t number, Step step);

// After a report, once the files are closed: when standard input and standard
// output are both the console, CR LF, "Hit any key to return to system", a
// short pause, typed-ahead keys discarded, one key read without echo, CR LF.
void console_end_of_run_prompt();

// Restores whatever console_start changed on the terminal. Safe to call twice.
void console_end();

// Whether two descriptors are the same terminal device.
bool same_terminal(int a, int b);

// For a handler of a fatal signal: the terminal settings and the whole
// screen as a scrolling area back, the cursor where the output left it.
// Async-signal-safe; does nothing in redirected mode.
void console_restore_from_signal();

}  // namespace vf
