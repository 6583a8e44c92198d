/*
 * Builds the index in one pass over the text, skipping eight bytes at a time when none is LF, CR
 * or non-ASCII. It records each line start after a line end (a CR LF counting once), the CR of
 * each CR LF, and, for each valid multi-byte UTF-8 character, its bytes after the first and, for
 * 4-byte ones, its second byte. Columns are then differences of ranks: characters are bytes less
 * inner bytes, and UTF-16 units add the second bytes back. Offset inverts this by a search over
 * blocks and a word scan, and Cursor caches one line between calls.
 */
#include "loader/line_index.h"

#include <algorithm>

#include "loader/byte_words.h"

namespace stackrun {

int Utf8Length(const uint8_t* at, const uint8_t* end) {
  const uint8_t lead = at[0];
  if (lead < 0x80) return 1;
  int length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 1;
  }
  // A character cut short by the end of the text, or with a bad continuation byte, counts as a
  // single byte, and its remaining bytes are then read as leads in their turn.
  if (end - at < length || at[1] < low || at[1] > high) return 1;
  for (int i = 2; i < length; ++i) {
    if (at[i] < 0x80 || at[i] > 0xBF) return 1;
  }
  return length;
}

namespace {

/// The high bit of each of the 8 bytes at |at| that is LF, CR or no ASCII, the bytes that
/// matter to the index; later bytes may be marked as well (see ZeroBytes).
uint64_t LineOrWideBytes(const uint8_t* at) {
  const uint64_t bytes = LoadEight(at);
  // OR-ing the bytes sets the high bit of each non-ASCII byte, and the XOR turns LF or CR bytes
  // into 0 for ZeroBytes to mark.
  return (bytes | ZeroBytes(bytes ^ (kEachByte * '\n')) | ZeroBytes(bytes ^ (kEachByte * '\r'))) &
         (kEachByte << 7);
}

}  // namespace

LineIndex::LineIndex(std::string_view text)
    : size_(static_cast<int64_t>(text.size())),
      starts_(size_ + 1),
      crlf_(size_),
      inner_(size_),
      secondUnit_(size_) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = bytes + text.size();
  starts_.Add(0);
  for (const uint8_t* at = bytes; at < end;) {
    if (end - at >= 8) {
      const uint64_t marked = LineOrWideBytes(at);
      if (marked == 0) {
        at += 8;
        continue;
      }
      // A borrow only marks bytes after the first real one, so this count is exact.
      at += BeforeFirstMarked(marked);  // the first byte that matters to the index
    }
    const uint8_t byte = *at;
    if (byte == '\n' || byte == '\r') {
      // In "a\r\nb" the CR at 1 goes into crlf_ and the next line starts at 3.
      const bool pair = byte == '\r' && end - at > 1 && at[1] == '\n';
      if (pair) crlf_.Add(at - bytes);
      at += pair ? 2 : 1;
      starts_.Add(at - bytes);
    } else if (byte < 0x80) {
      ++at;
    } else {
      const int length = Utf8Length(at, end);
      AddCharacter(at - bytes, length);
      at += length;
    }
  }
  // Finish builds the per-block counts that Rank and Select read, so it must run before any
  // lookup.
  for (PositionSet* set : {&starts_, &crlf_, &inner_, &secondUnit_}) set->Finish();
}

void LineIndex::AddCharacter(int64_t offset, int length) {
  // For a 4-byte character at 10, inner_ gets 11, 12 and 13 and secondUnit_ gets 11.
  for (int k = 1; k < length; ++k) inner_.Add(offset + k);
  if (length == 4) secondUnit_.Add(offset + 1);
}

int64_t LineIndex::LineEnd(int64_t line) const {
  if (line + 1 >= lineCount()) return size_;
  const int64_t next = starts_.Select(line + 1);
  return next - (crlf_.Has(next - 2) ? 2 : 1);
}

int64_t LineIndex::Counted(int64_t offset, ColumnUnit unit) const {
  switch (unit) {
    case ColumnUnit::kCharacters: return offset - inner_.Rank(offset);
    // Before a 4-byte character's end at 14 from 10: 14 - 3 + 1 gives 12, two units for it.
    case ColumnUnit::kUtf16: return offset - inner_.Rank(offset) + secondUnit_.Rank(offset);
    case ColumnUnit::kBytes: break;
  }
  return offset;
}

int64_t LineIndex::CountedByte(int64_t counted, ColumnUnit unit, int64_t firstBlock,
                               int64_t lastBlock) const {
  constexpr int kShift = PositionSet::kBlockShift;
  // The last block with at most |counted| counted bytes before it: the byte is in it, within
  // its 8 words.
  while (firstBlock < lastBlock) {
    // Rounding the middle up lets firstBlock advance, so the search ends on the last block whose
    // start counts at most |counted|.
    const int64_t middle = firstBlock + (lastBlock - firstBlock + 1) / 2;
    if (Counted(middle << kShift, unit) <= counted) {
      firstBlock = middle;
    } else {
      lastBlock = middle - 1;
    }
  }
  int64_t left = counted - Counted(firstBlock << kShift, unit);
  for (int64_t word = firstBlock * PositionSet::kWordsPerBlock;; ++word) {
    // The bytes that count: those not inner_, plus, in UTF-16, the second bytes.
    uint64_t bits = ~inner_.Word(word);
    if (unit == ColumnUnit::kUtf16) bits |= secondUnit_.Word(word);
    const int ones = Ones(bits);
    if (left < ones) return word * 64 + SelectInWord(bits, static_cast<int>(left));
    left -= ones;
  }
}

LineColumn LineIndex::Position(int64_t offset, ColumnUnit unit) const {
  offset = std::clamp<int64_t>(offset, 0, size_);
  if (crlf_.Has(offset - 1)) --offset;  // the LF of a CR LF: the line's end
  // Rank(offset + 1) counts the starts at or before |offset|, so one less is the line number.
  const int64_t line = starts_.Rank(offset + 1) - 1;
  if (unit != ColumnUnit::kBytes) {
    while (inner_.Has(offset)) --offset;  // inside a character: its start
  }
  return {line, Counted(offset, unit) - Counted(starts_.Select(line), unit)};
}

LineColumn LineIndex::Cursor::Search(int64_t offset) {
  const LineIndex& index = lines_;
  offset = std::clamp<int64_t>(offset, 0, index.size_);
  if (index.crlf_.Has(offset - 1)) --offset;
  if (offset < start_ || offset >= next_) MoveTo(index.starts_.Rank(offset + 1) - 1);
  if (plain_) return {line_, offset - start_};
  while (index.inner_.Has(offset)) --offset;
  return {line_, index.Counted(offset, unit_) - countedAtStart_};
}

void LineIndex::Cursor::MoveTo(int64_t line) {
  line_ = line;
  start_ = starts_.Select(line);
  const bool last = line + 1 >= lines_.lineCount();
  next_ = last ? lines_.size_ + 1 : starts_.Select(line + 1);
  end_ = last ? lines_.size_ : next_ - (lines_.crlf_.Has(next_ - 2) ? 2 : 1);
  const PositionSet& inner = lines_.inner_;
  // The last line's next_ is size_ + 1, past what Rank accepts, hence the min. Equal ranks mean no
  // inner byte in the line.
  plain_ = unit_ == ColumnUnit::kBytes ||
           inner.Rank(start_) == inner.Rank(std::min(next_, lines_.size_));
  if (!plain_) countedAtStart_ = lines_.Counted(start_, unit_);
}

std::string LineIndex::Place(int64_t offset) const {
  const LineColumn place = Position(offset, ColumnUnit::kCharacters);
  return std::to_string(place.line + 1) + ":" + std::to_string(place.column + 1);
}

int64_t LineIndex::Offset(LineColumn place, ColumnUnit unit) const {
  if (place.line < 0) return 0;
  if (place.line >= lineCount()) return size_;
  const int64_t start = LineStart(place.line);
  const int64_t end = LineEnd(place.line);
  // A line has no more characters or units than bytes.
  const int64_t column = std::clamp<int64_t>(place.column, 0, end - start);
  if (unit == ColumnUnit::kBytes) return start + column;
  const int64_t counted = Counted(start, unit) + column;
  // A column at or past the line's last counted byte gives the line end.
  if (counted >= Counted(end, unit)) return end;
  const int64_t at = CountedByte(counted, unit, start >> PositionSet::kBlockShift,
                                 end >> PositionSet::kBlockShift);
  // The found byte may be the second byte of a 4-byte character, which begins its second unit; one
  // byte back is the lead.
  return secondUnit_.Has(at) ? at - 1 : at;  // inside a character of two units: its start
}

}  // namespace stackrun
