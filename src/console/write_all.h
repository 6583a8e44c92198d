#pragma once

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace stackrun {

/// True for the errno of a call that found a descriptor which does not wait (O_NONBLOCK) not
/// ready yet: no refusal, the call is made again once the descriptor is ready.
inline bool WouldWait(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

/// Waits until |fd| is ready for |events| (POLLIN or POLLOUT), or reports an error or a hang-up
/// that the next call on it then shows.
inline void WaitUntilReady(int fd, short events) {
  pollfd ready = {fd, events, 0};
  while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
}

/// Calls |call| until it does something or fails for a reason other than an interruption or a
/// descriptor that is not ready yet; -1 (with errno) only for such a failure.
template <typename Call>
ssize_t WhenReady(int fd, short events, Call call) {
  for (;;) {
    const ssize_t done = call();
    if (done >= 0 || (errno != EINTR && !WouldWait(errno))) return done;
    if (errno != EINTR) WaitUntilReady(fd, events);
  }
}

/// write(2) that waits for a descriptor that is not ready instead of failing.
inline ssize_t WriteReady(int fd, const void* data, size_t size) {
  return WhenReady(fd, POLLOUT, [&] { return write(fd, data, size); });
}

/// writev(2) that waits for a descriptor that is not ready instead of failing.
inline ssize_t WritevReady(int fd, const iovec* parts, int count) {
  return WhenReady(fd, POLLOUT, [&] { return writev(fd, parts, count); });
}

/// read(2) that waits for a descriptor that is not ready instead of failing.
inline ssize_t ReadReady(int fd, void* buffer, size_t capacity) {
  return WhenReady(fd, POLLIN, [&] { return read(fd, buffer, capacity); });
}

/// Writes |size| bytes in pieces that a writable descriptor takes without waiting (a pipe takes
/// PIPE_BUF bytes whenever it is writable at all) and gives up at |giveUp|: the process is about
/// to end and must not hang on a reader that has stopped.
inline void WriteWithin(int fd, const uint8_t* data, size_t size,
                        std::chrono::steady_clock::time_point giveUp) {
  while (size > 0) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
    pollfd out = {fd, POLLOUT, 0};
    if (left.count() <= 0 || poll(&out, 1, static_cast<int>(left.count())) <= 0) return;
    const ssize_t written = write(fd, data, std::min(size, size_t{PIPE_BUF}));
    if (written < 0 && (errno == EINTR || WouldWait(errno))) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

/// Writes all of |text| to descriptor |fd|, going on after an interrupted or partial write and
/// waiting for a descriptor that is not ready; false once the descriptor refuses a write.
inline bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = WriteReady(fd, text.data(), text.size());
    if (written <= 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace stackrun
