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
  std::string a255(255, 'a');
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  for (const Case& c : std::vector<Case>{
           {"one\ntwo\n", {"one", "two", ""}},
           {" \n  \nx \n\t\n", {"", " ", "x", ""}},
           {"a\r\n\r\n", {"a", ""}},
           {"ab\0cd\nnext\n"s, {"ab", "next"}},
           {"a\0 \n"s, {"a", ""}},
           {a255 + "bc\nz\n", {a255 + "bc", "z"}},
           {a255 + " \n", {a255, ""}},  // the space is in the second piece
           {std::string(254, 'b') + " \n", {std::string(254, 'b') + " ", ""}},
           {"tail", {"tail", ""}},
       }) {
    MemoryStreams streams(c.input);
    Console console(streams);
    for (const std::string& line : c.lines) EXPECT_EQ(console.ReadConsoleLine(), line) << c.input;
  }
}

TEST(Console, PromptAndReadShareOneInput) {
  MemoryStreams streams("first\nsecond\n");
  Console console(streams);
  EXPECT_EQ(console.ReadConsoleLine(), "first");
  EXPECT_TRUE(console.PromptLine(">"));
  EXPECT_EQ(console.ReadConsoleLine(), "");
}

}  // namespace
}  // namespace stackrun
