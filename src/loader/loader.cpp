#include "loader/loader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <memory>

#include "loader/source_bytes.h"

namespace stackrun {

namespace {

// Every byte as the loader stores it; 0 for the line ends and CR, which vanish when lines are
// joined. `|` stays `|`, which no lower-cased byte is.
constexpr std::array<uint8_t, 256> MakeLowerTable() {
  std::array<uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    const SourceByte kind = kSourceByte[byte];
    const bool kept = kind == SourceByte::kCharacter || kind == SourceByte::kCommentBar;
    table[byte] = kept ? LowerCase(static_cast<uint8_t>(byte)) : 0;
  }
  return table;
}

constexpr std::array<uint8_t, 256> kLowerTable = MakeLowerTable();
constexpr size_t kReadBlockSize = 1 << 20;

/// Gives the filtered bytes their command tail, or leaves the single zero byte of an empty
/// program.
LoadResult FinishLoading(Machine& m, const SourceFilter& filter) {
  m.codeLength = m.code.size();
  const int64_t tail = m.codeLength == 0 ? 1 : kTailSize;  // an empty program keeps one zero
  m.code.Resize(m.codeLength + tail);
  std::memset(m.code.data() + m.codeLength, 0, static_cast<size_t>(tail));
  m.code.ShrinkToFit();  // geometric growth may have left up to twice the program's size
  return filter.inComment() ? LoadResult::kUnclosedComment : LoadResult::kLoaded;
}

}  // namespace

#if defined(__SSE2__)
namespace {

/// Stores the next 16 source bytes lower-cased at |out| and returns the index of the first
/// of them that is a line end, NUL or `|`, or 16. Only the bytes before that index count.
int FilterSixteen(const uint8_t* in, uint8_t* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  // b lies in [low, low + n) when the wrapped difference b - low is at most n - 1.
  auto inRange = [&](uint8_t low, uint8_t count) {
    const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(low)));
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(count - 1))),
                          offset);
  };
  const __m128i latin = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xD7))),
                                         inRange(0xC0, 31));
  const __m128i upper = _mm_or_si128(inRange('A', 26), latin);
  const __m128i lowered = _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lowered);
  const __m128i special = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('|'))));
  const int mask = _mm_movemask_epi8(special);
  return mask == 0 ? 16 : __builtin_ctz(static_cast<unsigned>(mask));
}

}  // namespace
#endif

void SourceFilter::Feed(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  const int64_t start = out_.size();
  out_.Resize(start + static_cast<int64_t>(size));
  uint8_t* out = out_.data() + start;  // never ahead of data: the output is at most the input
  while (data < end) {
    if (inComment_) {
      auto bar =
          static_cast<const uint8_t*>(std::memchr(data, '|', static_cast<size_t>(end - data)));
      if (bar == nullptr) break;
      data = bar + 1;
      inComment_ = false;
      continue;
    }
#if defined(__SSE2__)
    // Sixteen bytes at a time; a line end or NUL is skipped, a `|` starts a comment.
    while (end - data >= 16) {
      int kept = FilterSixteen(data, out);
      out += kept;
      data += kept;
      if (kept == 16) continue;
      if (*data++ == '|') {
        inComment_ = true;
        break;
      }
    }
    if (inComment_) continue;
#endif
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
  out_.Resize(out - out_.data());
}

LoadResult LoadSourceBytes(Machine& m, std::string_view source, SourceMap* map) {
  m.code.Resize(0);
  SourceFilter filter(m.code);
  const auto bytes = reinterpret_cast<const uint8_t*>(source.data());
  filter.Feed(bytes, source.size());
  if (map != nullptr) map->Build(source);
  return FinishLoading(m, filter);
}

LoadResult LoadSource(Machine& m, const std::vector<std::string>& args, SourceMap* map) {
  if (args.size() > 1) m.sourcePath = args[1];
  int fd = open(m.sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LoadResult::kCannotOpen;
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return LoadResult::kCannotOpen;
  }
  m.code.Resize(0);
  SourceFilter filter(m.code);
  std::unique_ptr<uint8_t[]> block(new uint8_t[kReadBlockSize]);  // left uninitialised
  std::string source;  // the whole file, kept only to map it
  for (;;) {
    ssize_t got = read(fd, block.get(), kReadBlockSize);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filter.Feed(block.get(), static_cast<size_t>(got));
    if (map != nullptr) source.append(reinterpret_cast<const char*>(block.get()), got);
  }
  close(fd);
  if (map != nullptr) map->Build(source);
  return FinishLoading(m, filter);
}

}  // namespace stackrun
