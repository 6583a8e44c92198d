#include "loader/source_map.h"

#include <algorithm>

#include "loader/byte_words.h"
#include "loader/source_bytes.h"

namespace stackrun {

namespace {

/// The high bit of each byte of |bytes| that the loader does not store by itself as a
/// character: `|`, LF, CR and NUL; later bytes may be marked as well (see ZeroBytes).
constexpr uint64_t UnstoredBytes(uint64_t bytes) {
  return ZeroBytes(bytes) | ZeroBytes(bytes ^ (kEachByte * '|')) |
         ZeroBytes(bytes ^ (kEachByte * '\n')) | ZeroBytes(bytes ^ (kEachByte * '\r'));
}

static_assert(
    [] {
      for (int byte = 0; byte < 256; ++byte) {
        const bool marked = UnstoredBytes(kEachByte * static_cast<uint64_t>(byte)) != 0;
        if (marked != (kSourceByte[byte] != SourceByte::kCharacter)) return false;
      }
      return true;
    }(),
    "UnstoredBytes marks the bytes that kSourceByte makes no character");

/// The bytes of [|at|, |end|), at most 64, that the loader stores, as bits from bit 0;
/// |inComment| says whether a comment is open before them and after them.
uint64_t StoredBits(const uint8_t* at, const uint8_t* end, bool& inComment) {
  uint64_t bits = 0;
  uint64_t open = inComment ? 1 : 0;
  for (int i = 0; at + i < end;) {
    if (end - (at + i) >= 8) {
      // The characters before the first marked byte, stored unless a comment is open.
      const int plain = BeforeFirstMarked(UnstoredBytes(LoadEight(at + i)));
      bits |= (((uint64_t{1} << plain) - 1) & (open - 1)) << i;
      i += plain;
      if (plain == 8) continue;
    }
    const SourceByte kind = kSourceByte[at[i]];
    open ^= kind == SourceByte::kCommentBar ? 1 : 0;
    bits |= ((kind == SourceByte::kCharacter ? 1 : 0) & ~open) << i;
    ++i;
  }
  inComment = open != 0;
  return bits;
}

}  // namespace

void SourceMap::Build(std::string_view source) {
  const auto size = static_cast<int64_t>(source.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(source.data());
  stored_ = PositionSet(size);
  bool inComment = false;
  for (int64_t first = 0; first < size; first += 64) {
    const uint8_t* end = bytes + std::min(size, first + 64);
    stored_.AddBits(first / 64, StoredBits(bytes + first, end, inComment));
  }
  stored_.Finish();
  lines_ = LineIndex(source);
}

int64_t SourceMap::OffsetOf(int64_t position) const { return stored_.Select(position); }

SourcePosition SourceMap::At(int64_t position) const {
  const LineColumn place = lines_.Position(OffsetOf(position), ColumnUnit::kCharacters);
  return {place.line + 1, place.column + 1};
}

}  // namespace stackrun
