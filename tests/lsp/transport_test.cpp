// The frame reader over every way a client may frame, or fail to frame, its messages, with the
// input handed over whole and one byte at a time; when it finds the input idle.
#include "lsp/transport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace stackrun::lsp {
namespace {

using Kind = Frame::Kind;

struct Expected {
  Kind kind;
  std::string body;
  bool skipped = false;
};

struct FrameCase {
  std::string name;
  std::string input;
  std::vector<Expected> frames;  ///< before the end of the input
};

const std::vector<FrameCase> kFrameCases = {
    {"TwoFrames",
     "Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]",
     {{Kind::kMessage, "{}"}, {Kind::kMessage, "[1]"}}},
    {"AnyCaseLineFeedsOtherHeaders",
     "content-type: application/vscode-jsonrpc; charset=utf-8\nCONTENT-LENGTH:  4 \n\nnull",
     {{Kind::kMessage, "null"}}},
    {"LengthCountsBytes",
     "Content-Length: 4\r\n\r\n\"\xc3\xa9\"",
     {{Kind::kMessage, "\"\xc3\xa9\""}}},
    {"BlankLinesBetweenFrames", "\r\n\r\nContent-Length: 1\r\n\r\n1", {{Kind::kMessage, "1"}}},
    {"NoLength",
     "Content-Type: x\r\n\r\nContent-Length: 1\r\n\r\n1",
     {{Kind::kBadHeader, "Content-Type: x\n"}, {Kind::kMessage, "1"}}},
    {"LengthNoNumber",
     "Content-Length: 1x\r\n\r\nContent-Length: 1\r\n\r\n1",
     {{Kind::kBadHeader, "Content-Length: 1x\n"}, {Kind::kMessage, "1"}}},
    {"LengthNegative", "Content-Length: -1\r\n\r\n", {{Kind::kBadHeader, "Content-Length: -1\n"}}},
    {"LengthAboveTheLimit",
     "Content-Length: 1073741825\r\n\r\n",
     {{Kind::kBadHeader, "Content-Length: 1073741825\n"}}},
    {"GarbageBeforeHeader",
     "\x01garbage\xff{}Content-Length: 1\r\n\r\n1",
     {{Kind::kMessage, "1", true}}},
    {"GarbageLineBeforeHeader",
     "garbage\r\nContent-Length: 1\r\n\r\n1",
     {{Kind::kMessage, "1", true}}},
    // The byte left over from a body sent too short stands before the next header.
    {"BodySentTooShort",
     "Content-Length: 2\r\n\r\n{}}Content-Length: 1\r\n\r\n1",
     {{Kind::kMessage, "{}"}, {Kind::kMessage, "1", true}}},
    {"InputEndsInBody", "Content-Length: 10\r\n\r\nabc", {}},
    {"InputEndsInHeader", "Content-Len", {}},
    {"EmptyInput", "", {}},
};

void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

class FrameReaderTest : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameReaderTest, ReadsFramesWholeAndByteByByte) {
  for (const int64_t chunk : {int64_t{1} << 20, int64_t{1}}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    MemorySource in(GetParam().input, chunk);
    FrameReader reader(in);
    for (const Expected& expected : GetParam().frames) {
      const Frame frame = reader.Next();
      EXPECT_EQ(frame.kind, expected.kind);
      EXPECT_EQ(frame.body, expected.body);
      EXPECT_EQ(frame.skipped, expected.skipped);
    }
    EXPECT_EQ(reader.Next().kind, Kind::kEnd);
    EXPECT_EQ(reader.Next().kind, Kind::kEnd);
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameReaderTest, testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return info.param.name; });

TEST(FrameWriterTest, WritesHeaderAndBodyThatReadBack) {
  MemorySink out;
  ASSERT_TRUE(WriteFrame(out, "{\"a\":\"\xc3\xa9\"}"));
  ASSERT_TRUE(WriteFrame(out, ""));
  EXPECT_EQ(out.bytes(),
            "Content-Length: 10\r\n\r\n{\"a\":\"\xc3\xa9\"}"
            "Content-Length: 0\r\n\r\n");
  MemorySource in(out.bytes(), 3);
  FrameReader reader(in);
  EXPECT_EQ(reader.Next().body, "{\"a\":\"\xc3\xa9\"}");
  const Frame empty = reader.Next();
  EXPECT_EQ(empty.kind, Kind::kMessage);
  EXPECT_EQ(empty.body, "");
}

// The reader says it is idle before a read that may wait: not while frames it has not handed
// out are there to be read, also when they come a byte at a time.
TEST(FrameReaderTest, IdleOnlyWhenTheInputHoldsNothingMore) {
  const std::string two = "Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]";
  for (const int64_t chunk : {int64_t{1} << 20, int64_t{1}}) {
    MemorySource in(two, chunk);
    FrameReader reader(in);
    int idle = 0;
    reader.WhenIdle([&idle] { ++idle; });
    EXPECT_EQ(reader.Next().body, "{}");
    EXPECT_EQ(reader.Next().body, "[1]");
    EXPECT_EQ(idle, 0) << chunk;
    EXPECT_EQ(reader.Next().kind, Kind::kEnd);
    EXPECT_EQ(idle, 1) << chunk;
  }
}

TEST(FdSourceTest, ReadyWhileBytesWaitInAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FdSource in(fds[0]);
  EXPECT_FALSE(in.Ready());
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  EXPECT_TRUE(in.Ready());
  char buffer[8];
  EXPECT_EQ(in.Read(buffer, 2), 2);
  EXPECT_TRUE(in.Ready());
  EXPECT_EQ(in.Read(buffer, 8), 1);
  EXPECT_FALSE(in.Ready());
  close(fds[1]);
  EXPECT_FALSE(in.Ready());  // the end: no byte to read
  EXPECT_EQ(in.Read(buffer, 8), 0);
  close(fds[0]);
}

}  // namespace
}  // namespace stackrun::lsp
