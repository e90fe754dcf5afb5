// The fatal signals of a run (SIGINT, SIGQUIT, SIGTERM, SIGHUP, and those
// timers, supervisors and limits send: SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
// SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN to
// SIGRTMAX), and the work they must not cut in half.
//
// A message set aside under its private name must be unlinked or put back
// before the run ends, or it is left behind under a name no search lists.
// Blocking signals around that work would cost two system calls for every
// message deleted; instead the run's handlers look at a counter: while a
// section is held, a fatal signal is kept, and it takes effect as the
// section ends.
#pragma once

#include <signal.h>

namespace vf {

// How a fatal signal ends the run; called from the signal handler, so it
// must be async-signal-safe and must not return.
using SignalEnd = void (*)(int signal_number);

// Ends the run as if no handler had been installed: the signal's default
// action, so the process dies of that signal.
[[noreturn]] void end_by_default_action(int signal_number);

// Installs the handlers of the fatal signals for a run, ending it through
// `end`. A signal that was ignored when the program started (nohup) stays
// ignored. Safe to call again: the handlers of the earlier call go first.
void fatal_signals_start(SignalEnd end);

// Adds the fatal signals to `set` (a handler's mask).
void add_fatal_signals(sigset_t& set);

// Puts back the handlers there were before fatal_signals_start.
void fatal_signals_end();

// For the lifetime of the object, a fatal signal waits.
class FatalSignalsHeld {
 public:
  FatalSignalsHeld();
  ~FatalSignalsHeld();
  FatalSignalsHeld(const FatalSignalsHeld&) = delete;
  FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;
};

// While held, the stop signals (SIGTSTP, SIGTTIN, SIGTTOU) wait, so that no
// Ctrl-Z stops the run with a lock other programs wait on; they take effect
// when the mask saved by hold() is set again (SIG_SETMASK), so a stop that
// was blocked before stays blocked. Two calls for a whole hold of a lock.
class StopSignalsHeld {
 public:
  StopSignalsHeld() = default;
  ~StopSignalsHeld() { release(); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

  void hold();
  void release();

 private:
  sigset_t saved_{};
  bool holding_ = false;
};

}  // namespace vf
