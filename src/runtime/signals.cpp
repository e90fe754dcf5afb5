/*
 * Routes four signals to one handler, which either ends the run through g_end or, while a
 * FatalSignalsHeld object lives, leaves the number in g_pending for the last destructor to act on.
 */
#include "runtime/signals.h"

#include <signal.h>
#include <unistd.h>

namespace vf {
namespace {

constexpr int kFatalSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr int kCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

volatile sig_atomic_t g_held = 0;     // sections now held
volatile sig_atomic_t g_pending = 0;  // a fatal signal kept for their end, or 0
SignalEnd g_end = nullptr;            // set before the handlers are installed
bool g_installed = false;
struct sigaction g_previous[kCount];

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

void fatal_signals_start(SignalEnd end) {
  // Without this, a second start would save on_fatal_signal itself as the previous handler.
  fatal_signals_end();
  g_end = end;
  g_held = 0;
  g_pending = 0;
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  // Keeps a second fatal signal from interrupting g_end.
  for (int s : kFatalSignals) sigaddset(&action.sa_mask, s);
  sigaddset(&action.sa_mask, SIGTSTP);
  for (int i = 0; i < kCount; ++i) {
    sigaction(kFatalSignals[i], nullptr, &g_previous[i]);
    if (g_previous[i].sa_handler != SIG_IGN) sigaction(kFatalSignals[i], &action, nullptr);
  }
  g_installed = true;
}

void fatal_signals_end() {
  if (!g_installed) return;
  for (int i = 0; i < kCount; ++i) sigaction(kFatalSignals[i], &g_previous[i], nullptr);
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

}  // namespace vf
