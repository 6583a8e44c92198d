#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <new>

namespace stackrun {

/// A growable block of bytes. It grows geometrically with realloc, which can move a large
/// block without copying it, and never initialises the bytes it adds: the owner writes them.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer() { std::free(data_); }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  int64_t size() const { return size_; }
  int64_t capacity() const { return capacity_; }
  uint8_t& operator[](int64_t i) { return data_[i]; }
  uint8_t operator[](int64_t i) const { return data_[i]; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }

  /// A buffer holding |bytes|.
  static ByteBuffer Of(std::initializer_list<uint8_t> bytes) {
    ByteBuffer buffer;
    for (uint8_t byte : bytes) buffer.PushBack(byte);
    return buffer;
  }
  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }

  /// Makes room for at least |count| bytes; throws std::bad_alloc when memory runs out.
  void Reserve(int64_t count) {
    if (count > capacity_) Grow(count);
  }
  /// Sets the size; bytes past the old size are left uninitialised.
  void Resize(int64_t size) {
    Reserve(size);
    size_ = size;
  }
  void PushBack(uint8_t byte) {
    if (size_ == capacity_) Grow(size_ + 1);
    data_[size_++] = byte;
  }
  /// Gives back the storage beyond the size.
  void ShrinkToFit();

 private:
  void Grow(int64_t atLeast);

  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
};

}  // namespace stackrun
