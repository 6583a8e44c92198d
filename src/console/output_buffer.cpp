#include "console/output_buffer.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "console/ending_signals.h"

namespace stackrun {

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

/// Writes |size| bytes in pieces that a writable descriptor takes without waiting (a pipe takes
/// PIPE_BUF bytes whenever it is writable at all) and gives up at |giveUp|: the process is about
/// to end and must not hang on a reader that has stopped.
void WriteBefore(int fd, const uint8_t* data, size_t size, Clock::time_point giveUp) {
  while (size > 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - Clock::now());
    pollfd out = {fd, POLLOUT, 0};
    if (left.count() <= 0 || poll(&out, 1, static_cast<int>(left.count())) <= 0) return;
    ssize_t written = write(fd, data, std::min(size, size_t{PIPE_BUF}));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

}  // namespace

WriteResult WriteHeldThen(int fd, const uint8_t* held, size_t heldSize, const uint8_t* data,
                          size_t size) {
  iovec both[2] = {{const_cast<uint8_t*>(held), heldSize}, {const_cast<uint8_t*>(data), size}};
  iovec* parts = both;
  int count = 2;
  Advance(parts, count, 0);  // past empty parts
  while (count > 0) {
    // One part alone goes out with write, the call a terminal has always had per write.
    ssize_t written =
        count == 1 ? write(fd, parts->iov_base, parts->iov_len) : writev(fd, parts, count);
    if (written >= 0) {
      Advance(parts, count, static_cast<size_t>(written));
    } else if (errno == EPIPE) {
      return WriteResult::kBrokenPipe;
    } else if (errno != EINTR && count == 2) {
      Advance(parts, count, parts->iov_len);  // held bytes refused: dropped
    } else if (errno != EINTR) {
      return WriteResult::kRefused;
    }
  }
  return WriteResult::kOk;
}

OutputBuffer::OutputBuffer(int fd) : fd_(fd), bytes_(new uint8_t[kCapacity]) {}

OutputBuffer::~OutputBuffer() {
  Flush();
  if (flusher_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    flusher_.join();
  }
  signals_.reset();  // last: a signal until now still finds the buffer to flush
}

WriteResult OutputBuffer::Hold(const uint8_t* data, size_t size) {
  if (!started_) direct_ = !Start();
  std::lock_guard lock(mutex_);
  if (direct_ || size > kCapacity) return WriteHeldThenLocked(data, size);
  if (brokenPipe_) return WriteResult::kBrokenPipe;
  if (size > kCapacity - used_ && WriteHeldThenLocked(nullptr, 0) == WriteResult::kBrokenPipe) {
    return WriteResult::kBrokenPipe;
  }
  if (used_ == 0) {
    due_ = Clock::now() + kFlushDelay;
    // A flusher already waiting for an earlier deadline wakes before this one and waits again.
    if (flusherIdle_) wake_.notify_one();
  }
  std::memcpy(bytes_.get() + used_, data, size);
  used_ += size;
  return WriteResult::kOk;
}

WriteResult OutputBuffer::WriteThrough(const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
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
  const size_t held = std::exchange(used_, 0);
  if (brokenPipe_) return WriteResult::kBrokenPipe;
  if (held == 0 && size == 0) return WriteResult::kOk;
  WriteResult result = WriteHeldThen(fd_, bytes_.get(), held, data, size);
  brokenPipe_ = result == WriteResult::kBrokenPipe;
  return result;
}

void OutputBuffer::FlushWhenDue() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    flusherIdle_ = used_ == 0;
    if (used_ == 0) {
      wake_.wait(lock);
    } else if (Clock::now() < due_) {
      wake_.wait_until(lock, due_);
    } else {
      WriteHeldThenLocked(nullptr, 0);
    }
  }
}

// A write under way holds the lock for as long as its reader leaves it waiting; the signal has
// to end the process all the same, so both the wait and the last write have a limit.
void OutputBuffer::FlushBeforeSignal() {
  const Clock::time_point giveUp = Clock::now() + kSignalPatience;
  std::unique_lock lock(mutex_, std::defer_lock);
  while (!lock.try_lock()) {
    if (Clock::now() >= giveUp) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!brokenPipe_) WriteBefore(fd_, bytes_.get(), used_, giveUp);
  used_ = 0;
}

}  // namespace stackrun
