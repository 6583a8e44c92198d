#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace stackrun {

// Eight source bytes at a time in a word, the first in the low bits: the scans that build the
// line index and the source map step over the bytes that matter to neither.

inline constexpr uint64_t kEachByte = 0x0101010101010101;

/// The 8 bytes at |at|, the first in the low bits.
inline uint64_t LoadEight(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

/// The high bit of the first 0 byte of |word|, and perhaps of later bytes, which a borrow may
/// reach; no bit when no byte is 0.
constexpr uint64_t ZeroBytes(uint64_t word) {
  return (word - kEachByte) & ~word & (kEachByte << 7);
}

/// The bytes before the first one whose high bit |marks| sets: 0 to 7, or 8 when none is.
inline int BeforeFirstMarked(uint64_t marks) { return std::countr_zero(marks) / 8; }

}  // namespace stackrun
