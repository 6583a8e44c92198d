#include "console/output_buffer.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <utility>

#include "console/ending_signals.h"
#include "console/write_all.h"

#if __has_include(<valgrind/helgrind.h>) && __has_include(<valgrind/drd.h>)
#include <valgrind/drd.h>
#include <valgrind/helgrind.h>
#define STACKRUN_THREAD_CHECKER_REQUESTS 1
#endif

namespace stackrun {

#ifdef STACKRUN_THREAD_CHECKER_REQUESTS
// Valgrind preloads a library of the tool it runs; the other tools (callgrind, which counts the
// instructions of the path of a byte, memcheck) get no requests. Each thread checker ignores the
// other's requests, so both are made.
bool UnderThreadChecker() {
  const char* preloaded = RUNNING_ON_VALGRIND != 0 ? getenv("LD_PRELOAD") : nullptr;
  const std::string_view libraries = preloaded != nullptr ? preloaded : "";
  return libraries.find("vgpreload_helgrind") != std::string_view::npos ||
         libraries.find("vgpreload_drd") != std::string_view::npos;
}
void AnnotatePublished(const void* object) {
  VALGRIND_DO_CLIENT_REQUEST_STMT(_VG_USERREQ__HG_USERSO_SEND_PRE, object, 0, 0, 0, 0);
  VALGRIND_DO_CLIENT_REQUEST_STMT(VG_USERREQ__DRD_ANNOTATE_HAPPENS_BEFORE, object, 0, 0, 0, 0);
}
void AnnotateReceived(const void* object) {
  VALGRIND_DO_CLIENT_REQUEST_STMT(_VG_USERREQ__HG_USERSO_RECV_POST, object, 0, 0, 0, 0);
  VALGRIND_DO_CLIENT_REQUEST_STMT(VG_USERREQ__DRD_ANNOTATE_HAPPENS_AFTER, object, 0, 0, 0, 0);
}
/// The head and the limit are atomics, which the tools would otherwise take for races.
void IgnoreRaces(const void* object, size_t size) {
  VALGRIND_HG_DISABLE_CHECKING(object, size);
  VALGRIND_DO_CLIENT_REQUEST_STMT(VG_USERREQ__DRD_START_SUPPRESSION, object, size, 0, 0, 0);
}
#else
bool UnderThreadChecker() { return false; }
void AnnotatePublished(const void*) {}
void AnnotateReceived(const void*) {}
void IgnoreRaces(const void*, size_t) {}
#endif

HeldRing::HeldRing() : bytes_(new uint8_t[kCapacity]), annotate_(UnderThreadChecker()) {
  if (annotate_) {
    IgnoreRaces(&head_, sizeof head_);
    IgnoreRaces(&limit_, sizeof limit_);
  }
}

void HeldRing::Pieces(uint64_t from, uint64_t to, iovec pieces[2]) const {
  const size_t start = from & kMask;
  const size_t size = to - from;
  const size_t first = std::min(size, kCapacity - start);
  pieces[0] = {bytes_.get() + start, first};
  pieces[1] = {bytes_.get(), size - first};
}

namespace {

using Clock = std::chrono::steady_clock;

/// Moves |parts| past |written| bytes.
void Advance(iovec*& parts, int& count, size_t written) {
  while (count > 0 && written >= parts->iov_len) {
    written -= parts->iov_len;
    ++parts;
    --count;
  }
  if (count == 0) return;
  parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + written;
  parts->iov_len -= written;
}

}  // namespace

WriteResult WriteHeldThen(int fd, const iovec held[2], const uint8_t* data, size_t size) {
  iovec all[3] = {held[0], held[1], {const_cast<uint8_t*>(data), size}};
  const iovec* dataPart = &all[2];
  iovec* parts = all;
  int count = 3;
  Advance(parts, count, 0);  // past empty parts in front
  while (count > 0) {
    // One part alone goes out with write, the call a terminal has always had per write.
    ssize_t written = count == 1 ? WriteReady(fd, parts->iov_base, parts->iov_len)
                                 : WritevReady(fd, parts, count);
    if (written >= 0) {
      Advance(parts, count, static_cast<size_t>(written));
    } else if (errno == EPIPE) {
      return WriteResult::kBrokenPipe;
    } else if (parts < dataPart) {
      // Held bytes refused: dropped.
      count = 1;
      parts = &all[2];
      Advance(parts, count, 0);
    } else {
      return WriteResult::kRefused;
    }
  }
  return WriteResult::kOk;
}

OutputBuffer::OutputBuffer(int fd) : fd_(fd) {}

OutputBuffer::~OutputBuffer() {
  Flush();
  if (flusher_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      wake_.notify_one();
    }
    flusher_.join();
  }
  signals_.reset();  // last: a signal until now still finds the buffer to flush
}

WriteResult OutputBuffer::Hold(const uint8_t* data, size_t size) {
  if (ring_.TryHold(data, size)) return WriteResult::kOk;
  if (!started_) direct_ = !Start();
  std::lock_guard lock(mutex_);
  if (direct_ || size > kCapacity) return WriteHeldThenLocked(data, size);
  if (brokenPipe_) return WriteResult::kBrokenPipe;
  const uint64_t head = ring_.head_.load(std::memory_order_relaxed);
  if (size > kCapacity - (head - tail_) &&
      WriteHeldThenLocked(nullptr, 0) == WriteResult::kBrokenPipe) {
    return WriteResult::kBrokenPipe;
  }
  if (!ticking_) {
    ticking_ = true;
    wake_.notify_one();
  }
  ring_.limit_.store(tail_ + kCapacity, std::memory_order_relaxed);
  ring_.TryHold(data, size);  // fits: the ring is open up to a whole buffer past the tail
  return WriteResult::kOk;
}

// The holder closes the ring: the flusher may rest, and the next byte takes the mutex to wake it.
WriteResult OutputBuffer::WriteThrough(const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
  ring_.limit_.store(0, std::memory_order_relaxed);
  ticking_ = false;
  return WriteHeldThenLocked(data, size);
}

// The signal thread comes first, so that the flusher inherits the blocked signals.
bool OutputBuffer::Start() {
  started_ = true;
  try {
    signals_ = std::make_unique<EndingSignals>([this] { FlushBeforeSignal(); });
    flusher_ = std::thread([this] { FlushWhenDue(); });
    return true;
  } catch (const std::exception&) {
    signals_.reset();
    return false;
  }
}

WriteResult OutputBuffer::WriteHeldThenLocked(const uint8_t* data, size_t size) {
  const uint64_t head = ring_.head_.load(std::memory_order_acquire);
  const uint64_t from = std::exchange(tail_, head);
  if (from != head && ring_.annotate_) AnnotateReceived(&ring_);
  if (brokenPipe_) return WriteResult::kBrokenPipe;
  if (from == head && size == 0) return WriteResult::kOk;
  iovec held[2];
  ring_.Pieces(from, head, held);
  WriteResult result = WriteHeldThen(fd_, held, data, size);
  brokenPipe_ = result == WriteResult::kBrokenPipe;
  if (brokenPipe_) ring_.limit_.store(0, std::memory_order_relaxed);  // closed for good
  return result;
}

void OutputBuffer::FlushWhenDue() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!ticking_) {
      wake_.wait(lock);
      continue;
    }
    wake_.wait_for(lock, kFlushDelay);
    if (stopping_ || !ticking_) continue;
    if (WriteHeldThenLocked(nullptr, 0) == WriteResult::kBrokenPipe && readerGone_) {
      // Under the mutex, so that the holder cannot report the broken pipe a second time.
      EndingSignals::BeforeEnd(signals_.get());
      readerGone_();
    }
  }
}

// A write under way holds the lock for as long as its reader leaves it waiting; the signal has
// to end the process all the same, so both the wait and the last write have a limit.
void OutputBuffer::FlushBeforeSignal() {
  const Clock::time_point giveUp = Clock::now() + EndingSignals::kPatience;
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!EndingSignals::LockBy(lock, giveUp)) return;
  const uint64_t head = ring_.head_.load(std::memory_order_acquire);
  const uint64_t from = std::exchange(tail_, head);
  if (from == head || brokenPipe_) return;
  if (ring_.annotate_) AnnotateReceived(&ring_);
  iovec held[2];
  ring_.Pieces(from, head, held);
  for (const iovec& piece : held) {
    WriteWithin(fd_, static_cast<const uint8_t*>(piece.iov_base), piece.iov_len, giveUp);
  }
}

}  // namespace stackrun
