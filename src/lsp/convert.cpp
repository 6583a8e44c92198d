/*
 * Converts source byte offsets into zero-based protocol positions and ranges, and protocol
 * positions back into offsets, always through a LineIndex. ToPosition and ToRange build Json
 * values. WriteRange writes the same objects into a JsonWriter with sorted keys and takes its
 * places from a cursor.
 */
#include "lsp/convert.h"

#include <algorithm>

namespace stackrun::lsp {

Json ToPosition(const LineIndex& lines, int64_t offset, ColumnUnit unit) {
  const LineColumn place = lines.Position(offset, unit);
  return {{"line", place.line}, {"character", place.column}};
}

Json ToRange(const LineIndex& lines, analysis::Range range, ColumnUnit unit) {
  return {{"start", ToPosition(lines, range.begin, unit)},
          {"end", ToPosition(lines, range.end, unit)}};
}

namespace {

void WritePosition(JsonWriter& out, LineColumn place) {
  out.BeginObject().Key("character").Number(place.column).Key("line").Number(place.line);
  out.EndObject();
}

}  // namespace

// Start is looked up before end so the cursor only moves forward; the keys are then written end
// before start, and character before line, to keep them sorted.
void WriteRange(JsonWriter& out, LineIndex::Cursor& places, analysis::Range range) {
  const LineColumn start = places.Position(range.begin);
  const LineColumn end = places.Position(range.end);
  out.BeginObject().Key("end");
  WritePosition(out, end);
  out.Key("start");
  WritePosition(out, start);
  out.EndObject();
}

namespace {

/// A line or column number as given, clamped to [0, 2^53]; what is no number throws.
int64_t Count(const Json& value) {
  constexpr int64_t kLargest = int64_t{1} << 53;
  // A float is clamped and then truncated, so 2.7 gives 2 and -3.0 gives 0. An unsigned value is
  // read as unsigned, so one above int64_t's range is clamped to 2^53 instead of turning negative.
  // A string or other non-number makes get throw a type error.
  if (value.is_number_float()) {
    return static_cast<int64_t>(std::clamp(value.get<double>(), 0.0, double(kLargest)));
  }
  if (value.is_number_unsigned()) {
    return static_cast<int64_t>(std::min<uint64_t>(value.get<uint64_t>(), kLargest));
  }
  return std::clamp<int64_t>(value.get<int64_t>(), 0, kLargest);
}

}  // namespace

LineColumn ToLineColumn(const Json& position) {
  return {Count(position.at("line")), Count(position.at("character"))};
}

int64_t ToOffset(const LineIndex& lines, const Json& position, ColumnUnit unit) {
  return lines.Offset(ToLineColumn(position), unit);
}

}  // namespace stackrun::lsp
