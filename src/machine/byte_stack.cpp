#include "machine/byte_stack.h"

#include <cstring>

namespace stackrun {

uint8_t ByteStack::RemoveAt(int64_t index) {
  if (index < 0 || index >= size_) return 0;
  uint8_t removed = data_[index];
  std::memmove(data_ + index, data_ + index + 1, static_cast<size_t>(size_ - index - 1));
  --size_;
  return removed;
}

void ByteStack::Grow(int64_t atLeast) {
  int64_t capacity = capacity_ < 64 ? 64 : capacity_;
  while (capacity < atLeast) capacity *= 2;
  void* grown = std::realloc(data_, static_cast<size_t>(capacity));
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(grown);
  capacity_ = capacity;
}

}  // namespace stackrun
