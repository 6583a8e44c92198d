#include <algorithm>

#include "lsp/features.h"

namespace stackrun::lsp {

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
  SourceMap::Cursor offsets_;  // instructions, then definitions, each in program order
  std::vector<Token>& tokens_;
};

void AddComment(const LineIndex& lines, Range comment, std::vector<Token>& tokens) {
  const int64_t first = lines.Position(comment.begin, ColumnUnit::kBytes).line;
  const int64_t last = lines.Position(comment.end, ColumnUnit::kBytes).line;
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

}  // namespace

std::vector<Token> SemanticTokens(const Analysis& a) {
  std::vector<Token> tokens;
  TokenWriter out(a, tokens);
  for (const Instruction& i : a.instructions) AddInstruction(a, i, out);
  for (const Definition& d : a.definitions) AddDefinition(d, out);
  for (const Range& comment : a.comments) AddComment(a.map.lines(), comment, tokens);
  std::stable_sort(tokens.begin(), tokens.end(),
                   [](const Token& x, const Token& y) { return x.range.begin < y.range.begin; });
  // A definition whose `*` is an operand shares bytes with that instruction; the instruction
  // keeps them.
  std::vector<Token> kept;
  kept.reserve(tokens.size());
  for (const Token& token : tokens) {
    if (kept.empty() || kept.back().range.end <= token.range.begin) kept.push_back(token);
  }
  return kept;
}

}  // namespace stackrun::lsp
