// Inlay hints and folds on their own: where each hint stands and what it says, the range a
// client asks about and the switches; which lines each fold spans.
#include "ide/hints.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "ide/folding.h"

namespace stackrun::ide {
namespace {

struct HintCase {
  std::string name;
  std::string source;
  std::vector<std::pair<int64_t, std::string>> hints;  ///< offset and label
  // Shifting 1 by 20 gives 1048576, a range past the end of every source here.
  Range range = {0, 1 << 20};
  // Cases that do not set kinds use a value-initialized HintKinds.
  HintKinds kinds = {};
};

void PrintTo(const HintCase& c, std::ostream* out) { *out << c.name; }

// Each hint stands at the offset where what it describes ends: "48" ends at 2, and "20" ends at
// 15. The values 00 and 7f get no hint.
const std::vector<HintCase> kHintCases = {
    {"PrintableConstants", "48.65. 00 7f 20", {{2, "'H'"}, {5, "'e'"}, {15, "' '"}}},
    {"ConstantAroundComment", "4|x|8", {{5, "'H'"}}},
    {"ConstantDigitNoHex", "4z", {{2, "'@'"}}},
    // Its second digit comes from the command area.
    {"ConstantPastTheEnd", "4", {}},
    {"Run", "/'/+\\2 #", {{6, "+'"}}},
    {"RunOfAByteThatIsNoCharacter", "/\x01\\1 #", {{4, "\\x01"}}},
    {"RunWithoutCommands", "\\0 #", {{2, "no command of its own"}}},
    {"Call", "01/b/u/s/^\\4 # *sub 00 01^ret *ret", {{12, "^sub"}}},
    // The commands of the run differ between paths: nothing is claimed.
    {"RunNotKnown", "00 /a/b *lop /c \\2 01^lop *abc", {}},
    {"RangeEndsIncluded", "48 48 48 48", {{5, "'H'"}, {8, "'H'"}}, {5, 8}},
    {"EmptyRange", "48 48 48", {{5, "'H'"}}, {5, 5}},
    {"ConstantsOff", "48/a\\1 #", {{6, "a"}}, {0, 100}, {.commandRuns = true, .constants = false}},
    {"RunsOff", "48/a\\1 #", {{2, "'H'"}}, {0, 100}, {.commandRuns = false, .constants = true}},
};

class HintTest : public testing::TestWithParam<HintCase> {};

TEST_P(HintTest, AfterWhatTheyDescribe) {
  const HintCase& c = GetParam();
  std::vector<std::pair<int64_t, std::string>> got;
  for (const InlayHint& hint : InlayHints(analysis::Analyze(c.source), c.range, c.kinds)) {
    got.emplace_back(hint.offset, hint.label);
  }
  // The hints must come in the order the table lists them.
  EXPECT_EQ(got, c.hints);
}

INSTANTIATE_TEST_SUITE_P(Hints, HintTest, testing::ValuesIn(kHintCases),
                         [](const auto& info) { return info.param.name; });

struct FoldCase {
  std::string name;
  std::string source;
  std::vector<Fold> folds;
};

void PrintTo(const FoldCase& c, std::ostream* out) { *out << c.name; }

// In these cases the third field of a fold is set for comments and clear for bodies.
const std::vector<FoldCase> kFoldCases = {
    {"Comment", "|a\nb|\n41", {{0, 1, true}}},
    {"CommentWithCodeAfterIt", "|a\nb\nc| 41", {{0, 1, true}}},
    {"TwoLinesWithCodeAfterIt", "|a\nb| 41", {}},
    {"CommentOnOneLine", "|a| 41\n42", {}},
    {"UnclosedComment", "41 |a\nb\n", {{0, 1, true}}},
    {"Bodies", "*abc 01\n02\n\n*def 03\n04\n", {{0, 1, false}, {3, 4, false}}},
    {"DefinitionsOnOneLine", "*abc *def\n41", {{0, 1, false}}},
    {"BodyOnItsLine", "*abc 01\n*def 02", {}},
    {"CommentInABody", "*abc\n|x\ny|\n41", {{0, 3, false}, {1, 2, true}}},
    {"CarriageReturns", "*abc\r\n41\r\n", {{0, 1, false}}},
};

class FoldTest : public testing::TestWithParam<FoldCase> {};

TEST_P(FoldTest, SpansItsLines) {
  const FoldCase& c = GetParam();
  // Folds takes the source text as well as the analysis.
  EXPECT_EQ(Folds(analysis::Analyze(c.source), c.source), c.folds);
}

INSTANTIATE_TEST_SUITE_P(Folding, FoldTest, testing::ValuesIn(kFoldCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace stackrun::ide
