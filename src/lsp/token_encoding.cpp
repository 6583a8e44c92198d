/*
 * Packs source-ordered tokens into the protocol's five numbers each, selects the tokens that meet
 * a byte range by binary search, and finds one edit between two packed lists; the EncodeTokens
 * that takes a vector does the work into that reused storage.
 */
#include "lsp/token_encoding.h"

#include <algorithm>

namespace stackrun::lsp {

std::vector<uint32_t> EncodeTokens(std::span<const Token> tokens, const LineIndex& lines,
                                   ColumnUnit unit) {
  std::vector<uint32_t> data;
  EncodeTokens(tokens, lines, unit, data);
  return data;
}

void EncodeTokens(std::span<const Token> tokens, const LineIndex& lines, ColumnUnit unit,
                  std::vector<uint32_t>& data) {
  // Sized for every token up front and trimmed at the end, because zero-length tokens are dropped.
  data.resize(tokens.size() * 5);
  uint32_t* at = data.data();
  LineIndex::Cursor places(lines, unit);
  LineColumn previous;
  for (const Token& token : tokens) {
    const LineColumn start = places.Position(token.range.begin);
    // A token never crosses a line end: its end is on its line.
    const int64_t length = places.Position(token.range.end).column - start.column;
    if (length <= 0) continue;
    const bool sameLine = start.line == previous.line;
    at[0] = static_cast<uint32_t>(start.line - previous.line);
    at[1] = static_cast<uint32_t>(sameLine ? start.column - previous.column : start.column);
    at[2] = static_cast<uint32_t>(length);
    at[3] = static_cast<uint32_t>(token.type);
    at[4] = token.modifiers;
    at += 5;
    previous = start;
  }
  data.resize(static_cast<size_t>(at - data.data()));
}

std::span<const Token> TokensIn(std::span<const Token> tokens, Range range) {
  if (range.begin >= range.end) return {};
  // Needs sorted, disjoint tokens: first is the first token ending after range.begin, last the
  // first from there starting at or after range.end.
  const auto first = std::partition_point(
      tokens.begin(), tokens.end(), [&](const Token& t) { return t.range.end <= range.begin; });
  const auto last = std::partition_point(first, tokens.end(),
                                         [&](const Token& t) { return t.range.begin < range.end; });
  return {first, last};
}

TokenEdit DiffTokens(std::span<const uint32_t> before, std::span<const uint32_t> after) {
  const size_t shorter = std::min(before.size(), after.size());
  size_t front = 0;
  while (front < shorter && before[front] == after[front]) ++front;
  size_t back = 0;
  // Capped so prefix and suffix share no number: before [1,1] and after [1,1,1] give start 2,
  // delete 0, data [1].
  while (back < shorter - front &&
         before[before.size() - 1 - back] == after[after.size() - 1 - back]) {
    ++back;
  }
  return {front, before.size() - front - back, after.subspan(front, after.size() - front - back)};
}

}  // namespace stackrun::lsp
