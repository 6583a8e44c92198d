#pragma once

// The documents a client has open: their text as the editor would save it (UTF-8), edited in
// place as changes arrive, and the analysis of the current text.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/analysis.h"
#include "loader/line_index.h"

namespace stackrun::lsp {

struct Document {
  std::string text;
  int64_t version = 0;
  analysis::Analysis analysis;  ///< of |text|

  const LineIndex& lines() const { return analysis.map.lines(); }
};

/// One change of a didChange: |text| replaces the range from |start| to |end|, or the whole
/// text when there is no range.
struct TextChange {
  std::optional<LineColumn> start;
  std::optional<LineColumn> end;
  std::string text;
};

class Documents {
 public:
  /// Opens (or opens again) |uri| with |text|, and analyzes it.
  Document& Open(const std::string& uri, int64_t version, std::string text);
  /// Applies |changes| in order, each to the text the one before it left, and analyzes the
  /// result; nullptr when |uri| is not open. Columns count in |unit|.
  Document* Change(const std::string& uri, int64_t version, const std::vector<TextChange>& changes,
                   ColumnUnit unit);
  /// False when |uri| was not open.
  bool Close(const std::string& uri);
  /// The open document |uri|, or nullptr.
  const Document* Find(const std::string& uri) const;
  /// The URIs of the open documents, sorted.
  std::vector<std::string> Uris() const;

 private:
  std::unordered_map<std::string, Document> open_;
};

}  // namespace stackrun::lsp
