/*
 * Removes one stored byte, moving those above it down; an index outside them returns 0 and changes
 * nothing.
 */
#include "machine/byte_stack.h"

#include <cstring>

namespace stackrun {

uint8_t ByteStack::RemoveAt(int64_t index) {
  const int64_t size = bytes_.size();
  if (index < 0 || index >= size) return 0;
  uint8_t* data = bytes_.data();
  uint8_t removed = data[index];
  std::memmove(data + index, data + index + 1, static_cast<size_t>(size - index - 1));
  bytes_.Resize(size - 1);
  return removed;
}

}  // namespace stackrun
