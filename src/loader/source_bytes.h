#pragma once

#include <array>
#include <cstdint>

namespace stackrun {

/// What a byte of a source file is. The loader and the source map both read the file through
/// this one classification, so that the positions a trace shows name the bytes the loader
/// stored.
enum class SourceByte : uint8_t {
  kCharacter,       ///< stored (lower-cased) unless a comment is open
  kCommentBar,      ///< `|`: switches a comment on or off, never stored
  kLineEnd,         ///< LF and NUL: end a line, never stored
  kCarriageReturn,  ///< CR: never stored; ends a line where an editor shows it as one
};

inline constexpr std::array<SourceByte, 256> kSourceByte = [] {
  std::array<SourceByte, 256> table{};
  table.fill(SourceByte::kCharacter);
  table['|'] = SourceByte::kCommentBar;
  table['\n'] = table[0] = SourceByte::kLineEnd;
  table['\r'] = SourceByte::kCarriageReturn;
  return table;
}();

/// The program byte that a character becomes: letters lower-cased as ISO 8859-1 has them
/// (A to Z, and 0xC0 to 0xDE except 0xD7).
inline constexpr uint8_t LowerCase(uint8_t byte) {
  const bool upper =
      (byte >= 0x41 && byte <= 0x5A) || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7);
  return static_cast<uint8_t>(upper ? byte + 0x20 : byte);
}

}  // namespace stackrun
