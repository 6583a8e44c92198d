/*
 * Grows the block by doubling from 64 bytes until the request fits, and gives back spare capacity;
 * a failed realloc leaves the old block in place.
 */
#include "machine/byte_buffer.h"

namespace stackrun {

void ByteBuffer::Grow(int64_t atLeast) {
  // Example: asking an empty buffer for 100 bytes gives 64, then 128.
  int64_t capacity = capacity_ < 64 ? 64 : capacity_;
  while (capacity < atLeast) capacity *= 2;
  void* grown = std::realloc(data_, static_cast<size_t>(capacity));
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(grown);
  capacity_ = capacity;
}

void ByteBuffer::ShrinkToFit() {
  if (size_ == capacity_ || size_ == 0) return;
  void* shrunk = std::realloc(data_, static_cast<size_t>(size_));
  if (shrunk == nullptr) return;  // keeping the larger block is harmless
  data_ = static_cast<uint8_t*>(shrunk);
  capacity_ = size_;
}

}  // namespace stackrun
