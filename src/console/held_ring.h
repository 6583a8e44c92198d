#pragma once

#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace stackrun {

/// True when the process runs under valgrind, whose thread checkers cannot see through atomics
/// and are told about the hand-over below instead.
bool UnderThreadChecker();
/// Tells helgrind and drd that what this thread wrote before now happens before what another
/// thread does after a Received of the same |object|.
void AnnotatePublished(const void* object);
/// The other side of AnnotatePublished.
void AnnotateReceived(const void* object);

/// The bytes an OutputBuffer holds: a ring of kCapacity bytes that one thread, the holder, fills
/// without a lock, and that the threads which write it out (the holder, the flusher, the signal
/// thread) empty one at a time under the buffer's mutex. The holder publishes each addition
/// with a release store of the head; a writer takes the bytes up to the head it loads. Bytes
/// from the tail up to the limit are free: the holder fills no further than the limit, which it
/// sets from the tail under the mutex (0 closes the ring until the next OutputBuffer::Hold, or
/// for good once the reader has gone).
class HeldRing {
 public:
  static constexpr size_t kCapacity = size_t{1} << 16;

  HeldRing();
  /// A ring that is always closed and holds nothing, for streams that have none.
  struct Closed {};
  explicit HeldRing(Closed) : annotate_(false) {}
  HeldRing(const HeldRing&) = delete;
  HeldRing& operator=(const HeldRing&) = delete;

  /// TryHold of the first |size| (1 to 4) of the 4 bytes at |four|: all four are copied when
  /// they fit before the ring's end, and the bytes past |size| are free space written over.
  bool TryHoldSmall(const uint8_t* four, size_t size) {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    const size_t at = head & kMask;
    if (head + 4 > limit_.load(std::memory_order_relaxed) || at + 4 > kCapacity) {
      return TryHold(four, size);
    }
    std::memcpy(bytes_.get() + at, four, 4);
    head_.store(head + size, std::memory_order_release);
    if (annotate_) [[unlikely]]
      AnnotatePublished(this);
    return true;
  }
  /// Adds |size| bytes behind those held when they fit below the limit; false when they do
  /// not, and nothing is added. Only the holder calls it.
  bool TryHold(const uint8_t* data, size_t size) {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (head + size > limit_.load(std::memory_order_relaxed)) return false;
    uint8_t* ring = bytes_.get();
    for (size_t i = 0; i < size; ++i) ring[(head + i) & kMask] = data[i];
    head_.store(head + size, std::memory_order_release);
    if (annotate_) [[unlikely]]
      AnnotatePublished(this);
    return true;
  }

 private:
  friend class OutputBuffer;
  static constexpr uint64_t kMask = kCapacity - 1;

  /// The bytes from |from| to |to| (positions counted since the start), in at most two pieces.
  void Pieces(uint64_t from, uint64_t to, iovec pieces[2]) const;

  const std::unique_ptr<uint8_t[]> bytes_;  // left uninitialised
  std::atomic<uint64_t> head_ = 0;          ///< bytes held so far, written by the holder
  /// Head may grow up to it. Set under the buffer's mutex: by the holder, and to 0 by whoever
  /// finds the reader gone, so that the holder's next byte takes the mutex and learns of it.
  std::atomic<uint64_t> limit_ = 0;
  const bool annotate_;
};

}  // namespace stackrun
