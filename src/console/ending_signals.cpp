#include "console/ending_signals.h"

#include <pthread.h>
#include <unistd.h>

namespace stackrun {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

/// True when |sig| would end the process: neither ignored nor given a handler.
bool HasDefaultAction(int sig) {
  struct sigaction action = {};
  return sigaction(sig, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) &&
         action.sa_handler == SIG_DFL;
}

/// Ends the process by |sig| from a thread in which it was blocked.
[[noreturn]] void EndBy(int sig) {
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached: the default action of |sig| ends the process
}

}  // namespace

EndingSignals::EndingSignals(std::function<void()> beforeEnd) : beforeEnd_(std::move(beforeEnd)) {
  sigemptyset(&taken_);
  pthread_sigmask(SIG_SETMASK, nullptr, &oldMask_);
  for (int sig : kEndingSignals) {
    if (!HasDefaultAction(sig) || sigismember(&oldMask_, sig)) continue;
    sigaddset(&taken_, sig);
    wakeSignal_ = sig;
  }
  if (wakeSignal_ == 0) return;
  // Blocked before the thread starts, so that it inherits the mask and no signal slips past.
  pthread_sigmask(SIG_BLOCK, &taken_, nullptr);
  try {
    waiter_ = std::thread([this] { Wait(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    throw;
  }
}

EndingSignals::~EndingSignals() {
  if (!waiter_.joinable()) return;
  closing_ = true;
  pthread_kill(waiter_.native_handle(), wakeSignal_);
  waiter_.join();
  pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

// The wake-up from the destructor is the only signal this process sends itself before it ends;
// any other, even of the same number, comes from outside and ends the process. (The sender's
// pid tells them apart: glibc reports a signal sent to one thread as SI_USER, like kill.)
void EndingSignals::Wait() {
  for (;;) {
    siginfo_t info;
    const int sig = sigwaitinfo(&taken_, &info);
    if (sig < 0) continue;
    if (closing_ && info.si_pid == getpid()) return;
    beforeEnd_();
    EndBy(sig);
  }
}

}  // namespace stackrun
