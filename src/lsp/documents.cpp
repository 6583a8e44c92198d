#include "lsp/documents.h"

#include <algorithm>

namespace stackrun::lsp {

namespace {

/// Applies |change| to |text|, whose lines |lines| indexes.
void Apply(std::string& text, const LineIndex& lines, const TextChange& change, ColumnUnit unit) {
  if (!change.start || !change.end) {
    text = change.text;
    return;
  }
  const int64_t begin = lines.Offset(*change.start, unit);
  // An end before the start would leave nothing sensible to replace: nothing is removed.
  const int64_t end = std::max(begin, lines.Offset(*change.end, unit));
  text.replace(static_cast<size_t>(begin), static_cast<size_t>(end - begin), change.text);
}

}  // namespace

Document& Documents::Open(const std::string& uri, int64_t version, std::string text) {
  Document& document = open_[uri];
  document.version = version;
  document.text = std::move(text);
  analysis::Analyze(document.text, document.analysis);
  return document;
}

Document* Documents::Change(const std::string& uri, int64_t version,
                            const std::vector<TextChange>& changes, ColumnUnit unit) {
  const auto found = open_.find(uri);
  if (found == open_.end()) return nullptr;
  Document& document = found->second;
  for (size_t k = 0; k < changes.size(); ++k) {
    // The analysis indexes the text before the first change; later ones need a fresh index.
    if (k == 0) {
      Apply(document.text, document.lines(), changes[k], unit);
    } else {
      Apply(document.text, LineIndex(document.text), changes[k], unit);
    }
  }
  document.version = version;
  analysis::Analyze(document.text, document.analysis);
  return &document;
}

bool Documents::Close(const std::string& uri) { return open_.erase(uri) > 0; }

const Document* Documents::Find(const std::string& uri) const {
  const auto found = open_.find(uri);
  return found == open_.end() ? nullptr : &found->second;
}

std::vector<std::string> Documents::Uris() const {
  std::vector<std::string> uris;
  uris.reserve(open_.size());
  for (const auto& entry : open_) uris.push_back(entry.first);
  std::sort(uris.begin(), uris.end());
  return uris;
}

}  // namespace stackrun::lsp
