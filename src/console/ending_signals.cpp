#include "console/ending_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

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

/// What the living EndingSignals share: one waiting thread for the process. |live| is guarded
/// by |mutex|; the rest is touched only by the thread that makes and destroys them.
struct Taker {
  std::mutex mutex;
  struct Living {
    const EndingSignals* owner;
    const std::function<void()>* beforeEnd;
  };
  std::vector<Living> live;  ///< oldest first
  sigset_t taken;
  sigset_t oldMask;
  int wakeSignal = 0;  ///< one of |taken|, sent to the thread to stop it; 0: none taken
  std::atomic<bool> closing = false;
  std::thread waiter;

  void Start();
  void Stop();
  void Wait();
  void RunActions(const EndingSignals* except);
};

Taker& TheTaker() {
  static Taker taker;  // lives until exit; its thread is joined before the last one ends
  return taker;
}

void Taker::Start() {
  sigemptyset(&taken);
  pthread_sigmask(SIG_SETMASK, nullptr, &oldMask);
  wakeSignal = 0;
  for (int sig : kEndingSignals) {
    if (!HasDefaultAction(sig) || sigismember(&oldMask, sig)) continue;
    sigaddset(&taken, sig);
    wakeSignal = sig;
  }
  if (wakeSignal == 0) return;
  // Blocked before the thread starts, so that it inherits the mask and no signal slips past.
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  try {
    waiter = std::thread([this] { Wait(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    throw;
  }
}

void Taker::Stop() {
  if (!waiter.joinable()) return;
  closing = true;
  pthread_kill(waiter.native_handle(), wakeSignal);
  waiter.join();
  closing = false;
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
}

// The wake-up from Stop is the only signal this process sends itself before it ends; any
// other, even of the same number, comes from outside and ends the process. (The sender's pid
// tells them apart: glibc reports a signal sent to one thread as SI_USER, like kill.)
void Taker::Wait() {
  for (;;) {
    siginfo_t info;
    const int sig = sigwaitinfo(&taken, &info);
    if (sig < 0) continue;
    if (closing && info.si_pid == getpid()) return;
    RunActions(nullptr);
    EndBy(sig);
  }
}

void Taker::RunActions(const EndingSignals* except) {
  std::lock_guard lock(mutex);
  for (const Living& one : live) {
    if (one.owner != except) (*one.beforeEnd)();
  }
}

}  // namespace

EndingSignals::EndingSignals(std::function<void()> beforeEnd) : beforeEnd_(std::move(beforeEnd)) {
  Taker& taker = TheTaker();
  if (taker.live.empty()) taker.Start();
  std::lock_guard lock(taker.mutex);
  taker.live.push_back({this, &beforeEnd_});
}

EndingSignals::~EndingSignals() {
  Taker& taker = TheTaker();
  {
    std::lock_guard lock(taker.mutex);
    std::erase_if(taker.live, [this](const Taker::Living& one) { return one.owner == this; });
    if (!taker.live.empty()) return;
  }
  taker.Stop();
}

void EndingSignals::BeforeEnd(const EndingSignals* except) { TheTaker().RunActions(except); }

bool EndingSignals::LockBy(std::unique_lock<std::mutex>& lock,
                           std::chrono::steady_clock::time_point giveUp) {
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace stackrun
