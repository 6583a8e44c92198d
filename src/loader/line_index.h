#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "loader/position_set.h"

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
/// no part of the line.
///
/// Keeps no text, only four sets of byte offsets (see PositionSet): the line starts, the CR of
/// each CR LF, the bytes of a character after its first, and the second byte of each character
/// of 4 bytes. A set costs at most 0.15 bytes per source byte and nothing when it is empty, so
/// the index takes at most 0.6 bytes per source byte (and a few hundred bytes), about 0.15 for
/// ASCII text with LF line ends. A lookup costs a few binary searches over 512-byte blocks and
/// scans of at most 8 words, whatever the length of the line.
class LineIndex {
 public:
  LineIndex() = default;
  explicit LineIndex(std::string_view text);

  /// The line and column of byte |offset| (clamped to the text). An offset inside a character
  /// of several bytes gives that character's column; one inside a line end gives the column
  /// just past the line.
  LineColumn Position(int64_t offset, ColumnUnit unit) const;
  /// "line:column" of |offset| as people read it, both from 1, the column in characters.
  std::string Place(int64_t offset) const;
  /// The byte offset of |place|; a column past the end of its line gives the line's end, one
  /// inside a character of two UTF-16 units gives the character's start, a line past the last
  /// gives the end of the text.
  int64_t Offset(LineColumn place, ColumnUnit unit) const;

  int64_t lineCount() const { return starts_.count(); }
  int64_t textSize() const { return size_; }
  /// The offset of the first byte of |line|.
  int64_t LineStart(int64_t line) const { return starts_.Select(line); }
  /// The offset just past the last byte of |line| before its line end.
  int64_t LineEnd(int64_t line) const;

  /// Position for offsets asked for mostly in increasing order, as a tool turns a list of
  /// places in source order into lines and columns. It keeps the line of the last offset: one
  /// on that line costs a subtraction when the line holds no character of several bytes (or
  /// columns count bytes), the ranks of its column otherwise; one on another line finds that
  /// line with a rank and the selects of its start and end, near the last ones when the line
  /// comes later.
  class Cursor {
   public:
    Cursor(const LineIndex& lines, ColumnUnit unit)
        : lines_(lines), starts_(lines.starts_), unit_(unit) {}
    /// The same as lines.Position(|offset|, unit).
    LineColumn Position(int64_t offset) {
      if (plain_ && start_ <= offset && offset <= end_) return {line_, offset - start_};
      return Search(offset);
    }

   private:
    /// Position for an offset off the cursor's line or on a line that is not plain.
    LineColumn Search(int64_t offset);
    /// Makes |line| the cursor's line.
    void MoveTo(int64_t line);

    const LineIndex& lines_;
    PositionSet::Cursor starts_;
    ColumnUnit unit_;
    /// The cursor's line: its number, the offsets [start_, next_) that lie on it (its line end
    /// included), where its line end begins and, unless plain_, the bytes that count before its
    /// start. At first no line: [0, 0).
    int64_t line_ = -1;
    int64_t start_ = 0;
    int64_t next_ = 0;
    int64_t end_ = 0;
    int64_t countedAtStart_ = 0;
    /// Every byte of the line counts in unit_ (bytes, or a line without a character of several
    /// bytes): a column is the offset less the line's start.
    bool plain_ = false;
  };

 private:
  /// Adds the character of |length| bytes at |offset|, |length| > 1.
  void AddCharacter(int64_t offset, int length);
  /// The bytes before |offset| that count in |unit|: a column is the difference of two of
  /// these.
  int64_t Counted(int64_t offset, ColumnUnit unit) const;
  /// The byte that counts in |unit| with |counted| such bytes before it, which stands in the
  /// blocks [|firstBlock|, |lastBlock|].
  int64_t CountedByte(int64_t counted, ColumnUnit unit, int64_t firstBlock,
                      int64_t lastBlock) const;

  int64_t size_ = 0;
  PositionSet starts_;      ///< the first byte of each line, 0 included; over [0, size]
  PositionSet crlf_;        ///< the CR of each CR LF
  PositionSet inner_;       ///< the bytes of a valid character of several bytes after its first:
                            ///< they count as no character, and as no UTF-16 unit...
  PositionSet secondUnit_;  ///< ...except the second byte of a character of 4 bytes, which
                            ///< begins its second UTF-16 unit
};

/// The length of the valid UTF-8 character that starts at |at|, or 1 when the byte there
/// starts none (|end| bounds the look-ahead).
int Utf8Length(const uint8_t* at, const uint8_t* end);

}  // namespace stackrun
