#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace stackrun {

/// Where a stored program byte came from in the source file.
struct SourcePosition {
  int64_t line;    ///< from 1; LF, CR LF, a lone CR and NUL each end a line
  int64_t column;  ///< from 1, counting every byte of the line, comments included
};

/// Maps stored positions back to source lines and columns. It keeps one segment per run of
/// stored bytes that stood side by side on one source line, so it stays small: about one entry
/// per line and per comment. Built only when a tool asks for it.
class SourceMap {
 public:
  /// Takes the next |size| bytes of the source, classified as the loader classifies them.
  void Feed(const uint8_t* data, size_t size);
  /// The source position of stored byte |position|, one of the bytes fed so far.
  SourcePosition At(int64_t position) const;

 private:
  struct Segment {
    int64_t firstStored;
    SourcePosition start;
  };
  std::vector<Segment> segments_;
  void NewLine();

  int64_t stored_ = 0;
  int64_t line_ = 1;
  int64_t column_ = 1;
  bool inComment_ = false;
  bool afterCarriageReturn_ = false;
  SourcePosition previous_ = {0, 0};
};

}  // namespace stackrun
