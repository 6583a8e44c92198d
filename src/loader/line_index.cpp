#include "loader/line_index.h"

#include <algorithm>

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
  if (end - at < length || at[1] < low || at[1] > high) return 1;
  for (int i = 2; i < length; ++i) {
    if (at[i] < 0x80 || at[i] > 0xBF) return 1;
  }
  return length;
}

LineIndex::LineIndex(std::string_view text) : size_(static_cast<int64_t>(text.size())) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = bytes + text.size();
  lineStarts_.push_back(0);
  extraBytes_.push_back(0);
  extraOverUtf16_.push_back(0);
  for (const uint8_t* at = bytes; at < end;) {
    const uint8_t byte = *at;
    if (byte == '\n' || byte == '\r') {
      lineEnds_.push_back(at - bytes);
      at += (byte == '\r' && at + 1 < end && at[1] == '\n') ? 2 : 1;
      lineStarts_.push_back(at - bytes);
      continue;
    }
    const int length = byte < 0x80 ? 1 : Utf8Length(at, end);
    if (length > 1) {
      const uint8_t units = length == 4 ? 2 : 1;
      wide_.push_back({at - bytes, static_cast<uint8_t>(length), units});
      extraBytes_.push_back(extraBytes_.back() + length - 1);
      extraOverUtf16_.push_back(extraOverUtf16_.back() + length - units);
    }
    at += length;
  }
  lineEnds_.push_back(size_);
}

size_t LineIndex::FirstWideAtOrAfter(int64_t offset) const {
  return static_cast<size_t>(
      std::lower_bound(wide_.begin(), wide_.end(), offset,
                       [](const Wide& wide, int64_t value) { return wide.offset < value; }) -
      wide_.begin());
}

/// The column width of |bytes| bytes that hold the wide characters [from, to).
int64_t LineIndex::Width(size_t from, size_t to, ColumnUnit unit, int64_t bytes) const {
  switch (unit) {
    case ColumnUnit::kCharacters: return bytes - (extraBytes_[to] - extraBytes_[from]);
    case ColumnUnit::kUtf16: return bytes - (extraOverUtf16_[to] - extraOverUtf16_[from]);
    case ColumnUnit::kBytes: break;
  }
  return bytes;
}

LineColumn LineIndex::Position(int64_t offset, ColumnUnit unit) const {
  offset = std::clamp<int64_t>(offset, 0, size_);
  const int64_t line =
      std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) - lineStarts_.begin() - 1;
  offset = std::min(offset, lineEnds_[line]);
  size_t upTo = FirstWideAtOrAfter(offset);
  if (unit != ColumnUnit::kBytes && upTo > 0 &&
      wide_[upTo - 1].offset + wide_[upTo - 1].bytes > offset) {
    offset = wide_[--upTo].offset;  // inside a character: its start
  }
  const int64_t start = lineStarts_[line];
  return {line, Width(FirstWideAtOrAfter(start), upTo, unit, offset - start)};
}

int64_t LineIndex::Offset(LineColumn place, ColumnUnit unit) const {
  if (place.line < 0) return 0;
  if (place.line >= lineCount()) return size_;
  const int64_t start = lineStarts_[place.line];
  const int64_t lineEnd = lineEnds_[place.line];
  const int64_t column = std::max<int64_t>(place.column, 0);
  if (unit == ColumnUnit::kBytes) return std::min(start + column, lineEnd);
  const size_t first = FirstWideAtOrAfter(start);
  const size_t last = FirstWideAtOrAfter(lineEnd);
  // The first wide character of the line that starts at |column| or later.
  size_t lo = first, hi = last;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (Width(first, mid, unit, wide_[mid].offset - start) < column) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo > first) {
    const Wide& before = wide_[lo - 1];
    const int64_t at = Width(first, lo - 1, unit, before.offset - start);
    const int64_t width = unit == ColumnUnit::kUtf16 ? before.utf16 : 1;
    if (at + width > column) return before.offset;  // inside the character
  }
  const int64_t bytes =
      column + (unit == ColumnUnit::kCharacters ? extraBytes_[lo] - extraBytes_[first]
                                                : extraOverUtf16_[lo] - extraOverUtf16_[first]);
  return std::min(start + bytes, lineEnd);
}

}  // namespace stackrun
