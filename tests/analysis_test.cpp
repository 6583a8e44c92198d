// The analysis of a program before it runs: findings, instructions, labels, the line index, and
// agreement with what the run does.
#include "analysis/analysis.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis_agrees.h"
#include "fuzz_support.h"
#include "loader/line_index.h"

namespace stackrun::analysis {
namespace {

using namespace std::string_literals;

/// "line:column" from 1, in characters, as the checker shows places.
std::string Place(const Analysis& a, int64_t offset) {
  const LineColumn place = a.map.lines().Position(offset, ColumnUnit::kCharacters);
  return std::to_string(place.line + 1) + ":" + std::to_string(place.column + 1);
}

/// Each finding as "code begin-end".
std::vector<std::string> Findings(const std::string& source) {
  const Analysis a = Analyze(source);
  std::vector<std::string> shown;
  for (const Finding& f : a.findings) {
    shown.push_back(std::string(FindingCode(f.kind)) + " " + Place(a, f.range.begin) + "-" +
                    Place(a, f.range.end));
  }
  return shown;
}

struct FindingCase {
  std::string name;
  std::string source;
  std::vector<std::string> expected;
};

void PrintTo(const FindingCase& c, std::ostream* os) { *os << c.name; }

class FindingsOf : public testing::TestWithParam<FindingCase> {};

TEST_P(FindingsOf, Source) { EXPECT_EQ(Findings(GetParam().source), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, FindingsOf,
    testing::Values(
        FindingCase{"clean", "*lop 01^lop 48.#", {}},
        FindingCase{"undefined", "01^abx", {"undefined-label 1:3-1:7"}},
        FindingCase{"undefined_case_insensitive_is_defined", "*ABC 01^abc", {}},
        FindingCase{"duplicate_counts_first", "*abc *abc 01^abc", {"duplicate-label 1:6-1:10"}},
        FindingCase{"unused", "*abc", {"unused-label 1:2-1:5"}},
        FindingCase{"unclosed_comment", "48.|x\ny", {"unclosed-comment 1:4-1:6"}},
        FindingCase{"closed_comments", "|a|48.|b\nc|", {}},
        FindingCase{"invalid_operand", "-x -+", {"invalid-operand 1:1-1:3"}},
        FindingCase{"constant_on_two_lines", "4\r\n8.", {"split-instruction 1:1-2:2"}},
        FindingCase{"constant_around_comment", "4|c|8.", {"split-instruction 1:1-1:6"}},
        FindingCase{"definition_on_two_lines", "*a\nbc 01^abc", {"split-instruction 1:1-2:3"}},
        // With no command run the command area holds zero bytes: the name is known.
        FindingCase{"jump_name_past_end",
                    "01^ab",
                    {"operands-past-end 1:3-1:6", "undefined-label 1:3-1:6"}},
        // Past the end, a name that earlier runs leave the same on every path is known too.
        FindingCase{
            "jump_name_from_runs", "*abc /x/x/x/c\\4 01^ab", {"operands-past-end 1:19-1:22"}},
        FindingCase{"constant_past_end", "5", {"operands-past-end 1:1-1:2"}},
        FindingCase{"prefix_past_end", "00-", {"operands-past-end 1:3-1:4"}},
        FindingCase{"label_mark_at_end", "ab*", {"label-mark-defines-nothing 1:3-1:4"}},
        FindingCase{"counts_not_hex",
                    ":z;_\\g-:z-;9",
                    {"count-not-hex 1:1-1:3", "count-not-hex 1:3-1:5", "count-not-hex 1:5-1:7",
                     "count-not-hex 1:7-1:10"}},
        FindingCase{"constant_digit_not_hex",
                    "7_4 ff",
                    {"constant-digit-not-hex 1:1-1:3", "constant-digit-not-hex 1:3-1:5"}},
        FindingCase{"definition_as_operand", "/*abc 01^abc", {"definition-in-operand 1:2-1:6"}},
        FindingCase{
            "operands_are_no_instructions", "/^ -1z 4^ /-/*", {"constant-digit-not-hex 1:8-1:10"}},
        // Columns count characters: é and 😀 one each, a byte that is no UTF-8 one.
        FindingCase{"columns_after_wide_characters",
                    "\xc3\xa9\xf0\x9f\x98\x80\xff-x",
                    {"invalid-operand 1:4-1:6"}},
        FindingCase{"every_kind_of_line_end", "\r\n\r\r\n-x", {"invalid-operand 4:1-4:3"}},
        // Calls: a jump queued and run from the command area names its label.
        FindingCase{"called", "01/c/b/a/^\\4 # *abc", {}},
        // The call continues at the fourth byte, a `#` that was the operand of a constant.
        FindingCase{"call_of_undefined_name",
                    "0 0#01/z/y/x/^\\4 41.",
                    {"constant-digit-not-hex 1:1-1:3", "constant-digit-not-hex 1:3-1:5",
                     "undefined-call 1:15-1:17"}},
        FindingCase{"call_never_made", "00/c/b/a/^\\4 # *abc", {"unused-label 1:17-1:20"}},
        // A run whose commands differ between paths may call any label: none is unused.
        FindingCase{"unknown_run_claims_nothing", "00 /a/b *lop /c \\2 01^lop *abc", {}}));

TEST(Analysis, InstructionsAsTheRunMeetsThem) {
  const Analysis a = Analyze("48 +\n^a|x|bc *abc -1x -$");
  std::vector<std::string> shown;
  for (const Instruction& i : a.instructions) {
    shown.push_back(std::string(OpName(i.op)) + " [" + std::string(a.Operands(i)) + "] " +
                    Place(a, i.range.begin) + "-" + Place(a, i.range.end));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "push constant [8] 1:1-1:3",
                       "duplicate [] 1:4-1:5",
                       "jump [abc] 2:1-2:8",
                       "secondary pair push [1x] 2:14-2:17",
                       "secondary delete [$] 2:18-2:20",
                   }));
  ASSERT_EQ(a.definitions.size(), 1u);
  EXPECT_EQ(Place(a, a.definitions[0].nameRange.begin), "2:10");
  EXPECT_EQ(a.definitions[0].jumps, 1);
  ASSERT_EQ(a.jumps.size(), 1u);
  EXPECT_EQ(a.jumps[0].definition, 0);
  EXPECT_EQ(a.InstructionAt(a.jumps[0].range.begin + 4), &a.instructions[2]);  // in the comment
  EXPECT_EQ(a.InstructionAt(2), nullptr);                                      // the space
  EXPECT_EQ(a.JumpAt(a.jumps[0].nameRange.begin), 0);
  EXPECT_EQ(a.DefinitionAt(a.definitions[0].range.begin), 0);
}

TEST(Analysis, DuplicateNamesTheDefinitionThatCounts) {
  const Analysis a = Analyze("*abc\n*abc 01^abc");
  ASSERT_EQ(a.findings.size(), 1u);
  const Finding& f = a.findings[0];
  EXPECT_EQ(f.message,
            "label \"abc\" is defined again: this definition never counts, jumps continue "
            "after the first one, at 1:1");
  ASSERT_EQ(f.related.size(), 1u);
  EXPECT_EQ(f.related[0].range, a.definitions[0].range);
  EXPECT_TRUE(a.definitions[0].counts);
  EXPECT_FALSE(a.definitions[1].counts);
}

TEST(Analysis, UndefinedLabelQuotesTheRunsLineAndWhereItContinues) {
  EXPECT_EQ(Analyze("00\n01^xyz").findings.at(0).message,
            "no label \"xyz\" is defined: when this jump is taken, the run writes \"ERROR: "
            "Undefined label \"xyz\" requested. jumping To 0 instead.\" and continues at the "
            "fourth character of the program, at 2:2");
}

// Against the run: the label pass, where executed jumps continue, and the undefined-label lines.
TEST(Analysis, AgreesWithTheRun) {
  const std::vector<std::string> programs = {
      "01^xyz",
      "*abc 02*lop+^out 01^abc *out$ 01^nop",
      "03*lop+'01~+^lop",  // counts down with a jump that is taken and then not
      "*abc*abc 01^abc",
      "/c/b/a/^01\\5 *abc",         // a jump built from queued commands
      "\x01^z\xc3\xa9 *z\xc3\xa9",  // names of bytes above 127, lower-cased by the loader
      "01^ab",                      // a name read from the command area
      "/x/01\\2 01^ab",
      // A `\` at the start of the command tail writes its first command over itself: what
      // ran was the `\`, not the `^` found there afterwards.
      "/q/1/\\\\2/^/1/\\\\2",
  };
  for (const std::string& program : programs) {
    EXPECT_EQ(fuzz::AnalysisDisagreement(program, "\n", 10000), "") << program;
  }
}

// Inputs that made the fuzz target report a disagreement, as the target reads them.
TEST(Analysis, AgreesWithTheRunOnFuzzFindings) {
  for (const char* name : {"overwritten_jump", "overwritten_jump_short", "spelled_error_line"}) {
    std::ifstream file(std::string(STACKRUN_FUZZ_CORPUS) + "/" + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    ASSERT_FALSE(bytes.empty()) << name;
    const auto [source, input] =
        fuzz::SplitFuzzInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(fuzz::AnalysisDisagreement(source, input, fuzz::kStepBudget), "") << name;
  }
}

/// A command run as the analysis sees it: "commands -> call call ..." or "unknown".
std::string RunShown(const Analysis& a, size_t index) {
  const CommandRun& run = a.runs[index];
  if (!run.known) return "unknown";
  std::string shown = run.commands + " ->";
  for (size_t call : run.calls) {
    const Call& c = a.calls[call];
    shown.append(" ").append(NameText(c.name)).append("@").append(std::to_string(c.offset));
    if (c.definition < 0) shown.append("?");
  }
  return shown;
}

TEST(Analysis, FollowsWhatCommandRunsExecute) {
  struct Case {
    std::string program;
    std::vector<std::string> runs;
  };
  const Case cases[] = {
      {"01/c/b/a/^\\4 # *abc", {"^abc -> abc@0"}},
      // The subroutine returns through the end of the program into the command area, where
      // the jump finds the zero it left and is not taken.
      {"01/b/u/s/^\\4 01/b/u/s/^\\4 # *sub 48. 00 01^ret *ret", {"^sub -> sub@0", "^sub -> sub@0"}},
      // Pairs, duplicates and rotations build names as well; a name may be read past the
      // commands from what an earlier run left.
      {"/c/x/x/x\\4 01 -ba/^\\3 # *abc", {"xxxc ->", "^ab -> abc@0"}},
      {"/a/c/b -@ 01/^\\4 # *abc", {"^abc -> abc@0"}},
      // Nested runs: the inner run's call is the outer run's.
      {"/b/u/s/^ /4/\\/1/0 \\4 # *sub 00 01^ret *ret", {"01\\4 -> sub@0"}},
      {"0 0#01/z/y/x/^\\4", {"^xyz -> xyz@0?"}},
      // Commands that differ between paths are unknown; an empty stack gives zero bytes.
      {"00 /a/b *lop /c \\2 01^lop", {"unknown"}},
      {", /a\\2", {std::string("a\0 ->", 5)}},
  };
  for (const Case& c : cases) {
    const Analysis a = Analyze(c.program);
    std::vector<std::string> shown;
    for (size_t i = 0; i < a.runs.size(); ++i) shown.push_back(RunShown(a, i));
    EXPECT_EQ(shown, c.runs) << c.program;
    EXPECT_EQ(fuzz::AnalysisDisagreement(c.program, "a\n", 10000), "") << c.program;
  }
}

// Random programs made of the pieces calls are made of, against the run.
TEST(Analysis, AgreesWithTheRunOnRandomPrograms) {
  const char* pieces[] = {"*abc",
                          "*sub",
                          "*ret",
                          "01^abc",
                          "00^sub",
                          "01^ret",
                          "01^xyz",
                          "01/c/b/a/^\\4",
                          "01/b/u/s/^\\4",
                          "/z/y/x/^\\4",
                          "/^",
                          "\\2",
                          "\\0",
                          "-41",
                          "-+",
                          "-$",
                          "-@",
                          "-:1",
                          "-;1",
                          "+",
                          "$",
                          "@",
                          "48.",
                          "'",
                          ",",
                          "01",
                          "00",
                          "?",
                          "!",
                          "~",
                          ":1",
                          ";1",
                          "^ab",
                          "#",
                          " "};
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  int known = 0;
  for (int program = 0; program < 3000; ++program) {
    std::string source;
    for (uint32_t n = 3 + next() % 14; n > 0; --n) source += pieces[next() % std::size(pieces)];
    ASSERT_EQ(fuzz::AnalysisDisagreement(source, "ab\n\n", 5000), "") << source;
    known += Analyze(source).flowKnown;
  }
  EXPECT_GT(known, 1000);  // the analysis does follow most of them
}

TEST(Analysis, ExamplesGiveNoWarnings) {
  for (const char* name : {"hello", "echo", "countdown", "runs", "swaps"}) {
    std::ifstream file(std::string(STACKRUN_EXAMPLES) + "/" + name + ".txt", std::ios::binary);
    std::stringstream source;
    source << file.rdbuf();
    ASSERT_FALSE(source.str().empty()) << name;
    for (const Finding& f : Analyze(source.str()).findings) {
      EXPECT_EQ(FindingSeverity(f.kind), Severity::kInformation) << name << ": " << f.message;
    }
    EXPECT_EQ(fuzz::AnalysisDisagreement(source.str(), "A\n\n", 100000), "") << name;
  }
}

// The line index: byte offsets to lines and columns in each unit and back.
TEST(LineIndex, ColumnsInEachUnit) {
  // é is 2 bytes, one character, one UTF-16 unit; 😀 is 4 bytes, one character, two units;
  // \xff is no UTF-8: one of each.
  const std::string text = "a\xc3\xa9\xf0\x9f\x98\x80\xffz\r\nx\ry";
  const LineIndex index(text);
  struct Row {
    int64_t offset;
    LineColumn characters, utf16, bytes;
  };
  const std::vector<Row> rows = {
      {0, {0, 0}, {0, 0}, {0, 0}},  {1, {0, 1}, {0, 1}, {0, 1}},  {3, {0, 2}, {0, 2}, {0, 3}},
      {7, {0, 3}, {0, 4}, {0, 7}},  {8, {0, 4}, {0, 5}, {0, 8}},  {9, {0, 5}, {0, 6}, {0, 9}},
      {11, {1, 0}, {1, 0}, {1, 0}}, {13, {2, 0}, {2, 0}, {2, 0}},
  };
  for (const Row& row : rows) {
    for (auto [unit, expected] :
         {std::pair{ColumnUnit::kCharacters, row.characters},
          std::pair{ColumnUnit::kUtf16, row.utf16}, std::pair{ColumnUnit::kBytes, row.bytes}}) {
      const LineColumn got = index.Position(row.offset, unit);
      EXPECT_EQ(got.line, expected.line) << row.offset;
      EXPECT_EQ(got.column, expected.column) << row.offset;
      EXPECT_EQ(index.Offset(expected, unit), row.offset) << row.offset;
    }
  }
  EXPECT_EQ(index.lineCount(), 3);
  // Inside a character: its start; past a line's end: the line's end; past the text: its end.
  EXPECT_EQ(index.Position(4, ColumnUnit::kUtf16).column, 2);
  EXPECT_EQ(index.Offset({0, 3}, ColumnUnit::kUtf16), 3);
  EXPECT_EQ(index.Offset({0, 99}, ColumnUnit::kCharacters), 9);
  EXPECT_EQ(index.Offset({9, 0}, ColumnUnit::kCharacters), 14);
  EXPECT_EQ(index.Position(10, ColumnUnit::kCharacters).column, 5);  // the LF of CR LF
}

TEST(LineIndex, Utf8LengthRefusesWhatIsNoUtf8) {
  struct Row {
    std::string bytes;
    int length;
  };
  for (const Row& row : std::vector<Row>{{"a", 1},
                                         {"\xc3\xa9", 2},
                                         {"\xe2\x82\xac", 3},
                                         {"\xf0\x9f\x98\x80", 4},
                                         {"\xc0\xaf", 1},          // overlong
                                         {"\xed\xa0\x80", 1},      // a surrogate
                                         {"\xf4\x90\x80\x80", 1},  // above U+10FFFF
                                         {"\xe2\x82", 1},          // cut short
                                         {"\x80", 1}}) {
    const auto* at = reinterpret_cast<const uint8_t*>(row.bytes.data());
    EXPECT_EQ(Utf8Length(at, at + row.bytes.size()), row.length) << row.bytes;
  }
}

}  // namespace
}  // namespace stackrun::analysis
