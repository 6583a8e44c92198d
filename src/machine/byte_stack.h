#pragma once

#include <cstdint>

#include "machine/byte_buffer.h"

namespace stackrun {

/// A stack of bytes in one contiguous block that grows geometrically and never shrinks.
/// Below the bottom lie endless zero bytes: popping or reading an empty stack yields 0 and
/// leaves it empty.
class ByteStack {
 public:
  int64_t size() const { return bytes_.size(); }
  const uint8_t* data() const { return bytes_.data(); }

  /// Appends the low 8 bits of |value|.
  void Push(int32_t value) { bytes_.PushBack(static_cast<uint8_t>(value)); }

  uint8_t Pop() {
    int64_t size = bytes_.size();
    if (size == 0) return 0;
    bytes_.Resize(size - 1);
    return bytes_[size - 1];
  }

  uint8_t Top() const { return bytes_.size() > 0 ? bytes_[bytes_.size() - 1] : 0; }

  /// Makes room for at least |count| elements; throws std::bad_alloc when memory runs out.
  void Reserve(int64_t count) { bytes_.Reserve(count); }

  /// Raw access for the run loop, which keeps size and data in registers. After a call to
  /// SetSize the elements 0..size-1 must have been written.
  uint8_t* mutable_data() { return bytes_.data(); }
  void SetSize(int64_t size) { bytes_.Resize(size); }
  int64_t capacity() const { return bytes_.capacity(); }

 private:
  ByteBuffer bytes_;
};

}  // namespace stackrun
