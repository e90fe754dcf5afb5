#include "console/session.h"

#include <sys/stat.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <optional>

#include "console/printer.h"
#include "console/sinks.h"
#include "console/terminal.h"
#include "runtime/diagnostics.h"
#include "runtime/host.h"
#include "runtime/signals.h"

namespace vf {
namespace {


// The console of the run: everything console_start sets up and console_end
// gives back.
struct Console {
  int in_fd = 0;
  int out_fd = 1;
  bool stdin_is_console = false;
  bool stdout_is_console = false;
  std::optional<FdSink> file_out{std::in_place, out_fd};  // standard output, in either mode
  std::optional<StringSink> capture_out;
  std::optional<Terminal> terminal;
  // Until console_start: redirected mode on standard output.
  std::optional<Printer> printer{std::in_place, *file_out};
  bool stop_handler_installed = false;
  struct sigaction previous_stop;
};

Console g_console;

// A fatal signal ends the run at once, without a report; the terminal gets
// its settings and its whole screen back first.
void end_on_signal(int signal_number) {
  console_restore_from_signal();
  _exit(128 + signal_number);
}

// The suspend key: the terminal gets its settings and its whole screen back,
// the run stops as it would without this handler, and once it is continued
// the settings of the run are made again (the next output takes the screen).
void stop_on_signal(int) {
  const int saved_errno = errno;
  terminal_give_back_for_stop();
  struct sigaction stop {}, ours;
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);  // stopped here until SIGCONT
  sigaction(SIGTSTP, &ours, nullptr);
  terminal_resume_after_stop();
  errno = saved_errno;
}

// In console mode the fatal signals end the run with the terminal given
// back, and the suspend key stops it. A signal that was ignored when the
// program started (nohup) stays ignored.
void install_signal_handlers() {
  fatal_signals_start(end_on_signal);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  add_fatal_signals(action.sa_mask);
  sigaddset(&action.sa_mask, SIGTSTP);
  action.sa_handler = stop_on_signal;
  sigaction(SIGTSTP, nullptr, &g_console.previous_stop);
  if (g_console.previous_stop.sa_handler != SIG_IGN) sigaction(SIGTSTP, &action, nullptr);
  g_console.stop_handler_installed = true;
}

void remove_signal_handlers() {
  fatal_signals_end();
  if (!g_console.stop_handler_installed) return;
  sigaction(SIGTSTP, &g_console.previous_stop, nullptr);
  g_console.stop_handler_installed = false;
}

void start_console_mode() {
  terminal_open_for_signals(g_console.out_fd);
  install_signal_handlers();
  const ConsoleGeometry geometry = probe_terminal(g_console.out_fd);
  g_console.terminal.emplace(g_console.file_out.emplace(g_console.out_fd), geometry,
                            g_console.out_fd);
  g_console.printer.emplace(*g_console.terminal, geometry);
  g_console.printer->flush();
}

// Redirected, a fatal signal ends the run as it would without a handler;
// the handlers are there only to let a deleting message finish first.
void start_redirected_mode(std::string* capture) {
  fatal_signals_start(end_by_default_action);
  ByteSink* sink;
  if (capture) {
    sink = &g_console.capture_out.emplace(*capture);
  } else {
    sink = &g_console.file_out.emplace(g_console.out_fd);
  }
  g_console.printer.emplace(*sink);
}

// tcflush(fd, TCIFLUSH) through the host seam: TCFLSH takes its selector as the argument itself.
void discard_typed_keys(int fd) {
  host::host().ioctl(fd, TCFLSH, reinterpret_cast<void*>(static_cast<uintptr_t>(TCIFLUSH)));
}

void pause_briefly() {
  timespec pause{0, 5 * 1000 * 1000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

// One key press: whatever bytes it sends arrive together and are read at once.
void wait_for_key(int fd) {
  RawInput raw(fd, 1, 0);
  if (!raw.active()) return;
  char key[32];
  while (host::host().read(fd, key, sizeof key) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool same_terminal(int a, int b) {
  if (!is_terminal(a) || !is_terminal(b)) return false;
  struct stat sa, sb;
  if (host::host().fstat(a, &sa) != 0 || host::host().fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_rdev == sb.st_rdev;
}

Printer& run_printer() { return *g_console.printer; }

void console_start(const ConsoleSetup& setup) {
  console_end();
  g_console.printer.reset();
  g_console.terminal.reset();
  g_console.in_fd = setup.in_fd;
  g_console.out_fd = setup.out_fd;
  diagnostics_start(setup.err_fd, setup.err_capture);
  g_console.stdin_is_console = is_terminal(setup.in_fd);
  g_console.stdout_is_console = !setup.capture && is_terminal(setup.out_fd);
  if (g_console.stdout_is_console)
    start_console_mode();
  else
    start_redirected_mode(setup.capture);
  if (setup.out_error && g_console.file_out) g_console.file_out->fail(setup.out_error);
  // On the screen itself, the designed report alone: the lines for standard
  // error would break into it. They are held until the terminal is given back.
  diagnostics_hold(g_console.stdout_is_console && !setup.err_capture &&
                      same_terminal(setup.out_fd, setup.err_fd));
}

void console_report(uint16_t number, Step step) {
  Printer& printer = run_printer();
  printer.flush();
  printer.direct(format_report(number, step));
}

void console_end_of_run_prompt() {
  if (!g_console.stdin_is_console || !g_console.stdout_is_console) return;
  Printer& printer = run_printer();
  printer.direct("\r\nHit any key to return to system");
  pause_briefly();
  discard_typed_keys(g_console.in_fd);
  wait_for_key(g_console.in_fd);
  printer.direct("\r\n");
}

void console_end() {
  if (g_console.printer) g_console.printer->flush();
  if (g_console.terminal) g_console.terminal->end();
  remove_signal_handlers();
  terminal_close_for_signals();
}

void console_restore_from_signal() { terminal_restore_from_signal(); }

}  // namespace vf
