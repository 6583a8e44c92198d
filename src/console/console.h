#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "console/held_ring.h"

namespace stackrun {

/// The texts the process writes to standard error before it ends with status 255.
inline constexpr std::string_view kErrorReadingFromStream = "Error reading from stream";
inline constexpr std::string_view kErrorWritingToStream = "Error writing to stream";
inline constexpr std::string_view kErrorOutOfMemory = "Error: out of memory";
/// The exit status that goes with each of them.
inline constexpr int kExitStreamError = 255;

enum class WriteResult { kOk, kRefused, kBrokenPipe };

/// The three standard streams as raw byte channels. The real ones are file descriptors 0, 1
/// and 2; tests, benchmarks and the fuzzer use memory.
class ConsoleStreams {
 public:
  virtual ~ConsoleStreams() = default;
  /// Writes |size| bytes to standard output at once, after whatever WriteOutBuffered holds:
  /// the flush that every interpreter line ends with.
  virtual WriteResult WriteOut(const uint8_t* data, size_t size) = 0;
  /// Writes |size| bytes to standard output, or holds them back behind those already held
  /// until the next WriteOut or FlushOut at the latest. kBrokenPipe once the reader is known to
  /// have gone.
  virtual WriteResult WriteOutBuffered(const uint8_t* data, size_t size) {
    return WriteOut(data, size);
  }
  /// Writes whatever WriteOutBuffered holds; a failure shows in the next write's result.
  virtual void FlushOut() {}
  /// The ring behind WriteOutBuffered, which the console may fill directly (HeldRing::TryHold)
  /// with the same effect; null when there is none.
  virtual HeldRing* HeldBytes() { return nullptr; }
  /// Reads at most |capacity| bytes of standard input; 0 means the input has ended.
  virtual size_t ReadIn(uint8_t* buffer, size_t capacity) = 0;
  /// Writes |text| to standard error; failures are ignored.
  virtual void WriteErr(std::string_view text) = 0;
  /// True while a read of standard input would have to wait for input that has not come yet,
  /// and waiting is not possible (a page that asks its user): `,` then stops the run before it
  /// reads. Such streams hand out input only up to the end of a line, or all of it once it has
  /// ended. The real and the in-memory streams never wait.
  virtual bool InputWaits() const { return false; }
};

/// For streams whose input arrives while the program runs (see InputWaits): how many bytes of
/// |input| from |at| one read hands out, at most |capacity|: through the next line feed, or,
/// with no whole line there, the rest once the input is |closed| and none before.
inline size_t LineInputBytes(std::string_view input, size_t at, bool closed, size_t capacity) {
  const size_t lineFeed = input.find('\n', at);
  const size_t count =
      lineFeed == std::string_view::npos ? (closed ? input.size() - at : 0) : lineFeed + 1 - at;
  return std::min(count, capacity);
}
/// Whether a read of such streams would have to wait: no whole line is there and more may come.
inline bool LineInputWaits(std::string_view input, size_t at, bool closed) {
  return !closed && input.find('\n', at) == std::string_view::npos;
}

class OutputBuffer;

/// How FdStreams writes what WriteOutBuffered gets.
enum class OutputBuffering {
  kUnlessTerminal,  ///< at once at a terminal, else held in an OutputBuffer
  kNever,           ///< always at once, one write call each (for benchmarks to compare)
};

/// Makes a write to a reader that has gone (SIGPIPE) or past the file-size limit (SIGXFSZ) a
/// refused write instead of the end of the process.
void IgnoreWriteSignals();

/// The standard streams of the process. Ignores SIGPIPE and SIGXFSZ (IgnoreWriteSignals), so
/// that a reader that has gone shows as a broken-pipe write result and a file grown to its limit
/// as a refused write, instead of killing the process; a gone reader that the flusher of held
/// output finds ends the process with kErrorWritingToStream. When standard output is held
/// back, standard error waits until it is written, so that the two keep their order in one
/// file; the rest is written when the streams go away.
class FdStreams final : public ConsoleStreams {
 public:
  explicit FdStreams(OutputBuffering buffering = OutputBuffering::kUnlessTerminal);
  ~FdStreams() override;
  WriteResult WriteOut(const uint8_t* data, size_t size) override;
  WriteResult WriteOutBuffered(const uint8_t* data, size_t size) override;
  void FlushOut() override;
  HeldRing* HeldBytes() override;
  /// Waits for input when standard input is not ready, as for any descriptor that waits.
  size_t ReadIn(uint8_t* buffer, size_t capacity) override;
  void WriteErr(std::string_view text) override;

 private:
  std::unique_ptr<OutputBuffer> buffer_;  ///< null: every write goes out at once
};

/// Streams held in memory: standard input is a fixed text, the outputs are collected.
/// Appends |text| as the interpreter's own lines carry it: every character from 128 to 255 as
/// its two UTF-8 bytes.
void AppendUtf8(std::string& out, std::string_view text);

class MemoryStreams final : public ConsoleStreams {
 public:
  explicit MemoryStreams(std::string_view input = {}) : input_(input) {}
  WriteResult WriteOut(const uint8_t* data, size_t size) override;
  size_t ReadIn(uint8_t* buffer, size_t capacity) override;
  void WriteErr(std::string_view text) override { err_.append(text); }

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  /// From now on every write to standard output gets |result| (kOk restores normal writing).
  void FailWrites(WriteResult result) { failure_ = result; }
  /// Collect nothing, for benchmarks whose output would only cost memory.
  void DiscardOutput() { discard_ = true; }

 private:
  std::string input_;
  size_t inputPos_ = 0;
  std::string out_;
  std::string err_;
  WriteResult failure_ = WriteResult::kOk;
  bool discard_ = false;
};

/// What ended a console operation that could not be carried out.
enum class ConsoleError { kNone, kRead, kWrite };

/// The console operations of the interpreter, over injected streams. Standard input is read
/// through one buffer, so line reads of every kind take lines in input order.
class Console {
 public:
  explicit Console(ConsoleStreams& streams)
      : streams_(streams), held_(streams.HeldBytes() != nullptr ? streams.HeldBytes() : &noRing_) {}

  /// Writes |text| and CR LF, flushed; every character (0..255) is UTF-8 encoded. False when
  /// standard output refused the write; error() is then kWrite.
  bool PrintLine(std::string_view text) { return PrintLine({text}); }
  /// PrintLine of the concatenation of |parts|.
  bool PrintLine(std::initializer_list<std::string_view> parts);
  /// Writes |prompt| without a line end, flushed, and reads one line, which is discarded.
  /// False when the write was refused or the input ended before the line did; error() tells.
  bool PromptLine(std::string_view prompt) { return WritePrompt(prompt) && DiscardLine(); }
  /// PromptLine's write: |prompt| without a line end, flushed. False when it was refused.
  bool WritePrompt(std::string_view prompt);
  /// PromptLine's read: one line, discarded. False when the input ended before the line did.
  bool DiscardLine();
  /// Writes the bytes of |text| before its first zero byte, with no encoding; the streams may
  /// hold them back until the next line or read. Write failures are ignored except a broken
  /// pipe: a reader that has gone would otherwise leave a printing program spinning forever.
  /// False in that case; error() is then kWrite. Inline: the bytes usually go into the held
  /// ring at once.
  bool WriteRaw(std::string_view text) {
    size_t length = 0;  // a loop the compiler unrolls for the one to three bytes of a write
    while (length < text.size() && text[length] != '\0') ++length;
    if (length == 0) return true;
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    if (held_->TryHold(data, length)) return true;
    return WriteRawOut(data, length);
  }
  /// WriteRaw of the first |length| (1 to 4) of the 4 bytes at |four|, which hold no zero byte
  /// before |length|; whole in the caller: the fast loop's `'`.
  bool WriteSmall(const uint8_t* four, size_t length) {
    if (held_->TryHoldSmall(four, length)) return true;
    return WriteRawOut(four, length);
  }
  /// WriteRaw of one byte that is not 0, whole in the caller: the fast loop's `.`.
  bool WriteByte(uint8_t byte) {
    if (held_->TryHold(&byte, 1)) return true;
    return WriteRawOut(&byte, 1);
  }
  /// ReadConsoleLine's result for a line that keeps no byte.
  static constexpr int kEmptyLine = -1;
  /// Reads one line of the program's input, in pieces of at most 255 bytes: of each piece the
  /// bytes before a zero byte or the line feed are kept, and one white-space byte right before
  /// the line feed is dropped. A piece that keeps 255 bytes continues the line. Returns the first
  /// byte of the line, or kEmptyLine; nothing else of the line is kept, so a line of any length
  /// costs no memory. Output held back is written first, even when the line is already read
  /// into the input buffer, so that a caller who waits for it before answering sees it.
  int ReadConsoleLine();

  /// True when reading a line would have to wait for input that the streams cannot wait for.
  bool InputWaits() const { return inPos_ == inEnd_ && !inputEnded_ && streams_.InputWaits(); }

  /// Bytes read from the streams that no read has taken yet.
  size_t BufferedInput() const { return inEnd_ - inPos_; }
  /// Forgets the buffered input, that the input ended and any error: the streams are about to
  /// hand out input from an earlier place again (a run that goes back in its history).
  void ForgetInput() {
    inPos_ = inEnd_ = 0;
    inputEnded_ = false;
    error_ = ConsoleError::kNone;
  }

  ConsoleError error() const { return error_; }
  /// Writes the text of error() to standard error, without a line end.
  void ReportError();
  /// Writes |text| to standard error, without a line end.
  void WriteError(std::string_view text) { streams_.WriteErr(text); }

 private:
  /// The next input byte, or -1 once the input has ended.
  int ReadByte() {
    if (inPos_ == inEnd_ && !Refill()) return -1;
    return inBuffer_[inPos_++];
  }
  bool Refill();
  bool Flush(const std::string& bytes);
  /// WriteRaw's bytes through the streams.
  bool WriteRawOut(const uint8_t* data, size_t length);

  static constexpr size_t kInputBufferSize = 1 << 16;

  ConsoleStreams& streams_;
  HeldRing noRing_{HeldRing::Closed{}};
  HeldRing* const held_;  ///< the streams' held ring, or noRing_
  ConsoleError error_ = ConsoleError::kNone;
  std::string outBuffer_;
  std::unique_ptr<uint8_t[]> inBuffer_;  ///< made at the first read; left uninitialised
  size_t inPos_ = 0;
  size_t inEnd_ = 0;
  bool inputEnded_ = false;
};

}  // namespace stackrun
