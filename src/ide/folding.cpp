/*
 * Builds folding ranges from the label definitions and the comments in the analysis, turning
 * offsets into 0-based lines through the document's LineIndex counted in bytes. Bodies end at
 * their last line that is not blank, and comments end a line early when text follows on their last
 * line. Both kinds are gathered into one list and then sorted, so that a fold comes before the
 * folds that start on its line and end sooner.
 */
#include "ide/folding.h"

#include <algorithm>

namespace stackrun::ide {

namespace {

int64_t LineOf(const Analysis& a, int64_t offset) {
  return a.map.lines().Position(offset, ColumnUnit::kBytes).line;
}

bool Blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) { return ch == ' ' || ch == '\t'; });
}

/// The bytes of |text| in [begin, end).
std::string_view Between(std::string_view text, int64_t begin, int64_t end) {
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

void AddComments(const Analysis& a, std::string_view text, std::vector<Fold>& folds) {
  const LineIndex& lines = a.map.lines();
  for (const Range comment : a.comments) {
    const int64_t first = LineOf(a, comment.begin);
    // The last byte: the closing `|`, or for a comment never closed the end of the text.
    int64_t last = LineOf(a, comment.end - 1);
    // Text after the closing `|` on its last line stays outside the fold; max keeps the span empty
    // when the comment reaches past that line's end.
    if (!Blank(Between(text, comment.end, std::max(comment.end, lines.LineEnd(last))))) --last;
    if (last > first) folds.push_back({first, last, true});
  }
}

/// The last line in [first, last] that holds more than spaces and tabs, or |first|.
int64_t LastFilledLine(const Analysis& a, std::string_view text, int64_t first, int64_t last) {
  const LineIndex& lines = a.map.lines();
  while (last > first && Blank(Between(text, lines.LineStart(last), lines.LineEnd(last)))) --last;
  return last;
}

void AddBodies(const Analysis& a, std::string_view text, std::vector<Fold>& folds) {
  const auto& definitions = a.definitions;
  // The line of the end of the text ends the last definition's body.
  const int64_t end = LineOf(a, static_cast<int64_t>(text.size()));
  for (size_t k = 0; k < definitions.size(); ++k) {
    const int64_t first = LineOf(a, definitions[k].range.begin);
    const int64_t next =
        k + 1 < definitions.size() ? LineOf(a, definitions[k + 1].range.begin) - 1 : end;
    const int64_t last = LastFilledLine(a, text, first, next);
    if (last > first) folds.push_back({first, last, false});
  }
}

}  // namespace

std::vector<Fold> Folds(const Analysis& a, std::string_view text) {
  std::vector<Fold> folds;
  AddBodies(a, text, folds);
  AddComments(a, text, folds);
  std::stable_sort(folds.begin(), folds.end(), [](const Fold& x, const Fold& y) {
    // On the same first line the longer fold goes first, so an outer fold precedes the one inside
    // it.
    return x.firstLine != y.firstLine ? x.firstLine < y.firstLine : x.lastLine > y.lastLine;
  });
  return folds;
}

}  // namespace stackrun::ide
