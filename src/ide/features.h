#pragma once

// What the language server knows about a program, as pure functions of its analysis: no JSON,
// no protocol, and positions as source byte offsets. The server turns offsets into lines and
// columns of the negotiated encoding through the document's LineIndex.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/analysis.h"

namespace stackrun::ide {

using analysis::Analysis;
using analysis::Range;

/// A text for the place under the cursor, in Markdown.
struct HoverText {
  Range range;
  std::string markdown;
};

/// The instruction, label definition or jump at source byte |offset|, described.
std::optional<HoverText> Hover(const Analysis& a, int64_t offset);

/// The name of the label defined, jumped to or called at |offset|: a definition, a jump with a
/// known name, or a call, from its run's `\` or any character queued as its `^` or its name.
std::optional<LabelName> LabelAt(const Analysis& a, int64_t offset);

/// The index in a.calls of the call made at |offset| (see LabelAt), or -1.
int64_t CallAt(const Analysis& a, int64_t offset);

/// The definition of |name| that counts, or nullptr.
const analysis::Definition* CountingDefinition(const Analysis& a, LabelName name);

/// A definition, jump or call naming a label: the range of a definition's or jump's three name
/// characters, or of the `\` and count of the run that makes a call.
struct LabelUse {
  Range range;
  bool definition;
};

/// Every definition, jump with a known name and call that names |name|, in source order.
std::vector<LabelUse> UsesOf(const Analysis& a, LabelName name);

/// A label definition as an outline shows it.
struct Symbol {
  std::string name;
  std::string detail;
  bool called;      ///< a subroutine: a command run calls it
  Range range;      ///< the `*` and the name
  Range selection;  ///< the name
};

std::vector<Symbol> Symbols(const Analysis& a);

struct TextEdit {
  Range range;
  std::string text;
};

/// |text| with |edits| applied; the edits do not overlap, and each range is of |text| as given.
std::string ApplyEdits(std::string text, std::vector<TextEdit> edits);

/// Where a rename at |offset| would apply, and the name it would replace.
struct RenameTarget {
  Range range;
  std::string name;
};

std::optional<RenameTarget> PrepareRename(const Analysis& a, int64_t offset);

/// The edits that rename the label at |offset| to |newName| in every definition, jump and call
/// (the characters a call's name was queued from, in the order the queue needs them), or why
/// it cannot be done.
std::variant<std::vector<TextEdit>, std::string> Rename(const Analysis& a, int64_t offset,
                                                        std::string_view newName);

/// Label names offered after a `^`: the names of the definitions that count, each with where
/// it is defined, and the range the chosen one replaces.
struct LabelCompletion {
  Range replace;
  std::vector<std::pair<std::string, std::string>> names;  ///< name and detail
  /// A call: each name replaces the `/^` typed with the commands that call it, CallText(name).
  bool call = false;
};

/// The commands that queue a jump to |name| and run it: "/c/b/a/^\4" for "abc".
std::string CallText(std::string_view name);

/// Completion at |offset| of the source |text| that |a| analyzed; none unless the cursor
/// stands in the name of a jump, or right after a `/^` that starts to queue a call.
std::optional<LabelCompletion> CompleteLabel(const Analysis& a, std::string_view text,
                                             int64_t offset);

/// Semantic token types, in the order of the legend the server declares.
enum class TokenType : uint8_t {
  kComment,
  kNumber,    ///< constants
  kOperator,  ///< stack operations
  kKeyword,   ///< control: jumps, halt, command runs, `*`
  kMethod,    ///< console input and output
  kMacro,     ///< commands queued for a command run
  kFunction,  ///< label names, in definitions and jumps
};
inline constexpr std::string_view kTokenTypeNames[] = {"comment", "number", "operator", "keyword",
                                                       "method",  "macro",  "function"};

/// Semantic token modifiers, as bits.
enum TokenModifier : uint32_t {
  kDeclaration = 1,  ///< a label definition's name
  kDeprecated = 2,   ///< the name of a definition that does not count
};
inline constexpr std::string_view kTokenModifierNames[] = {"declaration", "deprecated"};

struct Token {
  Range range;  ///< never across a line end
  TokenType type;
  uint32_t modifiers;
  bool operator==(const Token&) const = default;
};

/// The tokens of the program in source order, none overlapping another.
std::vector<Token> SemanticTokens(const Analysis& a);
/// The same into |tokens|, whose storage is kept and reused.
void SemanticTokens(const Analysis& a, std::vector<Token>& tokens);

/// "line:column" of |offset| as people read it, both from 1, the column in characters.
std::string Where(const Analysis& a, int64_t offset);

/// A call for the call hierarchy: made by the run of |range| in the stretch of program that
/// follows the definition |caller| (until the next definition; -1 before the first one) of
/// |callee| (a definition that counts, or -1 for a name no definition defines).
struct CallSite {
  int64_t caller;
  int64_t callee;
  Range range;
};

/// Every call, in program order, with the definitions that count of its caller and callee.
std::vector<CallSite> CallSites(const Analysis& a);

/// What a definition that counts says about its jumps and calls, such as "2 jumps and 1 call
/// name it".
std::string JumpCountText(int64_t jumps, int64_t calls = 0);
/// What the command run |run| executes and calls, for a hover, in Markdown.
std::string RunText(const Analysis& a, const analysis::CommandRun& run);
/// What a definition that does not count says about |counting|, the one that does.
std::string NotCountingText(const Analysis& a, const analysis::Definition& counting);

}  // namespace stackrun::ide
