#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace stackrun {

/// While one lives, SIGINT, SIGTERM and SIGHUP (those of them that are neither ignored nor
/// blocked when it is made) are blocked in the thread that makes it and in the threads that
/// thread starts afterwards, and taken by a thread of its own. That thread calls |beforeEnd|
/// and then ends the process by the same signal, so a parent sees the status it would have seen
/// without us. Made and destroyed on the same thread, before that thread starts any other.
class EndingSignals {
 public:
  /// Throws what std::thread throws when the thread cannot start; nothing is blocked then.
  explicit EndingSignals(std::function<void()> beforeEnd);
  /// Stops the thread and restores the signal mask; a signal taken meanwhile then ends the
  /// process with its default action.
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

 private:
  void Wait();

  std::function<void()> beforeEnd_;
  sigset_t taken_;
  sigset_t oldMask_;
  int wakeSignal_ = 0;  ///< one of taken_, sent to the thread to stop it; 0: none taken
  std::atomic<bool> closing_ = false;
  std::thread waiter_;
};

}  // namespace stackrun
