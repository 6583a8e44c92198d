#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/console.h"

namespace stackrun::fuzz {

/// Standard streams whose input is a text in memory, which must outlive them; what becomes of
/// the output is the subclass's concern.
class InputStreams : public ConsoleStreams {
 public:
  explicit InputStreams(std::string_view input) : input_(input) {}

  size_t ReadIn(uint8_t* buffer, size_t capacity) final {
    const size_t count = std::min(capacity, input_.size() - at_);
    std::memcpy(buffer, input_.data() + at_, count);
    at_ += count;
    return count;
  }

 private:
  std::string_view input_;
  size_t at_ = 0;  ///< bytes read so far
};

}  // namespace stackrun::fuzz
