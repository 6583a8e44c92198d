#include "loader/source_map.h"

#include <algorithm>

#include "loader/source_bytes.h"

namespace stackrun {

void SourceMap::Feed(const uint8_t* data, size_t size) {
  for (const uint8_t* end = data + size; data < end; ++data) {
    const uint8_t byte = *data;
    const SourceByte kind = kSourceByte[byte];
    const bool afterCarriageReturn = afterCarriageReturn_;
    afterCarriageReturn_ = kind == SourceByte::kCarriageReturn;
    if (kind == SourceByte::kLineEnd || kind == SourceByte::kCarriageReturn) {
      if (!(afterCarriageReturn && byte == '\n')) NewLine();  // CR LF ends one line
      continue;
    }
    const SourcePosition here = {line_, column_++};
    if (kind == SourceByte::kCommentBar) inComment_ = !inComment_;
    if (kind == SourceByte::kCommentBar || inComment_) continue;
    if (here.line != previous_.line || here.column != previous_.column + 1) {
      segments_.push_back({stored_, here});
    }
    previous_ = here;
    ++stored_;
  }
}

void SourceMap::NewLine() {
  ++line_;
  column_ = 1;
}

SourcePosition SourceMap::At(int64_t position) const {
  auto after = std::upper_bound(
      segments_.begin(), segments_.end(), position,
      [](int64_t value, const Segment& segment) { return value < segment.firstStored; });
  const Segment& segment = *(after - 1);
  return {segment.start.line, segment.start.column + (position - segment.firstStored)};
}

}  // namespace stackrun
