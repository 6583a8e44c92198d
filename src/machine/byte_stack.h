#pragma once

#include <cstdint>

#include "machine/byte_buffer.h"

namespace stackrun {

/// A stack of bytes in one contiguous block that grows geometrically and never shrinks.
/// Below the bottom lie endless zero bytes: popping or reading an empty stack yields 0 and
/// leaves it empty. The first of them is stored, in the byte before data(), which nothing
/// writes: the top byte can be read as data()[size() - 1] without a test for an empty stack.
class ByteStack {
 public:
  ByteStack() { bytes_.PushBack(0); }

  int64_t size() const { return bytes_.size() - 1; }
  const uint8_t* data() const { return bytes_.data() + 1; }

  /// Appends the low 8 bits of |value|.
  void Push(int32_t value) { bytes_.PushBack(static_cast<uint8_t>(value)); }

  uint8_t Pop() {
    int64_t stored = bytes_.size();
    if (stored == 1) return 0;
    bytes_.Resize(stored - 1);
    return bytes_[stored - 1];
  }

  uint8_t Top() const { return bytes_[bytes_.size() - 1]; }

  /// Makes room for at least |count| elements; throws std::bad_alloc when memory runs out.
  void Reserve(int64_t count) { bytes_.Reserve(count + 1); }

  /// Raw access for the run loop, which keeps size and data in registers. After a call to
  /// SetSize the elements 0..size-1 must have been written; mutable_data()[-1] stays 0.
  uint8_t* mutable_data() { return bytes_.data() + 1; }
  void SetSize(int64_t size) { bytes_.Resize(size + 1); }
  int64_t capacity() const { return bytes_.capacity() - 1; }

 private:
  ByteBuffer bytes_;
};

}  // namespace stackrun
