#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "loader/line_index.h"

namespace stackrun {

/// Where a stored program byte came from in the source file, as an editor shows it.
struct SourcePosition {
  int64_t line;    ///< from 1; LF, CR LF and a lone CR each end a line
  int64_t column;  ///< from 1, in characters of the line (comments included), see LineIndex
};

/// Maps stored program positions back to the source. It keeps one segment per run of stored
/// bytes that stood side by side in the source, so it stays small: about one entry per line
/// and per comment. Built only when a tool asks for it.
class SourceMap {
 public:
  /// Maps the whole source |source|, whose bytes the loader classifies as it stores them.
  void Build(std::string_view source);
  /// The source byte offset of stored byte |position|, 0 <= |position| < storedCount().
  int64_t OffsetOf(int64_t position) const;
  /// The source line and column of stored byte |position|.
  SourcePosition At(int64_t position) const;
  /// How many bytes the loader stores from the source.
  int64_t storedCount() const { return stored_; }
  const LineIndex& lines() const { return lines_; }

  /// OffsetOf for positions asked for mostly in increasing order: the next one costs a step or
  /// two forward over the segments instead of a search; one far ahead or behind is searched.
  class Cursor {
   public:
    explicit Cursor(const SourceMap& map) : map_(map) {}
    int64_t OffsetOf(int64_t position);

   private:
    const SourceMap& map_;
    size_t segment_ = 0;
  };

 private:
  struct Segment {
    int64_t firstStored;
    int64_t offset;  ///< of the first stored byte in the source
  };
  /// The segment that holds |position|.
  size_t SegmentOf(int64_t position) const;

  std::vector<Segment> segments_;
  int64_t stored_ = 0;
  LineIndex lines_;
};

}  // namespace stackrun
