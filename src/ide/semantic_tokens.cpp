#include <algorithm>
#include <cstddef>

#include "ide/features.h"

namespace stackrun::ide {

namespace {

using analysis::Definition;
using analysis::Instruction;

/// The token of an instruction, by the kind of work it does; none for no-operations.
std::optional<TokenType> TypeOf(Op op) {
  switch (OpCategory(op)) {
    case Category::kConstant: return TokenType::kNumber;
    case Category::kStack:
    case Category::kInvalid: return TokenType::kOperator;
    case Category::kControl: return TokenType::kKeyword;
    case Category::kConsole: return TokenType::kMethod;
    case Category::kCommandQueue: return TokenType::kMacro;
    case Category::kNoOperation:
    case Category::kEngine: return std::nullopt;
  }
  return std::nullopt;
}

/// Collects tokens over program bytes, one token per run of bytes that stand side by side in
/// the source; such a run never crosses a line end, which the loader does not store.
class TokenWriter {
 public:
  TokenWriter(const Analysis& a, std::vector<Token>& tokens) : offsets_(a.map), tokens_(tokens) {}

  /// Program bytes [first, end) as one kind of token.
  void Add(int64_t first, int64_t end, TokenType type, uint32_t modifiers = 0) {
    if (first >= end) return;
    // Source offsets grow with program positions: bytes whose offsets spread no further than
    // their positions stand side by side, which is how most instructions are written.
    const int64_t begin = offsets_.OffsetOf(first);
    if (offsets_.OffsetOf(end - 1) - begin == end - 1 - first) {
      tokens_.push_back({{begin, begin + end - first}, type, modifiers});
      return;
    }
    for (int64_t p = first; p < end; ++p) {
      const int64_t offset = offsets_.OffsetOf(p);
      Token* last = tokens_.empty() ? nullptr : &tokens_.back();
      if (p > first && last->range.end == offset) {
        ++last->range.end;
      } else {
        tokens_.push_back({{offset, offset + 1}, type, modifiers});
      }
    }
  }

 private:
  SourceMap::Cursor offsets_;  // asked for in program order
  std::vector<Token>& tokens_;
};

/// The pieces of |comment| on each of its lines; |places| counts bytes.
void AddComment(LineIndex::Cursor& places, const LineIndex& lines, Range comment,
                std::vector<Token>& tokens) {
  const int64_t first = places.Position(comment.begin).line;
  const int64_t last = places.Position(comment.end).line;
  if (first == last) {
    if (comment.begin < comment.end) tokens.push_back({comment, TokenType::kComment, 0});
    return;
  }
  for (int64_t line = first; line <= last; ++line) {
    const Range piece{std::max(comment.begin, lines.LineStart(line)),
                      std::min(comment.end, lines.LineEnd(line))};
    if (piece.begin < piece.end) tokens.push_back({piece, TokenType::kComment, 0});
  }
}

void AddInstruction(const Analysis& a, const Instruction& i, TokenWriter& out) {
  const std::optional<TokenType> type = TypeOf(i.op);
  if (!type) return;
  const int64_t end = std::min<int64_t>(i.position + i.length, a.codeLength);
  if (OpOperand(i.op) != Operand::kLabelName) return out.Add(i.position, end, *type);
  const int64_t name = i.position + i.length - OperandBytes(Operand::kLabelName);
  out.Add(i.position, name, *type);
  out.Add(name, end, TokenType::kFunction);
}

void AddDefinition(const Definition& d, TokenWriter& out) {
  out.Add(d.position, d.position + 1, TokenType::kKeyword);
  out.Add(d.position + 1, d.position + 4, TokenType::kFunction,
          kDeclaration | (d.counts ? 0u : static_cast<uint32_t>(kDeprecated)));
}

constexpr auto kBeginsBefore = [](const Token& x, const Token& y) {
  return x.range.begin < y.range.begin;
};

}  // namespace

std::vector<Token> SemanticTokens(const Analysis& a) {
  std::vector<Token> tokens;
  SemanticTokens(a, tokens);
  return tokens;
}

void SemanticTokens(const Analysis& a, std::vector<Token>& tokens) {
  tokens.clear();
  tokens.reserve(a.instructions.size() + a.definitions.size() * 2 + a.comments.size());
  // Three lists, each in source order, one after the other: the instructions and the
  // definitions in program order, which the loader keeps in source order, and the comments.
  // Each is merged into those before it; a token that begins where one of an earlier list
  // begins comes after it.
  TokenWriter instructions(a, tokens);
  for (const Instruction& i : a.instructions) AddInstruction(a, i, instructions);
  const auto definitionsStart = static_cast<std::ptrdiff_t>(tokens.size());
  TokenWriter definitions(a, tokens);
  for (const Definition& d : a.definitions) AddDefinition(d, definitions);
  std::inplace_merge(tokens.begin(), tokens.begin() + definitionsStart, tokens.end(),
                     kBeginsBefore);
  const auto commentsStart = static_cast<std::ptrdiff_t>(tokens.size());
  LineIndex::Cursor places(a.map.lines(), ColumnUnit::kBytes);
  for (const Range& comment : a.comments) AddComment(places, a.map.lines(), comment, tokens);
  std::inplace_merge(tokens.begin(), tokens.begin() + commentsStart, tokens.end(), kBeginsBefore);
  // A definition whose `*` is an operand shares bytes with that instruction; the instruction,
  // which begins first, keeps them.
  size_t kept = 0;
  for (const Token& token : tokens) {
    if (kept == 0 || tokens[kept - 1].range.end <= token.range.begin) tokens[kept++] = token;
  }
  tokens.resize(kept);
}

}  // namespace stackrun::ide
