#pragma once

#include <cstdint>
#include <string_view>

#include "loader/line_index.h"

namespace stackrun {

/// Where a stored program byte came from in the source file, as an editor shows it.
struct SourcePosition {
  int64_t line;    ///< from 1; LF, CR LF and a lone CR each end a line
  int64_t column;  ///< from 1, in characters of the line (comments included), see LineIndex
};

/// Maps stored program positions back to the source. It keeps the set of source offsets whose
/// bytes the loader stored (see PositionSet): stored byte p came from the member with p members
/// before it. With its line index it takes at most 0.75 bytes per source byte. Built only when
/// a tool asks for it.
class SourceMap {
 public:
  /// Maps the whole source |source|, whose bytes the loader classifies as it stores them.
  void Build(std::string_view source);
  /// The source byte offset of stored byte |position|, 0 <= |position| < storedCount().
  int64_t OffsetOf(int64_t position) const;
  /// The source line and column of stored byte |position|.
  SourcePosition At(int64_t position) const;
  /// How many bytes the loader stores from the source.
  int64_t storedCount() const { return stored_.count(); }
  const LineIndex& lines() const { return lines_; }

  /// OffsetOf for positions asked for mostly in increasing order (see PositionSet::Cursor): one
  /// among the stored bytes that stood side by side with the last one asked for costs an
  /// addition; one far ahead or behind is searched.
  class Cursor {
   public:
    explicit Cursor(const SourceMap& map) : offsets_(map.stored_) {}
    int64_t OffsetOf(int64_t position) { return offsets_.Select(position); }

   private:
    PositionSet::Cursor offsets_;
  };

 private:
  PositionSet stored_;  ///< the source offsets of the stored bytes
  LineIndex lines_;
};

}  // namespace stackrun
