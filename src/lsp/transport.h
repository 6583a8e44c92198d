#pragma once

// The language server's framing and nothing else: a message travels as header lines, a blank
// line and a body of exactly Content-Length bytes. The transport knows no JSON and no method.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

namespace stackrun::lsp {

/// Where frames are read from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads at most |size| bytes into |buffer|; 0 means the input has ended.
  virtual int64_t Read(char* buffer, int64_t size) = 0;
  /// True when bytes are there to be read at once; false when a Read may wait for them, and at
  /// the end of the input.
  virtual bool Ready() = 0;
};

/// Where frames are written to.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes all of |bytes|; false when they could not all be written.
  virtual bool Write(std::string_view bytes) = 0;
};

/// A file descriptor read with read(2); an error other than EINTR counts as the end.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  int64_t Read(char* buffer, int64_t size) override;
  bool Ready() override;

 private:
  int fd_;
};

/// A file descriptor written with write(2), retried after EINTR and short writes.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool Write(std::string_view bytes) override;

 private:
  int fd_;
};

/// Bytes held in memory, handed out at most |chunk| at a time, so that a reader meets frames
/// split at every place a pipe may split them. All of them are there at once: a client that
/// sent them together.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, int64_t chunk = std::numeric_limits<int64_t>::max());
  int64_t Read(char* buffer, int64_t size) override;
  bool Ready() override { return next_ < bytes_.size(); }

 private:
  std::string bytes_;
  int64_t chunk_;
  size_t next_ = 0;
};

/// Keeps everything written to it.
class MemorySink final : public ByteSink {
 public:
  bool Write(std::string_view bytes) override;
  const std::string& bytes() const { return bytes_; }
  void Clear() { bytes_.clear(); }

 private:
  std::string bytes_;
};

struct Frame {
  enum class Kind : uint8_t {
    kMessage,    ///< |body| holds the message
    kBadHeader,  ///< a header block without a usable Content-Length, skipped; |body| holds it
    kEnd,        ///< the input ended, also inside a frame
  };
  Kind kind = Kind::kEnd;
  std::string body;
  /// For kMessage: bytes that were no header stood before the Content-Length header and were
  /// skipped; this is how the reader finds the next frame after a body sent too short.
  bool skipped = false;
};

/// The largest body a frame may announce; a header above it is a bad header.
inline constexpr int64_t kMaxFrameBody = int64_t{1} << 30;

/// Reads frames from a byte source. Header lines end with CR LF or LF, and blank lines
/// before a header block are ignored. A header block ends at a blank line; its last
/// Content-Length header (names are case-insensitive) gives the body's length.
class FrameReader {
 public:
  explicit FrameReader(ByteSource& in) : in_(in) {}
  Frame Next();
  /// Bytes that came after the last frame taken are held: Next may not have to wait.
  bool Buffered() const { return start_ < buffer_.size(); }
  /// Calls |idle| before every read that may wait: whatever the client sent is taken, and work
  /// put off while more messages were waiting can be done now.
  void WhenIdle(std::function<void()> idle) { idle_ = std::move(idle); }

 private:
  /// Appends more input to the buffer; false at the end of the input.
  bool Fill();
  /// The header block from start_ up to the blank line that ends it, and moves start_ past
  /// that line; false when the input ends first.
  bool TakeHeaderBlock(std::string* block);
  /// The next |length| bytes; false when the input ends first.
  bool TakeBody(int64_t length, std::string* body);
  void Compact();

  ByteSource& in_;
  std::function<void()> idle_;
  std::string buffer_;
  size_t start_ = 0;  ///< the first byte of buffer_ not yet taken
};

/// Writes |body| as one frame.
bool WriteFrame(ByteSink& out, std::string_view body);
/// Writes the concatenation of |pieces| as the body of one frame.
bool WriteFrame(ByteSink& out, std::initializer_list<std::string_view> pieces);

}  // namespace stackrun::lsp
