// Quick fixes on their own: which findings a cursor touches, what each fix writes, and that the
// fixed program no longer has the finding (a join leaves the program bytes as they were).
#include "ide/actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/analysis.h"

namespace stackrun::ide {
namespace {

/// A fix as the table writes it: its title, the text once it is applied, preferred or not.
using Fixed = std::tuple<std::string, std::string, bool>;

struct FixCase {
  std::string name;
  std::string source;
  Range cursor;
  size_t touched;  ///< findings the cursor touches
  std::vector<Fixed> fixes;
};

void PrintTo(const FixCase& c, std::ostream* out) { *out << c.name; }

// The programs with calls begin with `  /#-$`: a call of an undefined name continues at the
// fourth byte, the `#` queued there, and halts, so the analysis follows every path.
const std::vector<FixCase> kFixCases = {
    {"JumpOneCharacterOff",
     "*lop 01^lxp",
     {7, 7},
     1,
     {{"Change `lxp` to `lop` (defined at 1:1)", "*lop 01^lop", true}}},
    {"JumpInCapitals",
     "*lop 01^LaP",
     {9, 9},
     1,
     {{"Change `lap` to `lop` (defined at 1:1)", "*lop 01^LoP", true}}},
    {"CursorAtTheEndOfTheJump",
     "*lop 01^lxp 41",
     {11, 11},
     1,
     {{"Change `lxp` to `lop` (defined at 1:1)", "*lop 01^lop 41", true}}},
    {"CursorPastTheJump", "*lop 01^lxp 41", {12, 13}, 0, {}},
    {"TwoLabelsNear",
     "*lop *lap 01^lxp",
     {13, 13},
     1,
     {{"Change `lxp` to `lop` (defined at 1:1)", "*lop *lap 01^lop", false},
      {"Change `lxp` to `lap` (defined at 1:6)", "*lop *lap 01^lap", false}}},
    {"TwoCharactersOff", "*lop 01^pol", {7, 7}, 1, {}},
    // Only the character that differs is written: the comment and line end in the name stay.
    {"NameOverLines",
     "*lop 01^l|x|\nox",
     {7, 7},
     2,
     {{"Change `lox` to `lop` (defined at 1:1)", "*lop 01^l|x|\nop", true},
      {"Join `^lox`: remove the line end and the comment between its characters", "*lop 01^lox",
       true}}},
    // A call's name is fixed where its character was queued.
    {"CallQueuedByPushes",
     "  /#-$ 01/p/u/s/^\\4 # *sub #",
     {17, 17},
     1,
     {{"Change `sup` to `sub` (defined at 1:23)", "  /#-$ 01/b/u/s/^\\4 # *sub #", true}}},
    {"CallQueuedByAPair",
     "  /#-$ 01-cu/s/^\\4 # *sub #",
     {16, 16},
     1,
     {{"Change `suc` to `sub` (defined at 1:22)", "  /#-$ 01-bu/s/^\\4 # *sub #", true}}},
    // `-xu` would be no pair push.
    {"PairDigitStaysADigit", "  /#-$ 01-cu/s/^\\4 # *sux #", {16, 16}, 1, {}},
    // The `a` queued once and duplicated stands for two characters of the name.
    {"OneCharacterForTwo", "  /#-$ 01/b/a-+/^\\4 # *abb #", {17, 17}, 1, {}},
    {"UnclosedComment",
     "41. |note\n42.",
     {5, 5},
     1,
     {{"Close the comment at the end of its line", "41. |note|\n42.", true}}},
    {"ConstantOverLines",
     "4\r\n1.",
     {0, 0},
     1,
     {{"Join `41`: remove the line end between its characters", "41.", true}}},
    {"DefinitionAroundCommentAndLineEnd",
     "*l|x|\nop 01^lop",
     {3, 3},
     1,
     {{"Join `*lop`: remove the line end and the comment between its characters", "*lop 01^lop",
       true}}},
    {"JumpOverTwoLines",
     "*lop 01^l\n|a\nb|o\np",
     {9, 9},
     1,
     {{"Join `^lop`: remove the line ends and the comment between its characters", "*lop 01^lop",
       true}}},
};

class QuickFixTest : public testing::TestWithParam<FixCase> {};

TEST_P(QuickFixTest, FixesTheFindingUnderTheCursor) {
  const FixCase& c = GetParam();
  const analysis::Analysis a = analysis::Analyze(c.source);
  const std::vector<size_t> touched = FindingsTouching(a, c.cursor);
  EXPECT_EQ(touched.size(), c.touched);
  const std::vector<QuickFix> fixes = QuickFixes(a, c.source, touched);
  std::vector<Fixed> got;
  for (const QuickFix& fix : fixes)
    got.emplace_back(fix.title, ApplyEdits(c.source, fix.edits), fix.preferred);
  EXPECT_EQ(got, c.fixes);
  for (const QuickFix& fix : fixes) {
    const analysis::Finding& fixed = a.findings[fix.finding];
    const std::string text = ApplyEdits(c.source, fix.edits);
    const analysis::Analysis after = analysis::Analyze(text);
    EXPECT_TRUE(std::none_of(after.findings.begin(), after.findings.end(),
                             [&](const analysis::Finding& f) {
                               return f.kind == fixed.kind && f.range.begin <= fixed.range.begin;
                             }))
        << fix.title << " leaves " << analysis::FindingCode(fixed.kind) << " in " << text;
    if (fixed.kind == analysis::FindingKind::kSplitInstruction) {
      EXPECT_EQ(after.code, a.code) << fix.title;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Actions, QuickFixTest, testing::ValuesIn(kFixCases),
                         [](const auto& info) { return info.param.name; });

// Several undefined calls from one run: each finding gets the fix of its own call.
TEST(QuickFixes, EachCallOfARunByItsFinding) {
  // The first call pops the code of a character read: it may be made or not.
  const std::string source = "  /#-$ 01 ,/x/b/a/^/c/b/y/^\\8 # *abc #";
  const analysis::Analysis a = analysis::Analyze(source);
  ASSERT_EQ(a.calls.size(), 2u);
  std::vector<std::string> titles;
  for (size_t k : FindingsTouching(a, a.runs[0].range)) {
    for (const QuickFix& fix : QuickFixes(a, source, {k})) titles.push_back(fix.title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Change `ybc` to `abc` (defined at 1:33)",
                                              "Change `abx` to `abc` (defined at 1:33)"}));
}

}  // namespace
}  // namespace stackrun::ide
