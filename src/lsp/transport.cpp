/*
 * Reads and writes length-framed messages. FrameReader pulls bytes from a ByteSource into one
 * buffer where start_ marks the first untaken byte; Next takes a header block line by line, parses
 * its last Content-Length, then waits for that many body bytes, filling and compacting the buffer
 * as it goes. Fill runs the idle callback before a read that may wait. WriteFrame builds header
 * and body into one string and writes it with one call.
 */
#include "lsp/transport.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "console/write_all.h"

namespace stackrun::lsp {

namespace {

// Lower case, matched against a lowered copy of the block, so any spelling of the name matches.
constexpr std::string_view kLengthHeader = "content-length:";
constexpr int64_t kReadChunk = 1 << 16;

/// What a header block says about its body.
struct Header {
  bool valid = false;
  int64_t length = 0;
  bool skipped = false;
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

/// True when the lines of |text| all look like headers (`name: value`).
bool AllHeaderLines(std::string_view text) {
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    // TakeHeaderBlock joins lines with '\n', so a line without a colon means bytes that were no
    // header.
    if (text.substr(0, end).find(':') == std::string_view::npos) return false;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return true;
}

/// The length that |value| states: decimal digits only, at most kMaxFrameBody.
bool ParseLength(std::string_view value, int64_t* length) {
  // A leading digit rules out signs and blanks, and 12 digits bound the value; "0042" gives 42,
  // while "12abc" fails because from_chars stops before the end.
  if (value.empty() || value.size() > 12 || value[0] < '0' || value[0] > '9') return false;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), *length);
  return error == std::errc() && end == value.data() + value.size() && *length <= kMaxFrameBody;
}

Header ParseHeader(std::string_view block) {
  std::string lowered(block);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
  // rfind takes the last occurrence, so a repeated header's final value wins.
  const size_t at = lowered.rfind(kLengthHeader);
  if (at == std::string::npos) return {};
  const size_t valueStart = at + kLengthHeader.size();
  const size_t lineEnd = std::min(block.find('\n', valueStart), block.size());
  Header header;
  header.valid = ParseLength(Trim(block.substr(valueStart, lineEnd - valueStart)), &header.length);
  const size_t lineStart =
      block.rfind('\n', at) == std::string_view::npos ? 0 : block.rfind('\n', at) + 1;
  // Skipped when the match does not start its line or an earlier line has no colon.
  header.skipped = lineStart != at || !AllHeaderLines(block.substr(0, lineStart));
  return header;
}

}  // namespace

int64_t FdSource::Read(char* buffer, int64_t size) {
  const ssize_t got = ReadReady(fd_, buffer, static_cast<size_t>(size));
  // A failed read is reported as 0, the end of the input.
  return got < 0 ? 0 : got;
}

bool FdSource::Ready() {
  pollfd ready = {fd_, POLLIN, 0};
  // A zero timeout: poll only checks and never waits.
  return poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
}

bool FdSink::Write(std::string_view bytes) { return WriteAll(fd_, bytes); }

MemorySource::MemorySource(std::string bytes, int64_t chunk)
    : bytes_(std::move(bytes)), chunk_(std::max<int64_t>(chunk, 1)) {}

int64_t MemorySource::Read(char* buffer, int64_t size) {
  const auto count =
      static_cast<size_t>(std::min({size, chunk_, static_cast<int64_t>(bytes_.size() - next_)}));
  std::memcpy(buffer, bytes_.data() + next_, count);
  next_ += count;
  return static_cast<int64_t>(count);
}

bool MemorySink::Write(std::string_view bytes) {
  bytes_.append(bytes);
  return true;
}

Frame FrameReader::Next() {
  Frame frame;
  std::string block;
  // A frame defaults to kEnd, which every early return yields.
  if (!TakeHeaderBlock(&block)) return frame;
  const Header header = ParseHeader(block);
  if (!header.valid) {
    frame.kind = Frame::Kind::kBadHeader;
    frame.body = std::move(block);
    return frame;
  }
  if (!TakeBody(header.length, &frame.body)) return frame;
  frame.kind = Frame::Kind::kMessage;
  frame.skipped = header.skipped;
  return frame;
}

bool FrameReader::Fill() {
  // Only when nothing is ready, so the callback runs once the waiting messages have been taken.
  if (idle_ && !in_.Ready()) idle_();
  // Drops taken bytes before growing, which is why TakeHeaderBlock keeps its search offset
  // relative to start_.
  Compact();
  const size_t size = buffer_.size();
  buffer_.resize(size + kReadChunk);
  const int64_t got = in_.Read(buffer_.data() + size, kReadChunk);
  // Trims the 64 KiB read window back to what arrived; a negative count counts as none.
  buffer_.resize(size + static_cast<size_t>(std::max<int64_t>(got, 0)));
  return got > 0;
}

bool FrameReader::TakeHeaderBlock(std::string* block) {
  size_t searched = 0;  // bytes after start_ known to hold no line end; Fill moves start_
  for (;;) {
    const size_t newline = buffer_.find('\n', start_ + searched);
    if (newline == std::string::npos) {
      searched = buffer_.size() - start_;
      if (!Fill()) return false;
      continue;
    }
    std::string_view line(buffer_.data() + start_, newline - start_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // An empty line ends the block only after a header line, so blank lines before it are dropped:
    // "\r\n\r\nA: 1\r\n\r\n" yields the block "A: 1\n".
    const bool ends = line.empty() && !block->empty();
    if (!line.empty()) block->append(line).push_back('\n');
    start_ = newline + 1;
    searched = 0;
    if (ends) return true;
  }
}

bool FrameReader::TakeBody(int64_t length, std::string* body) {
  const auto size = static_cast<size_t>(length);
  while (buffer_.size() - start_ < size) {
    if (!Fill()) return false;
  }
  body->assign(buffer_, start_, size);
  start_ += size;
  return true;
}

void FrameReader::Compact() {
  if (start_ == 0) return;
  buffer_.erase(0, start_);
  start_ = 0;
}

bool WriteFrame(ByteSink& out, std::string_view body) { return WriteFrame(out, {body}); }

bool WriteFrame(ByteSink& out, std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  // One string and one Write per frame, so header and body never go out in separate calls.
  std::string frame = "Content-Length: " + std::to_string(size) + "\r\n\r\n";
  frame.reserve(frame.size() + size);
  for (std::string_view piece : pieces) frame.append(piece);
  return out.Write(frame);
}

}  // namespace stackrun::lsp
