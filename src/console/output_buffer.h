#pragma once

#include <sys/uio.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "console/console.h"
#include "console/held_ring.h"

namespace stackrun {

class EndingSignals;

/// Writes the |held| pieces (empty ones skipped) and then |size| bytes at |data| to |fd|, with
/// one write call when the kernel takes them all, waiting whenever the descriptor is not ready.
/// A refusal inside the held bytes drops the rest of them, as a refused program write is
/// ignored, and goes on with |data|; the result is that of |data|, or kBrokenPipe as soon as the
/// reader is seen to have gone.
WriteResult WriteHeldThen(int fd, const iovec held[2], const uint8_t* data, size_t size);

/// Output to a descriptor held in memory and written in large pieces, in the order it came:
/// when the buffer is full, whenever asked (WriteThrough, Flush), at most 2 * kFlushDelay after
/// its oldest byte even while nothing more comes (a flusher thread), and before the process
/// ends by SIGINT, SIGTERM or SIGHUP (EndingSignals). The thread that holds bytes (the holder)
/// fills a HeldRing without a lock; the mutex is taken by whoever writes the ring out, so bytes
/// leave in order and a write never runs twice over the same bytes, and by the holder when the
/// ring is closed or full.
class OutputBuffer {
 public:
  /// The buffer's size; it is allocated once, so holding bytes never allocates.
  static constexpr size_t kCapacity = HeldRing::kCapacity;
  /// While bytes may come, the flusher writes what is held this often: every byte leaves within
  /// two periods, the promised 100 ms, even when the flusher wakes late.
  static constexpr std::chrono::milliseconds kFlushDelay{50};

  explicit OutputBuffer(int fd);
  /// Writes what is held, then stops the threads.
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  /// The ring that the holder may fill directly, as Hold would.
  HeldRing& ring() { return ring_; }
  /// Adds |size| bytes behind those held; kBrokenPipe once the reader is known to have gone.
  /// The first call that does not fit the ring starts the threads, on the calling thread's
  /// behalf (see EndingSignals); if they cannot start, every call writes at once. Called by
  /// the holder only, as are WriteThrough and Flush.
  WriteResult Hold(const uint8_t* data, size_t size);
  /// Writes what is held and then |size| bytes; the result is that of these bytes.
  WriteResult WriteThrough(const uint8_t* data, size_t size);
  /// Writes what is held.
  void Flush() { WriteThrough(nullptr, 0); }
  /// What the flusher does once it finds that the reader has gone while the holder goes on:
  /// the end of the process, after what EndingSignals would write before it. Without it the
  /// holder's next byte is told of the broken pipe. Set before the first Hold.
  void OnReaderGone(std::function<void()> end) { readerGone_ = std::move(end); }

 private:
  bool Start();
  /// Writes the ring up to its head and then |data|; the mutex is held.
  WriteResult WriteHeldThenLocked(const uint8_t* data, size_t size);
  void FlushWhenDue();
  void FlushBeforeSignal();

  const int fd_;
  HeldRing ring_;
  // Guarded by mutex_:
  uint64_t tail_ = 0;        ///< the bytes before it have been written (or refused)
  bool brokenPipe_ = false;  ///< nothing more is written once the reader has gone
  bool stopping_ = false;
  bool ticking_ = false;  ///< bytes may come without the mutex: the flusher writes periodically
  std::mutex mutex_;
  std::condition_variable wake_;
  // Only the holder touches these:
  bool started_ = false;
  bool direct_ = false;                     ///< the threads could not start: nothing is held
  std::unique_ptr<EndingSignals> signals_;  ///< set before the flusher starts
  std::function<void()> readerGone_;
  std::thread flusher_;
};

}  // namespace stackrun
