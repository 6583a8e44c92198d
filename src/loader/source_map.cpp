#include "loader/source_map.h"

#include <algorithm>

#include "loader/source_bytes.h"

namespace stackrun {

void SourceMap::Build(std::string_view source) {
  segments_.clear();
  stored_ = 0;
  bool inComment = false;
  int64_t previous = -2;  // the offset of the last stored byte
  for (size_t i = 0; i < source.size(); ++i) {
    const SourceByte kind = kSourceByte[static_cast<uint8_t>(source[i])];
    if (kind == SourceByte::kCommentBar) inComment = !inComment;
    if (kind != SourceByte::kCharacter || inComment) continue;
    const auto offset = static_cast<int64_t>(i);
    if (offset != previous + 1) segments_.push_back({stored_, offset});
    previous = offset;
    ++stored_;
  }
  lines_ = LineIndex(source);
}

size_t SourceMap::SegmentOf(int64_t position) const {
  auto after = std::upper_bound(
      segments_.begin(), segments_.end(), position,
      [](int64_t value, const Segment& segment) { return value < segment.firstStored; });
  return static_cast<size_t>(after - segments_.begin()) - 1;
}

int64_t SourceMap::OffsetOf(int64_t position) const {
  const Segment& segment = segments_[SegmentOf(position)];
  return segment.offset + (position - segment.firstStored);
}

int64_t SourceMap::Cursor::OffsetOf(int64_t position) {
  const std::vector<Segment>& segments = map_.segments_;
  // A few steps forward cover the next position asked for in a walk; anything farther, or
  // behind, is searched.
  constexpr size_t kSteps = 4;
  size_t step = 0;
  if (position >= segments[segment_].firstStored) {
    while (step < kSteps && segment_ + 1 < segments.size() &&
           segments[segment_ + 1].firstStored <= position) {
      ++segment_;
      ++step;
    }
  }
  if (position < segments[segment_].firstStored ||
      (step == kSteps && segment_ + 1 < segments.size() &&
       segments[segment_ + 1].firstStored <= position)) {
    segment_ = map_.SegmentOf(position);
  }
  return segments[segment_].offset + (position - segments[segment_].firstStored);
}

SourcePosition SourceMap::At(int64_t position) const {
  const LineColumn place = lines_.Position(OffsetOf(position), ColumnUnit::kCharacters);
  return {place.line + 1, place.column + 1};
}

}  // namespace stackrun
