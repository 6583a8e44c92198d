#include "loader/source_map.h"

#include <algorithm>

#include "loader/loader.h"

namespace stackrun {

void SourceMap::Feed(const uint8_t* data, size_t size) {
  for (const uint8_t* end = data + size; data < end; ++data) {
    const uint8_t byte = *data;
    if (byte == '\n' || byte == 0) {
      ++line_;
      column_ = 1;
      continue;
    }
    const SourcePosition here = {line_, column_++};
    const uint8_t stored = LowerSourceByte(byte);
    if (stored == '|') inComment_ = !inComment_;
    if (stored == '|' || stored == 0 || inComment_) continue;
    if (here.line != previous_.line || here.column != previous_.column + 1) {
      segments_.push_back({stored_, here});
    }
    previous_ = here;
    ++stored_;
  }
}

SourcePosition SourceMap::At(int64_t position) const {
  auto after = std::upper_bound(
      segments_.begin(), segments_.end(), position,
      [](int64_t value, const Segment& segment) { return value < segment.firstStored; });
  const Segment& segment = *(after - 1);
  return {segment.start.line, segment.start.column + (position - segment.firstStored)};
}

}  // namespace stackrun
