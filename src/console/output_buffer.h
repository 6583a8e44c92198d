#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "console/console.h"

namespace stackrun {

class EndingSignals;

/// Writes |heldSize| bytes at |held| and then |size| bytes at |data| to |fd|, with one write
/// call when the kernel takes them all. A refusal inside the held bytes drops the rest of them,
/// as a refused program write is ignored, and goes on with |data|; the result is that of |data|,
/// or kBrokenPipe as soon as the reader is seen to have gone.
WriteResult WriteHeldThen(int fd, const uint8_t* held, size_t heldSize, const uint8_t* data,
                          size_t size);

/// Output to a descriptor held in memory and written in large pieces, in the order it came:
/// when the buffer is full, whenever asked (WriteThrough, Flush), at most kFlushDelay after its
/// oldest byte even while nothing more comes (a flusher thread), and before the process ends by
/// SIGINT, SIGTERM or SIGHUP (EndingSignals). One mutex guards the buffer and every write of
/// it, so bytes leave in order and a flush never runs twice over the same bytes.
class OutputBuffer {
 public:
  /// The buffer's size; it is allocated once, so holding bytes never allocates.
  static constexpr size_t kCapacity = size_t{1} << 16;
  /// Half of the promised 100 ms, so that a late wake-up of the flusher still keeps the promise.
  static constexpr std::chrono::milliseconds kFlushDelay{50};
  /// How long an ending signal waits for a write under way and for its own last write.
  static constexpr std::chrono::milliseconds kSignalPatience{500};

  explicit OutputBuffer(int fd);
  /// Writes what is held, then stops the threads.
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  /// Adds |size| bytes behind those held; kBrokenPipe once the reader is known to have gone.
  /// The first call starts the threads, on the calling thread's behalf (see EndingSignals); if
  /// they cannot start, every call writes at once.
  WriteResult Hold(const uint8_t* data, size_t size);
  /// Writes what is held and then |size| bytes; the result is that of these bytes.
  WriteResult WriteThrough(const uint8_t* data, size_t size);
  /// Writes what is held.
  void Flush() { WriteThrough(nullptr, 0); }

 private:
  bool Start();
  WriteResult WriteHeldThenLocked(const uint8_t* data, size_t size);
  void FlushWhenDue();
  void FlushBeforeSignal();

  const int fd_;
  const std::unique_ptr<uint8_t[]> bytes_;  // left uninitialised
  // Guarded by mutex_:
  size_t used_ = 0;
  bool brokenPipe_ = false;  ///< nothing more is written once the reader has gone
  bool stopping_ = false;
  bool flusherIdle_ = false;  ///< the flusher waits for a first byte, with no deadline
  std::chrono::steady_clock::time_point due_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Only the thread that calls Hold touches these:
  bool started_ = false;
  bool direct_ = false;  ///< the threads could not start: nothing is held
  std::unique_ptr<EndingSignals> signals_;
  std::thread flusher_;
};

}  // namespace stackrun
