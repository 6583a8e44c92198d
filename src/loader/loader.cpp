#include "loader/loader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace stackrun {

namespace {

constexpr std::array<uint8_t, 256> MakeLowerTable() {
  std::array<uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    bool upper = (byte >= 0x41 && byte <= 0x5A) || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7);
    table[byte] = static_cast<uint8_t>(upper ? byte + 0x20 : byte);
  }
  table[0x00] = table[0x0A] = table[0x0D] = 0;  // line ends and CR vanish when lines are joined
  return table;
}

constexpr std::array<uint8_t, 256> kLowerTable = MakeLowerTable();
constexpr size_t kReadBlockSize = 1 << 20;

/// Gives the filtered bytes their command tail, or leaves the single zero byte of an empty
/// program.
LoadResult FinishLoading(Machine& m, const SourceFilter& filter) {
  m.codeLength = static_cast<int64_t>(m.code.size());
  if (m.codeLength == 0) m.code.push_back(0);
  else m.code.resize(m.code.size() + kTailSize, 0);
  return filter.inComment() ? LoadResult::kUnclosedComment : LoadResult::kLoaded;
}

}  // namespace

uint8_t LowerSourceByte(uint8_t byte) { return kLowerTable[byte]; }

void SourceFilter::Feed(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  size_t start = out_.size();
  out_.resize(start + size);
  uint8_t* out = out_.data() + start;
  while (data < end) {
    if (inComment_) {
      auto bar = static_cast<const uint8_t*>(std::memchr(data, '|', static_cast<size_t>(end - data)));
      if (bar == nullptr) break;
      data = bar + 1;
      inComment_ = false;
      continue;
    }
    while (data < end) {
      uint8_t byte = kLowerTable[*data++];
      if (byte == '|') {
        inComment_ = true;
        break;
      }
      *out = byte;
      out += byte != 0;
    }
  }
  out_.resize(static_cast<size_t>(out - out_.data()));
}

LoadResult LoadSourceBytes(Machine& m, std::string_view source) {
  m.code.clear();
  SourceFilter filter(m.code);
  filter.Feed(reinterpret_cast<const uint8_t*>(source.data()), source.size());
  return FinishLoading(m, filter);
}

LoadResult LoadSource(Machine& m, const std::vector<std::string>& args) {
  if (args.size() > 1) m.sourcePath = args[1];
  int fd = open(m.sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LoadResult::kCannotOpen;
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return LoadResult::kCannotOpen;
  }
  m.code.clear();
  SourceFilter filter(m.code);
  std::vector<uint8_t> block(kReadBlockSize);
  for (;;) {
    ssize_t got = read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filter.Feed(block.data(), static_cast<size_t>(got));
  }
  close(fd);
  return FinishLoading(m, filter);
}

}  // namespace stackrun
