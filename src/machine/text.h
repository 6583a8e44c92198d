#pragma once

// The small texts every tool writes about bytes, names and places, each made in one way.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "machine/label_table.h"

namespace stackrun {

/// The concatenation of |parts|.
inline std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

/// The two lower-case hex digits of |byte|, "0a".
inline std::string HexDigits(uint8_t byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  return {kDigits[byte >> 4], kDigits[byte & 15]};
}

/// |byte| as a hex number, "0x0a".
inline std::string HexNumber(uint8_t byte) { return Cat({"0x", HexDigits(byte)}); }

/// A byte as messages show it: itself when |shown| says it is printable, else \xNN.
template <typename Printable>
std::string ShownByte(uint8_t byte, Printable shown) {
  return shown(byte) ? std::string(1, static_cast<char>(byte)) : Cat({"\\x", HexDigits(byte)});
}

/// The three bytes of |name|, as they stand in the program.
inline std::string LabelNameBytes(LabelName name) {
  const char bytes[3] = {static_cast<char>(name), static_cast<char>(name >> 8),
                         static_cast<char>(name >> 16)};
  return std::string(bytes, 3);
}

}  // namespace stackrun
