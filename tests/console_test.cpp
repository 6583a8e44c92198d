// Console operations over in-memory streams: encoding, prompt reads and the piece rule; and the
// output buffer of the real streams, over a pipe.
#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "console/output_buffer.h"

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

/// Streams that log every call, to show which operations the console uses and in what order.
class LoggingStreams final : public ConsoleStreams {
 public:
  explicit LoggingStreams(std::string_view input) : input_(input) {}
  WriteResult WriteOut(const uint8_t* data, size_t size) override {
    log_ += "out:" + Text(data, size) + ";";
    return WriteResult::kOk;
  }
  WriteResult WriteOutBuffered(const uint8_t* data, size_t size) override {
    log_ += "held:" + Text(data, size) + ";";
    return WriteResult::kOk;
  }
  void FlushOut() override { log_ += "flush;"; }
  size_t ReadIn(uint8_t* buffer, size_t capacity) override {
    log_ += "read;";
    return input_.ReadIn(buffer, capacity);
  }
  void WriteErr(std::string_view) override {}
  const std::string& log() const { return log_; }

 private:
  static std::string Text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
  }
  MemoryStreams input_;
  std::string log_;
};

TEST(Console, HeldOutputIsWrittenBeforeEveryRead) {
  // The second line is in the input buffer already, and still the held byte goes out first.
  LoggingStreams streams("1\n2\n\n");
  Console console(streams);
  console.WriteRaw("a");
  EXPECT_EQ(console.ReadConsoleLine(), '1');
  console.WriteRaw("b");
  EXPECT_EQ(console.ReadConsoleLine(), '2');
  EXPECT_TRUE(console.PrintLine("x"));
  EXPECT_TRUE(console.PromptLine(">"));
  EXPECT_EQ(streams.log(), "held:a;flush;read;held:b;flush;out:x\r\n;out:>;");
}

// The output buffer over a pipe: the bytes in order and each once, whatever flushes them.

/// A pipe whose ends close with it.
struct Pipe {
  Pipe() {
    if (pipe(ends) != 0) ADD_FAILURE() << "pipe";
  }
  ~Pipe() {
    for (int end : ends) {
      if (end >= 0) close(end);
    }
  }
  /// Everything readable now, waiting up to |ms| for the first byte.
  std::string Take(int ms = 0) {
    std::string got;
    pollfd ready = {ends[0], POLLIN, 0};
    char buffer[4096];
    while (poll(&ready, 1, got.empty() ? ms : 0) > 0) {
      ssize_t n = read(ends[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  int ends[2] = {-1, -1};
};

const uint8_t* Bytes(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

TEST(OutputBuffer, BytesLeaveInOrderAcrossFullBuffers) {
  Pipe pipe;
  std::string got;
  std::thread reader([&] {
    for (std::string more; !(more = pipe.Take(10000)).empty();) got += more;
  });
  std::string expected;
  {
    OutputBuffer out(pipe.ends[1]);
    for (int i = 0; i < 30000; ++i) {
      std::string piece = std::to_string(i) + ",";
      EXPECT_EQ(out.Hold(Bytes(piece), piece.size()), WriteResult::kOk);
      expected += piece;
    }
    EXPECT_EQ(out.WriteThrough(Bytes("line"), 4), WriteResult::kOk);
    EXPECT_EQ(out.Hold(Bytes("end"), 3), WriteResult::kOk);  // written when the buffer goes away
    expected += "lineend";
  }
  close(std::exchange(pipe.ends[1], -1));
  reader.join();
  EXPECT_EQ(got, expected);
}

TEST(OutputBuffer, HeldBytesGoOutWithoutAnotherCall) {
  Pipe pipe;
  OutputBuffer out(pipe.ends[1]);
  EXPECT_EQ(out.Hold(Bytes("x"), 1), WriteResult::kOk);
  EXPECT_EQ(pipe.Take(10000), "x");
}

TEST(OutputBuffer, AGoneReaderStopsEveryLaterWrite) {
  signal(SIGPIPE, SIG_IGN);  // as FdStreams does
  Pipe pipe;
  OutputBuffer out(pipe.ends[1]);
  close(std::exchange(pipe.ends[0], -1));
  EXPECT_EQ(out.Hold(Bytes("x"), 1), WriteResult::kOk);
  out.Flush();
  EXPECT_EQ(out.Hold(Bytes("y"), 1), WriteResult::kBrokenPipe);
  EXPECT_EQ(out.WriteThrough(Bytes("z"), 1), WriteResult::kBrokenPipe);
}

TEST(OutputBuffer, RefusedBytesAreDroppedAndNotWrittenAgain) {
  // The buffer's descriptor is /dev/full, which refuses every write as a full disk would, and
  // then a pipe that takes them.
  Pipe pipe;
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  OutputBuffer out(full);
  EXPECT_EQ(out.Hold(Bytes("lost"), 4), WriteResult::kOk);
  EXPECT_EQ(out.WriteThrough(Bytes("line"), 4), WriteResult::kRefused);
  dup2(pipe.ends[1], full);
  EXPECT_EQ(out.WriteThrough(Bytes("next"), 4), WriteResult::kOk);
  EXPECT_EQ(pipe.Take(), "next");
  close(full);
}

TEST(OutputBuffer, ADescriptorThatDoesNotWaitIsWaitedFor) {
  // A full pipe set not to wait answers EAGAIN until its reader, which starts late, makes room;
  // held bytes, a line and the bytes after it all arrive, in order.
  Pipe pipe;
  fcntl(pipe.ends[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'f');
  std::string expected;
  while (write(pipe.ends[1], filler.data(), filler.size()) > 0) expected += filler;
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (std::string more; !(more = pipe.Take(10000)).empty();) got += more;
  });
  {
    OutputBuffer out(pipe.ends[1]);
    for (int i = 0; i < 20000; ++i) {
      std::string piece = std::to_string(i) + ",";
      EXPECT_EQ(out.Hold(Bytes(piece), piece.size()), WriteResult::kOk);
      expected += piece;
    }
    EXPECT_EQ(out.WriteThrough(Bytes("line"), 4), WriteResult::kOk);
    EXPECT_EQ(out.Hold(Bytes("end"), 3), WriteResult::kOk);
    expected += "lineend";
  }
  close(std::exchange(pipe.ends[1], -1));
  reader.join();
  EXPECT_EQ(got, expected);
}

/// Streams whose held output is an OutputBuffer over a descriptor, as FdStreams' is when
/// standard output is no terminal.
class BufferedStreams final : public ConsoleStreams {
 public:
  explicit BufferedStreams(int fd) : buffer_(fd) {}
  WriteResult WriteOut(const uint8_t* data, size_t size) override {
    return buffer_.WriteThrough(data, size);
  }
  WriteResult WriteOutBuffered(const uint8_t* data, size_t size) override {
    return buffer_.Hold(data, size);
  }
  void FlushOut() override { buffer_.Flush(); }
  HeldRing* HeldBytes() override { return &buffer_.ring(); }
  size_t ReadIn(uint8_t*, size_t) override { return 0; }
  void WriteErr(std::string_view) override {}

 private:
  OutputBuffer buffer_;
};

TEST(OutputBuffer, TheConsoleFillsTheRingInOrderWithItsLines) {
  // Writes of one to three bytes straight into the ring, around the ring's end many times,
  // with interpreter lines between them; a zero byte ends a write there. Every other write
  // copies four bytes of which only the first count (as `'` writes its digits).
  Pipe pipe;
  std::string got;
  std::thread reader([&] {
    for (std::string more; !(more = pipe.Take(10000)).empty();) got += more;
  });
  std::string expected;
  {
    BufferedStreams streams(pipe.ends[1]);
    Console console(streams);
    for (int i = 0; i < 100000; ++i) {
      const std::string text = std::to_string(i % 1000);
      if (i % 2 == 0) {
        EXPECT_TRUE(console.WriteRaw(text));
      } else {
        const std::string four = (text + "xxx").substr(0, 4);
        EXPECT_TRUE(console.WriteSmall(reinterpret_cast<const uint8_t*>(four.data()), text.size()));
      }
      expected += text;
      if (i % 7919 == 0) {
        EXPECT_TRUE(console.PrintLine("line"));
        expected += "line\r\n";
      }
    }
    EXPECT_TRUE(console.WriteRaw("a\0b"s));
    expected += "a";
  }
  close(std::exchange(pipe.ends[1], -1));
  reader.join();
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace stackrun
