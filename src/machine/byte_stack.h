#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

namespace stackrun {

/// A stack of bytes in one contiguous block that grows geometrically and never shrinks.
/// Below the bottom lie endless zero bytes: popping or reading an empty stack yields 0 and
/// leaves it empty, and a removal outside 0..size-1 yields 0 and changes nothing.
class ByteStack {
 public:
  ByteStack() = default;
  ~ByteStack() { std::free(data_); }
  ByteStack(const ByteStack&) = delete;
  ByteStack& operator=(const ByteStack&) = delete;

  int64_t size() const { return size_; }
  const uint8_t* data() const { return data_; }

  /// Appends the low 8 bits of |value|.
  void Push(int32_t value) {
    if (size_ == capacity_) Grow(size_ + 1);
    data_[size_++] = static_cast<uint8_t>(value);
  }

  uint8_t Pop() { return size_ > 0 ? data_[--size_] : 0; }

  uint8_t Top() const { return size_ > 0 ? data_[size_ - 1] : 0; }

  /// Removes the element at |index|; the elements above it move down by one.
  uint8_t RemoveAt(int64_t index);

  /// Makes room for at least |count| elements; throws std::bad_alloc when memory runs out.
  void Reserve(int64_t count) {
    if (count > capacity_) Grow(count);
  }

  /// Raw access for the run loop, which keeps size and data in registers. After a call to
  /// SetSize the elements 0..size-1 must have been written.
  uint8_t* mutable_data() { return data_; }
  void SetSize(int64_t size) { size_ = size; }
  int64_t capacity() const { return capacity_; }

 private:
  void Grow(int64_t atLeast);

  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
};

}  // namespace stackrun
