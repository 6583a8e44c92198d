#pragma once

#include <signal.h>

#include <chrono>
#include <functional>
#include <mutex>

namespace stackrun {

/// While one lives, SIGINT, SIGTERM and SIGHUP (those of them that are neither ignored nor
/// blocked when the first living one is made) are blocked in the thread that makes it and in
/// the threads that thread starts afterwards, and taken by one thread for the whole process.
/// That thread calls the |beforeEnd| of every living one, oldest first, and then ends the
/// process by the same signal, so a parent sees the status it would have seen without us. Each
/// is made and destroyed on the same thread; the first before that thread starts any other.
/// Several may live at once (held output and a held trace, say); the signals are taken from the
/// first one's making to the last one's end.
class EndingSignals {
 public:
  /// Throws what std::thread throws when the thread cannot start; nothing is blocked then.
  explicit EndingSignals(std::function<void()> beforeEnd);
  /// Stops the thread when it is the last one living and restores the signal mask; a signal
  /// taken meanwhile then ends the process with its default action.
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  /// Calls the |beforeEnd| of every living one but |except|, oldest first: what the process
  /// writes before it ends for a reason of its own.
  static void BeforeEnd(const EndingSignals* except);

  /// How long a |beforeEnd| may take, waiting for a write under way and making its own: the
  /// process ends all the same, however its readers and writers are stuck.
  static constexpr std::chrono::milliseconds kPatience{500};
  /// Takes |lock| (made deferred) by |giveUp|; false when the holder keeps it longer.
  static bool LockBy(std::unique_lock<std::mutex>& lock,
                     std::chrono::steady_clock::time_point giveUp);

 private:
  std::function<void()> beforeEnd_;
};

}  // namespace stackrun
