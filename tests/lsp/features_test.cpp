// The features on their own, where the protocol tests and Neovim do not reach: renames whose
// edits must leave comments and line ends inside a name alone, the names a rename refuses, and
// semantic tokens around comments and definitions inside operands.
#include "ide/features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "e2e_harness.h"

namespace stackrun::ide {

void PrintTo(const Token& t, std::ostream* out) {
  *out << "[" << t.range.begin << "," << t.range.end << ") type " << static_cast<int>(t.type)
       << " modifiers " << t.modifiers;
}

namespace {

struct RenameCase {
  std::string name;
  std::string source;
  int64_t offset;
  std::string newName;
  std::vector<std::pair<Range, std::string>> edits;  ///< when the rename is done
  std::string refusal;                               ///< a piece of the message otherwise
};

const std::vector<RenameCase> kRenameCases = {
    {"SideBySide", "*abc 01^abc", 9, "xyz", {{{1, 4}, "xyz"}, {{8, 11}, "xyz"}}, ""},
    {"NameAroundCommentAndLineEnd",
     "*a|c|b\nc 01^abc",
     13,
     "xyz",
     {{{1, 2}, "x"}, {{5, 6}, "y"}, {{7, 8}, "z"}, {{12, 15}, "xyz"}},
     ""},
    {"JumpsWithoutDefinition", "01^abc 01^ABC", 4, "Q_q", {{{3, 6}, "Q_q"}, {{10, 13}, "Q_q"}}, ""},
    {"SameNameOtherCase", "*abc ^abc", 1, "ABC", {{{1, 4}, "ABC"}, {{6, 9}, "ABC"}}, ""},
    {"FourCharacters", "*abc ^abc", 1, "abcd", {}, "three characters"},
    {"TwoBytesOfOneCharacter", "*abc ^abc", 1, "\xc3\xa9", {}, "three characters"},
    {"CommentBar", "*abc ^abc", 1, "a|b", {}, "cannot hold"},
    {"Star", "*abc ^abc", 1, "a*b", {}, "cannot hold"},
    {"LineEnd", "*abc ^abc", 1, "a\nb", {}, "cannot hold"},
    {"TakenByAJump", "*abc ^abc ^xyz", 1, "XYZ", {}, "taken"},
    {"NoLabelHere", "*abc 41", 6, "xyz", {}, "no label"},
    // A call: the queued characters are rewritten in the order the queue needs them, from
    // the run's `\` or from a queued character.
    {"CallFromItsRun",
     "01/c/b/a/^\\4 # *abc",
     10,
     "xyz",
     {{{3, 4}, "z"}, {{5, 6}, "y"}, {{7, 8}, "x"}, {{16, 19}, "xyz"}},
     ""},
    {"CallFromAQueuedCharacter",
     "01 -ba/^\\3 # *abc /x/x/x/c\\4",
     4,
     "xyz",
     {{{4, 6}, "zy"}, {{15, 18}, "xyz"}},
     "is not written"},
    // The digit of a pair push stays a digit, or the pair would be another instruction.
    {"CallByPairs",
     "01-cb-a^\\4 # *abc",
     8,
     "dye",
     {{{3, 5}, "ey"}, {{6, 7}, "d"}, {{14, 17}, "dye"}},
     ""},
    {"PairDigitStaysADigit", "01-cb-a^\\4 # *abc", 8, "xyz", {}, "hex digit"},
    {"NameFromTheCommandArea", "01^ab", 3, "xyz", {}, "is not written"},
    {"OneCharacterTwice", "01/b/a-+/^\\4 # *aab", 10, "xyz", {}, "two places"},
};

void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.name; }

class RenameTest : public testing::TestWithParam<RenameCase> {};

TEST_P(RenameTest, EditsEveryUseOrSaysWhyNot) {
  const RenameCase& c = GetParam();
  const analysis::Analysis a = analysis::Analyze(c.source);
  const auto renamed = Rename(a, c.offset, c.newName);
  if (!c.refusal.empty()) {
    ASSERT_TRUE(std::holds_alternative<std::string>(renamed));
    EXPECT_NE(std::get<std::string>(renamed).find(c.refusal), std::string::npos)
        << std::get<std::string>(renamed);
    return;
  }
  ASSERT_TRUE(std::holds_alternative<std::vector<TextEdit>>(renamed))
      << std::get<std::string>(renamed);
  const auto& edits = std::get<std::vector<TextEdit>>(renamed);
  std::vector<std::pair<Range, std::string>> got;
  for (const TextEdit& edit : edits) got.emplace_back(edit.range, edit.text);
  EXPECT_EQ(got, c.edits);
  // Renamed, the program has as many definitions and jumps of the label, under the new name,
  // and the same comments.
  const analysis::Analysis after = analysis::Analyze(ApplyEdits(c.source, edits));
  const std::optional<LabelName> name = LabelAt(after, c.offset);
  ASSERT_TRUE(name.has_value());
  std::string lowered = c.newName;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  EXPECT_EQ(analysis::NameText(*name), lowered);
  EXPECT_EQ(UsesOf(after, *name).size(), UsesOf(a, *LabelAt(a, c.offset)).size());
  EXPECT_EQ(after.comments, a.comments);
}

INSTANTIATE_TEST_SUITE_P(Features, RenameTest, testing::ValuesIn(kRenameCases),
                         [](const auto& info) { return info.param.name; });

struct TokenCase {
  std::string name;
  std::string source;
  std::vector<Token> tokens;
};

void PrintTo(const TokenCase& c, std::ostream* out) { *out << c.name; }

const std::vector<TokenCase> kTokenCases = {
    {"ConstantAroundComment",
     "1|x|2",
     {{{0, 1}, TokenType::kNumber, 0},
      {{1, 4}, TokenType::kComment, 0},
      {{4, 5}, TokenType::kNumber, 0}}},
    {"CommentOverLines",
     "|a\r\nb| 41",
     {{{0, 2}, TokenType::kComment, 0},
      {{4, 6}, TokenType::kComment, 0},
      {{7, 9}, TokenType::kNumber, 0}}},
    {"DefinitionInAnOperand",
     "7*abc ^abc",
     {{{0, 2}, TokenType::kNumber, 0},
      {{2, 5}, TokenType::kFunction, kDeclaration},
      {{6, 7}, TokenType::kKeyword, 0},
      {{7, 10}, TokenType::kFunction, 0}}},
    {"DefinitionThatDoesNotCount",
     "*ab\nc *abc",
     {{{0, 1}, TokenType::kKeyword, 0},
      {{1, 3}, TokenType::kFunction, kDeclaration},
      {{4, 5}, TokenType::kFunction, kDeclaration},
      {{6, 7}, TokenType::kKeyword, 0},
      {{7, 10}, TokenType::kFunction, kDeclaration | kDeprecated}}},
    {"InstructionKinds",
     "+./a-1b-x\\2#",
     {{{0, 1}, TokenType::kOperator, 0},
      {{1, 2}, TokenType::kMethod, 0},
      {{2, 4}, TokenType::kMacro, 0},
      {{4, 7}, TokenType::kMacro, 0},
      {{7, 9}, TokenType::kOperator, 0},
      {{9, 11}, TokenType::kKeyword, 0},
      {{11, 12}, TokenType::kKeyword, 0}}},
};

class TokenTest : public testing::TestWithParam<TokenCase> {};

// Definition, references and the outline from a call.
TEST(Calls, AreUsesOfTheirLabel) {
  const std::string source = "01/b/u/s/^\\4 # *sub 00 01^ret *ret";
  const analysis::Analysis a = analysis::Analyze(source);
  for (int64_t offset : {5, 10, 11}) {  // a queued name character, the `\`, its count
    ASSERT_EQ(LabelAt(a, offset), MakeLabelName(reinterpret_cast<const uint8_t*>("sub"))) << offset;
  }
  const std::vector<LabelUse> uses = UsesOf(a, *LabelAt(a, 10));
  ASSERT_EQ(uses.size(), 2u);
  EXPECT_EQ(uses[0].range, (Range{10, 12}));
  EXPECT_FALSE(uses[0].definition);
  EXPECT_TRUE(uses[1].definition);
  const std::vector<Symbol> symbols = Symbols(a);
  EXPECT_EQ(symbols[0].detail, "1 call names it");
  EXPECT_TRUE(symbols[0].called);
  EXPECT_EQ(symbols[1].detail, "1 jump names it");
  EXPECT_FALSE(symbols[1].called);
  EXPECT_EQ(RunText(a, a.runs[0]), "Executes \"^sub\".\n\nCalls `sub`, defined at 1:16.");
  const std::optional<HoverText> hover = Hover(a, 10);
  ASSERT_TRUE(hover);
  EXPECT_NE(hover->markdown.find(RunText(a, a.runs[0])), std::string::npos) << hover->markdown;
  EXPECT_NE(Hover(a, 15)->markdown.find("1 call names it"), std::string::npos);
}

// After a `/^` completion offers the labels as calls: the commands that queue and run the jump.
TEST(Calls, CompletionAfterAQueuedJumpWritesTheCall) {
  const std::string text = "*sub 01/^";
  const std::optional<LabelCompletion> completion = CompleteLabel(analysis::Analyze(text), text, 9);
  ASSERT_TRUE(completion);
  EXPECT_TRUE(completion->call);
  EXPECT_EQ(completion->replace, (Range{7, 9}));
  ASSERT_EQ(completion->names.size(), 1u);
  EXPECT_EQ(completion->names[0].first, "sub");
  EXPECT_EQ(CallText("sub"), "/b/u/s/^\\4");
  // In `//^` the second `/` is what the first queues, and the `^` starts a jump.
  const std::optional<LabelCompletion> jump = CompleteLabel(analysis::Analyze("//^"), "//^", 3);
  ASSERT_TRUE(jump);
  EXPECT_FALSE(jump->call);
}

TEST_P(TokenTest, OnePerLineInSourceOrderWithoutOverlap) {
  EXPECT_EQ(SemanticTokens(analysis::Analyze(GetParam().source)), GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(Features, TokenTest, testing::ValuesIn(kTokenCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace stackrun::ide
