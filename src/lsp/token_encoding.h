#pragma once

// Semantic tokens as the protocol sends them: five numbers per token, each token placed
// relative to the one before it, and the edit that turns one such list into the next.

#include <cstdint>
#include <span>
#include <vector>

#include "loader/line_index.h"
#include "ide/features.h"

namespace stackrun::lsp {

// The features the server shares with the page, by their own names.
using namespace stackrun::ide;

/// |tokens|, in source order, as the protocol packs them: the line and the start of each token
/// relative to the token before (the start only on the same line; the first token's relative to
/// the document's start), its length, type and modifier bits. Columns count in |unit|; a token
/// that covers no column is left out.
std::vector<uint32_t> EncodeTokens(std::span<const Token> tokens, const LineIndex& lines,
                                   ColumnUnit unit);
/// The same into |data|, whose storage is kept and reused.
void EncodeTokens(std::span<const Token> tokens, const LineIndex& lines, ColumnUnit unit,
                  std::vector<uint32_t>& data);

/// The tokens of |tokens| (in source order, none overlapping another) that share a byte with
/// |range|.
std::span<const Token> TokensIn(std::span<const Token> tokens, Range range);

/// One edit of a list of numbers: |deleteCount| numbers from |start| on give way to |data|.
struct TokenEdit {
  size_t start = 0;
  size_t deleteCount = 0;
  std::span<const uint32_t> data;
};

/// The edit that turns |before| into |after| and keeps what they share at both ends; |data|
/// points into |after|.
TokenEdit DiffTokens(std::span<const uint32_t> before, std::span<const uint32_t> after);

}  // namespace stackrun::lsp
