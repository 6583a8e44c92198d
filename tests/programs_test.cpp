// The programs people read: every gallery program in examples/ with its documented input, and
// every snippet that docs/tutorial.md and docs/language.md mark as a program, run through the
// built interpreter, through stackrun-trace and in process on every engine, against the exact
// output. The gallery's outputs that follow a rule (counting, the song, the tables of numbers)
// are written here from that rule, not copied from a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// The snippets of the guides. A program is a fenced block with the info string `stackrun`,
// followed by an optional block `input` (the lines its `,` read) and a block `output`: what it
// writes between the interpreter's lines, shown with plain line ends, and without the line end
// that closes the block.

struct Snippet {
  std::string where;  ///< file and line, as a test name
  std::string program, input, output;
};

/// The fenced blocks of |text|, each with its info string and the line where it starts.
struct Block {
  std::string info, text;
  int line;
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
        open = nullptr;
      }
    } else if (open != nullptr) {
      open->text += line + "\n";
    }
  }
  return blocks;
}

std::vector<Snippet> SnippetsOf(const std::string& name) {
  const std::vector<Block> blocks = FencedBlocks(ReadFile(std::string(STACKRUN_DOCS) + "/" + name));
  std::vector<Snippet> snippets;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].info != "stackrun") continue;
    std::string where = name.substr(0, name.find('.')) + "_line_" + std::to_string(blocks[i].line);
    Snippet snippet{where, blocks[i].text, "", ""};
    size_t next = i + 1;
    if (next < blocks.size() && blocks[next].info == "input") snippet.input = blocks[next++].text;
    // A program without its output block fails with an output nothing writes.
    snippet.output = "(no output block after the program)";
    if (next < blocks.size() && blocks[next].info == "output") {
      snippet.output = blocks[next].text.substr(0, blocks[next].text.size() - 1);
    }
    snippets.push_back(snippet);
  }
  return snippets;
}

std::vector<Snippet> Snippets() {
  std::vector<Snippet> all = SnippetsOf("tutorial.md");
  for (Snippet& s : SnippetsOf("language.md")) all.push_back(std::move(s));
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

}  // namespace
