// reporow-table's interruption: SIGINT, SIGTERM and SIGHUP stop the run at
// its next round instead of ending the process where it stands, so that the
// rows already settled are written and no file is left half-written.
#pragma once

#include <signal.h>

namespace reporow::table {

// Catches the three signals for as long as it lives, except any that the
// process was started with ignored. A second one of them acts as if never
// caught (the process ends at once), for a run that cannot stop by itself.
class InterruptSignals {
 public:
  InterruptSignals();
  ~InterruptSignals();
  InterruptSignals(const InterruptSignals&) = delete;
  InterruptSignals& operator=(const InterruptSignals&) = delete;

  // The signal received, or 0 for none yet.
  static int received();

 private:
  struct sigaction previous_[3]{};
};

// Holds the three signals back for as long as it lives (they arrive once it
// ends), around work that must not be cut in two: a file replaced.
class SignalsHeldBack {
 public:
  SignalsHeldBack();
  ~SignalsHeldBack();
  SignalsHeldBack(const SignalsHeldBack&) = delete;
  SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace reporow::table
