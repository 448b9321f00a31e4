// reporow-table's interruption by signals.
#include "table/interrupt.h"

#include <signal.h>

#include <cstddef>
#include <iterator>

namespace reporow::table {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t receivedSignal = 0;

extern "C" void noteSignal(int number) {
  if (receivedSignal == 0) receivedSignal = number;
}

sigset_t signalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kSignals) sigaddset(&set, number);
  return set;
}

}  // namespace

InterruptSignals::InterruptSignals() {
  struct sigaction catcher {};
  catcher.sa_handler = noteSignal;
  sigemptyset(&catcher.sa_mask);
  // No SA_RESTART: a wait for input or the network returns early. After the
  // first, the signal's own action is back.
  catcher.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], nullptr, &previous_[i]);
    // A signal ignored by whoever started us (nohup, say) stays ignored.
    if (previous_[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &catcher, nullptr);
  }
}

InterruptSignals::~InterruptSignals() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
}

int InterruptSignals::received() { return receivedSignal; }

SignalsHeldBack::SignalsHeldBack() {
  sigset_t set = signalSet();
  ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalsHeldBack::~SignalsHeldBack() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace reporow::table
