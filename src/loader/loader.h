#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "loader/source_map.h"
#include "machine/machine.h"

namespace stackrun {

/// Turns source bytes into program bytes: LF and NUL end lines and CR is dropped, lines are
/// joined with nothing between them, letters are lower-cased (ISO 8859-1), and `|` switches a
/// comment on or off across lines. Neither `|` nor anything inside a comment is stored.
class SourceFilter {
 public:
  explicit SourceFilter(ByteBuffer& out) : out_(out) {}
  /// Filters the next |size| bytes of the source onto the end of the output.
  void Feed(const uint8_t* data, size_t size);
  bool inComment() const { return inComment_; }

 private:
  ByteBuffer& out_;
  bool inComment_ = false;
};

enum class LoadResult { kLoaded, kUnclosedComment, kCannotOpen };

/// Fills the code buffer and codeLength of |m| from the bytes of a whole source file.
LoadResult LoadSourceBytes(Machine& m, std::string_view source, SourceMap* map = nullptr);

/// Sets sourcePath from |args| (entry 1 if present, entry 0 being the program's name) and
/// loads that file. A directory cannot be opened; pipes and other special files are read to
/// their end; a read error keeps what was read.
/// When |map| is given, it is built from the same bytes.
LoadResult LoadSource(Machine& m, const std::vector<std::string>& args, SourceMap* map = nullptr);

}  // namespace stackrun
