// The programs people read: every gallery program in examples/ with its documented input, every
// snippet that docs/tutorial.md, docs/language.md, docs/idioms.md and docs/tracing.md mark as a
// program, and the ready tables of examples/tables/, run through the built interpreter, through
// stackrun-trace and in process on every engine, against the exact output. The gallery's outputs
// that follow a rule (counting, the song, the tables of numbers, the doubles) and the tables'
// results are written here from that rule, not copied from a run. The traces the guides quote are
// the tracer's own on the programs they name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "e2e_case.h"
#include "e2e_harness.h"
#include "interp/run.h"

namespace {

using e2e::Case;
using e2e::Completed;

using e2e::ReadFile;

/// Runs |c| as a process, through the tracer (whose trace is thrown away) and in process on
/// every engine.
void ExpectEveryWay(const Case& c) {
  SCOPED_TRACE(c.name);
  // The patience of the harness, not a measure: the primes run millions of instructions, which
  // traced under the sanitizers take minutes.
  constexpr int kPatienceSeconds = 900;
  e2e::Result result = e2e::RunBinary(STACKRUN_BINARY, c.how, kPatienceSeconds);
  EXPECT_EQ(result.out, c.out) << "stackrun";
  EXPECT_EQ(result.err, c.err) << "stackrun";
  EXPECT_EQ(result.status, c.status) << "stackrun";

  e2e::Invocation traced = c.how;
  traced.args = {"--trace-file", "/dev/null"};
  result = e2e::RunBinary(STACKRUN_TRACE_BINARY, traced, kPatienceSeconds);
  EXPECT_EQ(result.out, c.out) << "stackrun-trace";
  EXPECT_EQ(result.status, c.status) << "stackrun-trace";

  e2e::ExpectSameBytesOnEveryEngine(c);
}

// The gallery.

/// A gallery program: its file, the lines it reads (each ending in a line feed, without the
/// Enter of the closing prompt) and what it writes between the interpreter's lines.
struct Example {
  std::string file;
  std::string input;
  std::string out;
};

std::string CountTo100() {
  std::string out;
  for (int n = 1; n <= 100; ++n) out += std::to_string(n) + "\n";
  return out;
}

std::string Bottles(int n) {
  if (n == 0) return "no more bottles";
  return std::to_string(n) + (n == 1 ? " bottle" : " bottles");
}

std::string NinetyNineBottles() {
  std::string out;
  for (int n = 99; n >= 1; --n) {
    out += Bottles(n) + " of beer on the wall, " + Bottles(n) + " of beer.\n";
    out += "Take one down and pass it around, " + Bottles(n - 1) + " of beer on the wall.\n\n";
  }
  return out +
         "No more bottles of beer on the wall, no more bottles of beer.\n"
         "Go to the store and buy some more, 99 bottles of beer on the wall.\n";
}

std::string FibonacciBelow256() {
  std::string out;
  for (int a = 0, b = 1; a < 256; b += a, a = b - a) out += (a == 0 ? "" : " ") + std::to_string(a);
  return out + "\n";
}

std::string PrimesBelow256() {
  std::string out;
  for (int n = 2; n < 256; ++n) {
    bool prime = true;
    for (int d = 2; d < n; ++d) prime = prime && n % d != 0;
    if (prime) out += std::to_string(n) + " ";
  }
  return out + "\n";
}

std::string MultiplicationTable() {
  std::string out;
  for (int row = 1; row <= 12; ++row) {
    for (int column = 1; column <= 12; ++column) {
      std::string number = std::to_string(row * column);
      out += std::string(4 - number.size(), ' ') + number;
    }
    out += "\n";
  }
  return out;
}

/// The lines that type |numbers| into double.txt: each number a digit per line and an empty line
/// after it, then the empty line that stops.
std::string DigitLines(const std::vector<int>& numbers) {
  std::string lines;
  for (int n : numbers) {
    for (char digit : std::to_string(n)) lines += std::string(1, digit) + "\n";
    lines += "\n";
  }
  return lines + "\n";
}

std::string Doubled(const std::vector<int>& numbers) {
  std::string out;
  for (int n : numbers) out += std::to_string(n) + " * 2 = " + std::to_string(2 * n) + "\n";
  return out;
}

std::string PowersOfTwoTo16384() {
  std::string out;
  for (int power = 1; power <= 16384; power *= 2) out += std::to_string(power) + "\n";
  return out;
}

const std::vector<int> kNumbersToDouble = {123, 255, 7, 0, 50, 99, 128};

const std::string kMenu = "1 hello, 2 character code, 3 digit or not, q quit\nChoice: ";

const std::vector<Example>& GalleryPrograms() {
  static const std::vector<Example> gallery = {
      {"hello.txt", "", "Hello, world!"},
      {"echo.txt", "A\n", "Code: 65"},
      {"countdown.txt", "", "9\n8\n7\n6\n5\n4\n3\n2\n1\n"},
      {"runs.txt", "", "Hi\nH"},
      {"swaps.txt", "", "Hello, world"},
      {"count.txt", "", CountTo100()},
      {"bottles.txt", "", NinetyNineBottles()},
      {"menu.txt", "1\n2\nA\n3\n7\nx\nq\n",
       kMenu + "Hello!\n" + kMenu + "Character: 65\n" + kMenu + "Character: 7 is a digit\n" +
           kMenu + "Unknown choice\n" + kMenu + "Bye.\n"},
      {"guess.txt", "7\n3\n9\n7\n",
       "Secret digit: Guess: Higher.\nGuess: Lower.\nGuess: Right! Tries: 3\n"},
      {"reverse.txt", "s\nt\nr\ne\ns\ns\ne\nd\n\n", "Reversed: desserts"},
      {"sort.txt", "7\n3\n9\n1\n", "Sorted: 1 3 7 9"},
      {"fib.txt", "", FibonacciBelow256()},
      {"primes.txt", "", PrimesBelow256()},
      {"table.txt", "", MultiplicationTable()},
      {"calc.txt", "7\n+\n8\n9\n-\n3\n2\n-\n5\n6\n*\n7\n9\n/\n2\n\n",
       "7+8=15\n9-3=6\n2-5=-3\n6*7=42\n9/2=4 r 1\n"},
      {"double.txt", DigitLines(kNumbersToDouble), Doubled(kNumbersToDouble)},
      {"powers.txt", "", PowersOfTwoTo16384()},
      {"strings.txt", "",
       "A string goes on the stack backwards,\non a zero that ends it,\n"
       "and say writes it up to the zero.\n"},
      {"nested.txt", "",
       "two writes two lines by calling lin twice;\nlin calls say, and then eol.\n"
       "The program calls lin once more: this line.\n"},
  };
  return gallery;
}

/// The interpreter writes its own lines with CR LF; a program's line feeds are its own.
Case GalleryCase(const Example& example) {
  e2e::Invocation how;
  how.program = ReadFile(std::string(STACKRUN_EXAMPLES) + "/" + example.file);
  how.input = example.input + "\n";
  return {example.file.substr(0, example.file.find('.')), how, Completed(example.out)};
}

class Gallery : public testing::TestWithParam<Example> {};

TEST_P(Gallery, WritesWhatItsCommentSays) { ExpectEveryWay(GalleryCase(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Examples, Gallery, testing::ValuesIn(GalleryPrograms()),
                         [](const auto& info) {
                           return info.param.file.substr(0, info.param.file.find('.'));
                         });

/// |text| as a JSON string.
std::string Json(const std::string& text) {
  std::string quoted = "\"";
  for (char ch : text) quoted += ch == '\n' ? std::string("\\n") : std::string(1, ch);
  return quoted + "\"";
}

TEST(GalleryIndex, EveryProgramIsTestedAndInThePlaygroundsMenu) {
  std::set<std::string> tested;
  for (const Example& example : GalleryPrograms()) tested.insert(example.file);
  for (const auto& entry : std::filesystem::directory_iterator(STACKRUN_EXAMPLES)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".txt") {
      EXPECT_TRUE(tested.count(name)) << name << " has no case here";
    }
  }
  // One entry per line, the input being what a run reads: the lines and the closing Enter.
  const std::string index = ReadFile(std::string(STACKRUN_EXAMPLES) + "/index.json");
  for (const Example& example : GalleryPrograms()) {
    const size_t at = index.find("{\"file\": " + Json(example.file) + ",");
    ASSERT_NE(at, std::string::npos) << example.file << " is not in examples/index.json";
    const std::string entry = index.substr(at, index.find('\n', at) - at);
    EXPECT_NE(entry.find("\"input\": " + Json(example.input + "\n") + "}"), std::string::npos)
        << entry;
  }
}

// The ready tables of examples/tables/: each subroutine called on every argument of its row, from
// a program that appends the tables it needs and the closing *ret, as docs/idioms.md tells.

struct ReadyTable {
  std::string name;                ///< the subroutine, and its file in examples/tables/
  std::vector<std::string> needs;  ///< the other tables it calls
  std::vector<std::vector<int>> arguments;
  std::function<int(const std::vector<int>&)> rule;
};

void PrintTo(const ReadyTable& t, std::ostream* os) { *os << t.name; }

std::vector<std::vector<int>> EveryByte() {
  std::vector<std::vector<int>> bytes;
  for (int v = 0; v < 256; ++v) bytes.push_back({v});
  return bytes;
}

/// Pairs of bytes around the places where a sum carries: both ends, 9/10, 99/100, 127/128.
std::vector<std::vector<int>> PairsOfBytes() {
  const int values[] = {0, 1, 9, 10, 99, 100, 127, 128, 200, 254, 255};
  std::vector<std::vector<int>> pairs;
  for (int a : values) {
    for (int b : values) pairs.push_back({a, b});
  }
  return pairs;
}

std::string TableText(const std::string& name) {
  return ReadFile(std::string(STACKRUN_EXAMPLES) + "/tables/" + name + ".txt");
}

/// |tables| appended to |program|, and the line *ret that ends it.
std::string WithTables(const std::string& program, const std::vector<std::string>& tables) {
  std::string whole = program;
  for (const std::string& table : tables) whole += TableText(table);
  return whole + "*ret\n";
}

std::string Hex(int byte) {
  const char* digits = "0123456789abcdef";
  return {digits[byte / 16], digits[byte % 16]};
}

class Tables : public testing::TestWithParam<ReadyTable> {};

TEST_P(Tables, GiveTheirRuleForEveryArgument) {
  const ReadyTable& t = GetParam();
  ASSERT_FALSE(TableText(t.name).empty()) << "examples/tables/" << t.name << ".txt";
  const std::string call =
      "01/" + t.name.substr(2, 1) + "/" + t.name.substr(1, 1) + "/" + t.name.substr(0, 1) + "/^\\4";
  std::string driver;
  std::string expected;
  for (const std::vector<int>& arguments : t.arguments) {
    for (int byte : arguments) driver += Hex(byte) + " ";
    driver += call + " ' 20.\n";
    expected += std::to_string(t.rule(arguments)) + " ";
  }
  std::vector<std::string> tables = {t.name};
  tables.insert(tables.end(), t.needs.begin(), t.needs.end());
  e2e::Invocation how;
  how.program = WithTables(driver + "#\n", tables);
  how.input = "\n";
  ExpectEveryWay({t.name, how, Completed(expected)});
}

INSTANTIATE_TEST_SUITE_P(
    Examples, Tables,
    testing::Values(
        ReadyTable{"inc", {}, EveryByte(), [](const auto& v) { return (v[0] + 1) % 256; }},
        ReadyTable{"dec", {}, EveryByte(), [](const auto& v) { return (v[0] + 255) % 256; }},
        ReadyTable{"val",
                   {},
                   EveryByte(),
                   [](const auto& v) { return v[0] >= '0' && v[0] <= '9' ? v[0] - '0' : 255; }},
        ReadyTable{"add",
                   {"dec", "inc"},
                   PairsOfBytes(),
                   [](const auto& v) { return (v[0] + v[1]) % 256; }}),
    [](const auto& info) { return info.param.name; });

// The snippets of the guides. A program is a fenced block whose info string starts with the word
// `stackrun`, followed by an optional block `input` (the lines its `,` read) and a block `output`:
// what it writes between the interpreter's lines, shown with plain line ends, and without the
// line end that closes the block. After `stackrun` the info string may name the program (a word
// ending in .txt), so that a quoted trace can refer to it, and list the ready tables it calls
// (tables=val,add), which the test appends with the closing *ret as the guide tells the reader.

const char* const kGuides[] = {"tutorial.md", "language.md", "idioms.md", "tracing.md"};

struct Snippet {
  std::string where;  ///< file and line, as a test name
  std::string program, input, output;
  std::string name;  ///< the file name the guide gives the program, if any
  int line = 0;
  int end = 0;  ///< the line that closes its last block
};

/// The fenced blocks of |text|, each with its info string and the lines that open and close it.
struct Block {
  std::string info, text;
  int line;
  int end = 0;
};

std::vector<Block> FencedBlocks(const std::string& text) {
  std::vector<Block> blocks;
  std::istringstream lines(text);
  std::string line;
  Block* open = nullptr;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.rfind("```", 0) == 0) {
      if (open == nullptr) {
        blocks.push_back({line.substr(3), "", number});
        open = &blocks.back();
      } else {
        open->end = number;
        open = nullptr;
      }
    } else if (open != nullptr) {
      open->text += line + "\n";
    }
  }
  return blocks;
}

std::vector<std::string> Words(const std::string& text, char separator = ' ') {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; std::getline(in, word, separator);) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

std::string Stem(const std::string& guide) { return guide.substr(0, guide.find('.')); }

std::vector<Snippet> SnippetsOf(const std::string& guide) {
  const std::vector<Block> blocks =
      FencedBlocks(ReadFile(std::string(STACKRUN_DOCS) + "/" + guide));
  std::vector<Snippet> snippets;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const std::vector<std::string> info = Words(blocks[i].info);
    if (info.empty() || info[0] != "stackrun") continue;
    Snippet snippet{Stem(guide) + "_line_" + std::to_string(blocks[i].line),
                    blocks[i].text,
                    "",
                    "",
                    "",
                    blocks[i].line,
                    blocks[i].end};
    for (size_t w = 1; w < info.size(); ++w) {
      if (info[w].rfind("tables=", 0) == 0) {
        snippet.program = WithTables(snippet.program, Words(info[w].substr(7), ','));
      } else if (info[w].size() > 4 && info[w].substr(info[w].size() - 4) == ".txt") {
        snippet.name = info[w];
      } else {
        snippet.name = "(an unknown word in the info string: " + info[w] + ")";
      }
    }
    size_t next = i + 1;
    if (next < blocks.size() && blocks[next].info == "input") {
      snippet.end = blocks[next].end;
      snippet.input = blocks[next++].text;
    }
    // A program without its output block, or with a word its info string may not hold, fails
    // with an output nothing writes.
    snippet.output = "(no output block after the program)";
    if (snippet.name.rfind("(", 0) == 0) {
      snippet.output = snippet.name;
    } else if (next < blocks.size() && blocks[next].info == "output") {
      snippet.end = blocks[next].end;
      snippet.output = blocks[next].text.substr(0, blocks[next].text.size() - 1);
    }
    snippets.push_back(snippet);
  }
  return snippets;
}

std::vector<Snippet> Snippets() {
  std::vector<Snippet> all;
  for (const char* guide : kGuides) {
    for (Snippet& s : SnippetsOf(guide)) all.push_back(std::move(s));
  }
  return all;
}

/// |text| with every CR LF as LF, as the guides show output.
std::string PlainLineEnds(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

void PrintTo(const Snippet& s, std::ostream* os) { *os << s.where; }

class DocsSnippet : public testing::TestWithParam<Snippet> {};

TEST_P(DocsSnippet, WritesItsOutputBlock) {
  const Snippet& s = GetParam();
  e2e::Invocation how;
  how.program = s.program;
  how.input = s.input + "\n";
  e2e::Result result = e2e::RunBinary(STACKRUN_BINARY, how);
  // Compared with plain line ends, which is how the guide shows them; then every engine must
  // give the run's exact bytes.
  EXPECT_EQ(PlainLineEnds(result.out), PlainLineEnds(Completed(s.output))) << s.program;
  ExpectEveryWay({s.where, how, result.out, result.err, result.status});
}

INSTANTIATE_TEST_SUITE_P(Guides, DocsSnippet, testing::ValuesIn(Snippets()),
                         [](const auto& info) { return info.param.where; });

TEST(DocsSnippets, TheGuidesMarkPrograms) {
  EXPECT_GE(SnippetsOf("tutorial.md").size(), 10u);
  EXPECT_GE(SnippetsOf("language.md").size(), 3u);
}

// The exercises of the tutorial. A block `expected NAME` holds the output an exercise asks for,
// as an output block does; an `input` block right before it holds the lines the program reads.
// The reference solution docs/exercises/NAME.txt must write exactly that output, so what the
// tutorial asks for can be done.

struct Exercise {
  std::string where, name, input, expected;
};

void PrintTo(const Exercise& e, std::ostream* os) { *os << e.where; }

std::vector<Exercise> Exercises() {
  const std::vector<Block> blocks =
      FencedBlocks(ReadFile(std::string(STACKRUN_DOCS) + "/tutorial.md"));
  std::vector<Exercise> exercises;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const std::vector<std::string> info = Words(blocks[i].info);
    if (info.empty() || info[0] != "expected") continue;
    Exercise exercise{"tutorial_line_" + std::to_string(blocks[i].line),
                      info.size() == 2 ? info[1] : "(expected NAME, with one name)", "",
                      blocks[i].text.substr(0, blocks[i].text.size() - 1)};
    // The input block belongs to the exercise when nothing but prose stands between them.
    if (i > 0 && blocks[i - 1].info == "input" &&
        (i < 2 || Words(blocks[i - 2].info).empty() ||
         Words(blocks[i - 2].info)[0] != "stackrun")) {
      exercise.input = blocks[i - 1].text;
    }
    exercises.push_back(exercise);
  }
  return exercises;
}

class DocsExercise : public testing::TestWithParam<Exercise> {};

TEST_P(DocsExercise, TheSolutionWritesTheExpectedOutput) {
  const Exercise& e = GetParam();
  const std::string solution =
      ReadFile(std::string(STACKRUN_DOCS) + "/exercises/" + e.name + ".txt");
  ASSERT_FALSE(solution.empty()) << "docs/exercises/" << e.name << ".txt";
  e2e::Invocation how;
  how.program = solution;
  how.input = e.input + "\n";
  e2e::Result result = e2e::RunBinary(STACKRUN_BINARY, how);
  EXPECT_EQ(PlainLineEnds(result.out), PlainLineEnds(Completed(e.expected))) << e.name;
  ExpectEveryWay({e.where, how, result.out, result.err, result.status});
}

INSTANTIATE_TEST_SUITE_P(Tutorial, DocsExercise, testing::ValuesIn(Exercises()),
                         [](const auto& info) { return info.param.where; });

TEST(DocsExercises, EverySolutionBelongsToAnExercise) {
  std::set<std::string> asked;
  for (const Exercise& e : Exercises()) asked.insert(e.name + ".txt");
  EXPECT_GE(asked.size(), 4u);
  std::set<std::string> solutions;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(STACKRUN_DOCS) + "/exercises")) {
    solutions.insert(entry.path().filename().string());
  }
  EXPECT_EQ(solutions, asked);
}

// The playground links of the tutorial: the line after each program's output block opens the
// program and its input (with the Enter of the closing prompt) in the page that make web serves,
// as the page's Share link encodes them (web/page/share.js): v1.P.I.SUM.PROGRAM.INPUT, P and I
// the byte lengths, SUM the FNV-1a of the bytes with 0xff after each part, the texts in base64url.

constexpr std::string_view kLinkStart = "[Open in the playground](http://127.0.0.1:8000/#";

std::string FromBase64Url(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char ch : text) {
    const size_t value = alphabet.find(ch);
    if (value == std::string::npos) return "(not base64url)";
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return bytes;
}

std::string Fnv1a(const std::vector<std::string>& parts) {
  uint32_t hash = 0x811c9dc5;
  for (const std::string& part : parts) {
    for (unsigned char byte : part) hash = (hash ^ byte) * 0x01000193u;
    hash = (hash ^ 0xffu) * 0x01000193u;
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  return hex;
}

TEST(PlaygroundLinks, OpenEachTutorialProgramWithItsInput) {
  std::vector<std::string> lines;
  std::istringstream text(ReadFile(std::string(STACKRUN_DOCS) + "/tutorial.md"));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  for (const Snippet& s : SnippetsOf("tutorial.md")) {
    SCOPED_TRACE(s.where + " (python3 tools/playground_links.py writes the links anew)");
    ASSERT_LT(static_cast<size_t>(s.end), lines.size());
    const std::string& link = lines[static_cast<size_t>(s.end)];  // the line after the block
    ASSERT_EQ(link.substr(0, kLinkStart.size()), kLinkStart) << link;
    ASSERT_EQ(link.back(), ')') << link;
    const std::vector<std::string> fields =
        Words(link.substr(kLinkStart.size(), link.size() - kLinkStart.size() - 1), '.');
    ASSERT_EQ(fields.size(), 6u) << link;
    EXPECT_EQ(fields[0], "v1");
    const std::string program = FromBase64Url(fields[4]);
    const std::string input = FromBase64Url(fields[5]);
    EXPECT_EQ(program, s.program);
    EXPECT_EQ(input, s.input + "\n");
    EXPECT_EQ(fields[1], std::to_string(program.size()));
    EXPECT_EQ(fields[2], std::to_string(input.size()));
    EXPECT_EQ(fields[3], Fnv1a({program, input}));
  }
}

// The traces the guides quote. A quoted trace is a fenced block whose first line is the command
// `$ stackrun-trace [OPTIONS] NAME`, NAME being a program of the same guide (the nearest one so
// named before the quote, else the first after it); its other lines are what the tracer writes
// on standard error for that program and its input, a line `...` standing for lines left out.
// Each stretch between `...` lines must be lines the trace holds one after another, in the
// order quoted: a program and the trace quoted from it cannot drift apart.

struct TraceQuote {
  std::string where;
  std::string command;
  std::vector<std::string> lines;
  const Snippet* program = nullptr;
  std::vector<std::string> options;
};

void PrintTo(const TraceQuote& q, std::ostream* os) { *os << q.where; }

std::vector<TraceQuote> TraceQuotes() {
  // The snippets live as long as the test program, which keeps pointers to them.
  static const std::vector<Snippet> snippets = Snippets();
  std::vector<TraceQuote> quotes;
  for (const char* guide : kGuides) {
    for (const Block& block : FencedBlocks(ReadFile(std::string(STACKRUN_DOCS) + "/" + guide))) {
      if (block.text.rfind("$ stackrun-trace ", 0) != 0) continue;
      TraceQuote quote;
      quote.where = Stem(guide) + "_line_" + std::to_string(block.line);
      std::vector<std::string> lines = Words(block.text, '\n');
      quote.command = lines[0];
      quote.lines.assign(lines.begin() + 1, lines.end());
      std::vector<std::string> words = Words(lines[0]);
      const std::string name = words.back();
      quote.options.assign(words.begin() + 2, words.end() - 1);
      for (const Snippet& s : snippets) {
        if (s.where.rfind(Stem(guide) + "_line_", 0) != 0 || s.name != name) continue;
        if (s.line < block.line || quote.program == nullptr) quote.program = &s;
        if (s.line > block.line) break;
      }
      quotes.push_back(quote);
    }
  }
  return quotes;
}

class DocsTrace : public testing::TestWithParam<TraceQuote> {};

TEST_P(DocsTrace, IsTheTracersOwn) {
  const TraceQuote& q = GetParam();
  ASSERT_NE(q.program, nullptr) << q.command << ": no program of the guide has that name";
  e2e::Invocation how;
  how.program = q.program->program;
  how.input = q.program->input + "\n";
  how.file = q.program->name;
  how.args = q.options;
  how.args.push_back(q.program->name);
  const e2e::Result result = e2e::RunBinary(STACKRUN_TRACE_BINARY, how);
  const std::vector<std::string> trace = Words(result.err, '\n');
  // Each stretch between "..." lines, found whole after the one before it.
  size_t from = 0;
  for (size_t i = 0; i < q.lines.size();) {
    if (q.lines[i] == "...") {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < q.lines.size() && q.lines[end] != "...") ++end;
    const auto found = std::search(trace.begin() + static_cast<std::ptrdiff_t>(from), trace.end(),
                                   q.lines.begin() + static_cast<std::ptrdiff_t>(i),
                                   q.lines.begin() + static_cast<std::ptrdiff_t>(end));
    ASSERT_NE(found, trace.end()) << q.command << ": the trace does not hold, in this order:\n"
                                  << q.lines[i] << "\n...\nThe trace:\n"
                                  << result.err;
    from = static_cast<size_t>(found - trace.begin()) + (end - i);
    i = end;
  }
}

INSTANTIATE_TEST_SUITE_P(Guides, DocsTrace, testing::ValuesIn(TraceQuotes()),
                         [](const auto& info) { return info.param.where; });

}  // namespace
