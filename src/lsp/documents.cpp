/*
 * Keeps the open documents keyed by URI, plus a list of the URIs whose text has moved ahead of its
 * analysis. Change edits the text at once and marks the document; Settle later analyzes each
 * marked document once and empties the list. Open and Close take a URI out of that list.
 */
#include "lsp/documents.h"

#include <algorithm>
#include <utility>

namespace stackrun::lsp {

namespace {

/// Applies |change| to |text|, whose lines |lines| indexes.
void Apply(std::string& text, const LineIndex& lines, const TextChange& change, ColumnUnit unit) {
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
  document.changed = false;
  // Open has just analyzed the text, so any earlier mark must go. Otherwise the URI would stay
  // listed while changed is false, and the next MarkChanged would list it twice.
  std::erase(changed_, uri);
  return document;
}

Document* Documents::Change(const std::string& uri, int64_t version,
                            const std::vector<TextChange>& changes, ColumnUnit unit) {
  const auto found = open_.find(uri);
  if (found == open_.end()) return nullptr;
  Document& document = found->second;
  for (const TextChange& change : changes) {
    if (!change.start || !change.end) {
      document.text = change.text;
    } else if (document.changed) {
      // After one edit the analysis's line index describes older text, so offsets come from an
      // index of the current text. This is why MarkChanged runs after every edit and not only at
      // the end.
      Apply(document.text, LineIndex(document.text), change, unit);  // the analysis is older
    } else {
      Apply(document.text, document.lines(), change, unit);
    }
    MarkChanged(uri, document);
  }
  MarkChanged(uri, document);  // a change without edits too: its version is news
  document.version = version;
  return &document;
}

void Documents::MarkChanged(const std::string& uri, Document& document) {
  if (!document.changed) changed_.push_back(uri);
  document.changed = true;
}

std::vector<std::string> Documents::Settle() {
  for (const std::string& uri : changed_) {
    Document& document = open_.at(uri);
    analysis::Analyze(document.text, document.analysis);
    document.changed = false;
  }
  return std::exchange(changed_, {});
}

bool Documents::Close(const std::string& uri) {
  // Settle looks up each listed URI with at(), which would throw for a document no longer open.
  std::erase(changed_, uri);
  return open_.erase(uri) > 0;
}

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
