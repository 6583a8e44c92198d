#pragma once

// The documents a client has open: their text as the editor would save it (UTF-8), edited in
// place as changes arrive, and the analysis of the text. Changes are applied as they come and
// analyzed when the server settles them, so a burst of changes costs one analysis.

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
  analysis::Analysis analysis;  ///< of |text|, unless |changed|
  bool changed = false;         ///< |text| changed since the analysis: Documents::Settle is due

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
  /// Applies |changes| in order, each to the text the one before it left, and marks the
  /// document changed; nullptr when |uri| is not open. Columns count in |unit|.
  Document* Change(const std::string& uri, int64_t version, const std::vector<TextChange>& changes,
                   ColumnUnit unit);
  /// Analyzes every document changed since its analysis; their URIs, in the order of their
  /// first change.
  std::vector<std::string> Settle();
  /// False when |uri| was not open.
  bool Close(const std::string& uri);
  /// The open document |uri|, or nullptr.
  const Document* Find(const std::string& uri) const;
  /// The URIs of the open documents, sorted.
  std::vector<std::string> Uris() const;

 private:
  void MarkChanged(const std::string& uri, Document& document);

  std::unordered_map<std::string, Document> open_;
  std::vector<std::string> changed_;  ///< the URIs of the documents marked changed
};

}  // namespace stackrun::lsp
