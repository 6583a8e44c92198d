// Console operations over in-memory streams: encoding, prompt reads and the piece rule.
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

namespace stackrun {
namespace {

using namespace std::string_literals;

TEST(Console, PrintLineEncodesHighCodesAsUtf8) {
  MemoryStreams streams;
  Console console(streams);
  EXPECT_TRUE(console.PrintLine("a\xE9\0z"s));
  EXPECT_TRUE(console.PrintLine({"x", "\xFF"}));
  EXPECT_EQ(streams.out(), "a\xC3\xA9\0z\r\nx\xC3\xBF\r\n"s);
}

TEST(Console, RefusedWriteIsAWriteError) {
  MemoryStreams streams;
  Console console(streams);
  streams.FailWrites(WriteResult::kRefused);
  EXPECT_TRUE(console.WriteRaw("ignored"));  // the program's own output ignores failures
  EXPECT_EQ(console.error(), ConsoleError::kNone);
  EXPECT_FALSE(console.PrintLine("x"));
  EXPECT_EQ(console.error(), ConsoleError::kWrite);
  console.ReportError();
  EXPECT_EQ(streams.err(), "Error writing to stream");
}

TEST(Console, BrokenPipeStopsProgramOutput) {
  MemoryStreams streams;
  Console console(streams);
  streams.FailWrites(WriteResult::kBrokenPipe);
  EXPECT_FALSE(console.WriteRaw("x"));
  EXPECT_EQ(console.error(), ConsoleError::kWrite);
}

TEST(Console, WriteRawStopsAtZeroByte) {
  MemoryStreams streams;
  Console console(streams);
  console.WriteRaw("ab\0cd"s);
  console.WriteRaw("\0x"s);
  console.WriteRaw("\xFF");
  EXPECT_EQ(streams.out(), "ab\xFF");
}

TEST(Console, PromptLineNeedsALineEnd) {
  for (auto [input, ok] : std::vector<std::pair<std::string, bool>>{
           {"\n", true}, {"abc\r\n", true}, {"a\0"s, true}, {"", false}, {"abc", false}}) {
    MemoryStreams streams(input);
    Console console(streams);
    EXPECT_EQ(console.PromptLine(">"), ok) << input;
    EXPECT_EQ(streams.out(), ">");
    EXPECT_EQ(console.error(), ok ? ConsoleError::kNone : ConsoleError::kRead);
  }
}

TEST(Console, ReadConsoleLinePieces) {
  // The first byte of each line, or kEmptyLine; the lines after the first show how much input
  // each read consumed.
  constexpr int kEmpty = Console::kEmptyLine;
  std::string a255(255, 'a');
  struct Case {
    std::string input;
    std::vector<int> firsts;
  };
  for (const Case& c : std::vector<Case>{
           {"one\ntwo\n", {'o', 't', kEmpty}},
           {" \n  \nx \n\t\n y\n", {kEmpty, ' ', 'x', kEmpty, ' '}},
           {"a\r\n\r\n", {'a', kEmpty}},
           {"ab\0cd\nnext\n"s, {'a', 'n'}},
           {"\0ab\nnext\n"s, {kEmpty, 'n'}},
           {"a\0 \n"s, {'a', kEmpty}},
           {a255 + "bc\nz\n", {'a', 'z'}},
           {a255 + " \nz\n", {'a', 'z'}},  // the space is in the second piece
           {std::string(254, 'b') + " \nz\n", {'b', 'z'}},
           {"tail", {'t', kEmpty}},
       }) {
    MemoryStreams streams(c.input);
    Console console(streams);
    for (int first : c.firsts) EXPECT_EQ(console.ReadConsoleLine(), first) << c.input;
  }
}

TEST(Console, PromptAndReadShareOneInput) {
  MemoryStreams streams("first\nsecond\n");
  Console console(streams);
  EXPECT_EQ(console.ReadConsoleLine(), 'f');
  EXPECT_TRUE(console.PromptLine(">"));
  EXPECT_EQ(console.ReadConsoleLine(), Console::kEmptyLine);
}

}  // namespace
}  // namespace stackrun
