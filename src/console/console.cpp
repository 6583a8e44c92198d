#include "console/console.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "console/output_buffer.h"
#include "console/write_all.h"

namespace stackrun {

FdStreams::FdStreams(OutputBuffering buffering) {
  IgnoreWriteSignals();
  // At a terminal a person reads along, so every write goes out at once, as it comes.
  if (buffering == OutputBuffering::kUnlessTerminal && !isatty(STDOUT_FILENO)) {
    buffer_ = std::make_unique<OutputBuffer>(STDOUT_FILENO);
    // Found by the flusher, a reader that has gone ends the run as the next write would.
    buffer_->OnReaderGone([] {
      WriteAll(STDERR_FILENO, kErrorWritingToStream);
      _exit(kExitStreamError);
    });
  }
}

void IgnoreWriteSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

FdStreams::~FdStreams() = default;

namespace {

constexpr iovec kNothingHeld[2] = {};

}  // namespace

WriteResult FdStreams::WriteOut(const uint8_t* data, size_t size) {
  if (buffer_) return buffer_->WriteThrough(data, size);
  return WriteHeldThen(STDOUT_FILENO, kNothingHeld, data, size);
}

WriteResult FdStreams::WriteOutBuffered(const uint8_t* data, size_t size) {
  if (buffer_) return buffer_->Hold(data, size);
  return WriteHeldThen(STDOUT_FILENO, kNothingHeld, data, size);
}

void FdStreams::FlushOut() {
  if (buffer_) buffer_->Flush();
}

HeldRing* FdStreams::HeldBytes() { return buffer_ ? &buffer_->ring() : nullptr; }

size_t FdStreams::ReadIn(uint8_t* buffer, size_t capacity) {
  const ssize_t got = ReadReady(STDIN_FILENO, buffer, capacity);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

void FdStreams::WriteErr(std::string_view text) {
  FlushOut();
  WriteAll(STDERR_FILENO, text);
}

WriteResult MemoryStreams::WriteOut(const uint8_t* data, size_t size) {
  if (failure_ != WriteResult::kOk) return failure_;
  if (!discard_) out_.append(reinterpret_cast<const char*>(data), size);
  return WriteResult::kOk;
}

size_t MemoryStreams::ReadIn(uint8_t* buffer, size_t capacity) {
  size_t count = std::min(capacity, input_.size() - inputPos_);
  std::memcpy(buffer, input_.data() + inputPos_, count);
  inputPos_ += count;
  return count;
}

void AppendUtf8(std::string& out, std::string_view text) {
  for (char ch : text) {
    auto code = static_cast<uint8_t>(ch);
    if (code < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | code >> 6));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
}

namespace {

bool IsWhiteSpace(uint8_t byte) {
  return byte == ' ' || byte == '\t' || byte == '\v' || byte == '\f' || byte == '\r';
}

}  // namespace

bool Console::Flush(const std::string& bytes) {
  if (bytes.empty()) {
    streams_.FlushOut();
    return true;
  }
  auto data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (streams_.WriteOut(data, bytes.size()) == WriteResult::kOk) return true;
  error_ = ConsoleError::kWrite;
  return false;
}

bool Console::PrintLine(std::initializer_list<std::string_view> parts) {
  outBuffer_.clear();
  for (std::string_view part : parts) AppendUtf8(outBuffer_, part);
  outBuffer_.append("\r\n");
  return Flush(outBuffer_);
}

bool Console::WritePrompt(std::string_view prompt) {
  outBuffer_.clear();
  AppendUtf8(outBuffer_, prompt);
  return Flush(outBuffer_);
}

bool Console::DiscardLine() {
  for (;;) {
    int byte = ReadByte();
    if (byte < 0) {
      error_ = ConsoleError::kRead;
      return false;
    }
    if (byte == '\n' || byte == 0) return true;
  }
}

bool Console::WriteRawOut(const uint8_t* data, size_t length) {
  if (streams_.WriteOutBuffered(data, length) != WriteResult::kBrokenPipe) return true;
  error_ = ConsoleError::kWrite;
  return false;
}

// A line is read in pieces: up to and including the next line feed, at most 255 bytes. Of a
// piece the bytes before a zero byte or the line feed are kept, and one white-space byte right
// before the line feed is dropped; a piece that keeps all 255 bytes continues the line. Only the
// first piece can decide the first byte: a later piece exists only after 255 kept bytes.
int Console::ReadConsoleLine() {
  constexpr size_t kPieceSize = 255;
  streams_.FlushOut();
  int first = kEmptyLine;
  for (bool firstPiece = true;; firstPiece = false) {
    size_t kept = 0;
    size_t taken = 0;
    bool zeroSeen = false;
    int lastKept = -1;
    int byte = -1;
    while (taken < kPieceSize && (byte = ReadByte()) >= 0) {
      ++taken;
      if (byte == '\n') break;
      if (byte == 0) zeroSeen = true;
      if (!zeroSeen) {
        if (firstPiece && kept == 0) first = byte;
        lastKept = byte;
        ++kept;
      }
    }
    if (byte == '\n') {
      const bool dropLast = !zeroSeen && kept > 0 && IsWhiteSpace(static_cast<uint8_t>(lastKept));
      if (firstPiece && dropLast && kept == 1) first = kEmptyLine;
      return first;
    }
    if (kept < kPieceSize) return first;
  }
}

void Console::ReportError() {
  if (error_ == ConsoleError::kRead) streams_.WriteErr(kErrorReadingFromStream);
  if (error_ == ConsoleError::kWrite) streams_.WriteErr(kErrorWritingToStream);
}

bool Console::Refill() {
  if (inputEnded_) return false;
  inPos_ = 0;
  if (inBuffer_ == nullptr) inBuffer_.reset(new uint8_t[kInputBufferSize]);
  inEnd_ = streams_.ReadIn(inBuffer_.get(), kInputBufferSize);
  inputEnded_ = inEnd_ == 0;
  return !inputEnded_;
}

}  // namespace stackrun
