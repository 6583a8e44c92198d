#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace stackrun {

/// How a column counts what stands before it on its line.
enum class ColumnUnit : uint8_t {
  kCharacters,  ///< characters of the line decoded as UTF-8; a byte that is no valid UTF-8
                ///< counts as one
  kUtf16,       ///< UTF-16 code units: a character above U+FFFF counts two, a bad byte one
  kBytes,       ///< bytes
};

/// A place in a text, both counts from 0.
struct LineColumn {
  int64_t line = 0;
  int64_t column = 0;
};

/// The lines of a text as editors show them, and the one conversion between byte offsets and
/// line and column that every tool uses. Lines end at LF, CR LF and a lone CR; the line end is
/// no part of the line. Keeps the line starts and the characters that are not one byte long,
/// not the text, so a lookup costs a binary search whatever the length of the line.
class LineIndex {
 public:
  LineIndex() = default;
  explicit LineIndex(std::string_view text);

  /// The line and column of byte |offset| (clamped to the text). An offset inside a character
  /// of several bytes gives that character's column; one inside a line end gives the column
  /// just past the line.
  LineColumn Position(int64_t offset, ColumnUnit unit) const;
  /// The byte offset of |place|; a column past the end of its line gives the line's end, one
  /// inside a character of two UTF-16 units gives the character's start, a line past the last
  /// gives the end of the text.
  int64_t Offset(LineColumn place, ColumnUnit unit) const;

  int64_t lineCount() const { return static_cast<int64_t>(lineStarts_.size()); }
  int64_t textSize() const { return size_; }
  /// The offset of the first byte of |line|.
  int64_t LineStart(int64_t line) const { return lineStarts_[line]; }
  /// The offset just past the last byte of |line| before its line end.
  int64_t LineEnd(int64_t line) const { return lineEnds_[line]; }

 private:
  /// A character of more than one byte, or one counting two UTF-16 units.
  struct Wide {
    int64_t offset;
    uint8_t bytes;
    uint8_t utf16;
  };
  int64_t Width(size_t from, size_t to, ColumnUnit unit, int64_t bytes) const;
  size_t FirstWideAtOrAfter(int64_t offset) const;

  int64_t size_ = 0;
  std::vector<int64_t> lineStarts_;
  std::vector<int64_t> lineEnds_;
  std::vector<Wide> wide_;
  /// Prefix sums over wide_: bytes beyond one, and bytes beyond the UTF-16 units, before entry i.
  std::vector<int64_t> extraBytes_;
  std::vector<int64_t> extraOverUtf16_;
};

/// The length of the valid UTF-8 character that starts at |at|, or 1 when the byte there
/// starts none (|end| bounds the look-ahead).
int Utf8Length(const uint8_t* at, const uint8_t* end);

}  // namespace stackrun
