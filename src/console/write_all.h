#pragma once

#include <errno.h>
#include <unistd.h>

#include <string_view>

namespace stackrun {

/// Writes all of |text| to descriptor |fd| for the tools' own messages and reports, going on
/// after an interrupted or partial write; false once the descriptor refuses a write.
inline bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace stackrun
