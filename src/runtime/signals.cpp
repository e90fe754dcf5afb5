#include "runtime/signals.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace vf {
namespace {

// The signals that end a run: the keyboard's and kill's, and those that
// timers, supervisors and resource limits send. Not SIGPIPE (ignored: a
// failed write is dropped) and not the signals of a fault in the program.
constexpr int kFixedFatalSignals[] = {SIGINT,  SIGQUIT,  SIGTERM,   SIGHUP,  SIGALRM,
                                      SIGUSR1, SIGUSR2,  SIGXCPU,   SIGXFSZ, SIGVTALRM,
                                      SIGPROF, SIGIO,    SIGPWR,    SIGSTKFLT};
constexpr int kFixedCount = sizeof kFixedFatalSignals / sizeof kFixedFatalSignals[0];
constexpr int kMostFatalSignals = kFixedCount + 64;  // and the real-time ones

struct FatalSignals {
  int numbers[kMostFatalSignals];
  struct sigaction previous[kMostFatalSignals];
  int count = 0;
};

volatile sig_atomic_t g_held = 0;     // sections now held
volatile sig_atomic_t g_pending = 0;  // a fatal signal kept for their end, or 0
SignalEnd g_end = nullptr;            // set before the handlers are installed
bool g_installed = false;
FatalSignals g_fatal;

// The list, with SIGRTMIN to SIGRTMAX as the C library leaves them free.
void list_fatal_signals() {
  g_fatal.count = 0;
  for (int s : kFixedFatalSignals) g_fatal.numbers[g_fatal.count++] = s;
  for (int s = SIGRTMIN; s <= SIGRTMAX && g_fatal.count < kMostFatalSignals; ++s)
    g_fatal.numbers[g_fatal.count++] = s;
}

void on_fatal_signal(int signal_number) {
  if (g_held > 0) {
    // Only the latest is kept: SIGINT followed by SIGTERM ends the run as SIGTERM.
    g_pending = signal_number;
    return;
  }
  g_end(signal_number);
}

}  // namespace

void end_by_default_action(int signal_number) {
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  sigaction(signal_number, &by_default, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  // Inside the handler the signal is blocked, and raise would merely leave it pending.
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // the default action did not end the process
}

void add_fatal_signals(sigset_t& set) {
  if (g_fatal.count == 0) list_fatal_signals();
  for (int i = 0; i < g_fatal.count; ++i) sigaddset(&set, g_fatal.numbers[i]);
}

void fatal_signals_start(SignalEnd end) {
  fatal_signals_end();
  list_fatal_signals();
  g_end = end;
  g_held = 0;
  g_pending = 0;
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  add_fatal_signals(action.sa_mask);
  sigaddset(&action.sa_mask, SIGTSTP);
  for (int i = 0; i < g_fatal.count; ++i) {
    sigaction(g_fatal.numbers[i], nullptr, &g_fatal.previous[i]);
    if (g_fatal.previous[i].sa_handler != SIG_IGN) sigaction(g_fatal.numbers[i], &action, nullptr);
  }
  g_installed = true;
}

void fatal_signals_end() {
  if (!g_installed) return;
  for (int i = 0; i < g_fatal.count; ++i) sigaction(g_fatal.numbers[i], &g_fatal.previous[i], nullptr);
  g_installed = false;
  g_pending = 0;
}

FatalSignalsHeld::FatalSignalsHeld() { g_held = g_held + 1; }

FatalSignalsHeld::~FatalSignalsHeld() {
  g_held = g_held - 1;
  // Nested sections wait for the outermost: the count going from 2 to 1 does nothing, from 1 to 0
  // delivers the signal.
  if (g_held > 0 || g_pending == 0 || !g_installed) return;
  const int signal_number = g_pending;
  g_pending = 0;
  g_end(signal_number);
}

void StopSignalsHeld::hold() {
  if (holding_) return;
  sigset_t stops;
  sigemptyset(&stops);
  for (int s : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&stops, s);
  holding_ = sigprocmask(SIG_BLOCK, &stops, &saved_) == 0;
}

void StopSignalsHeld::release() {
  if (!holding_) return;
  holding_ = false;
  sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace vf
