// The source filter: line ends, lower-casing and comments. The position sets, the line index
// and the source map, each against a plain scan of the text.
#include "loader/loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "loader/line_index.h"
#include "loader/position_set.h"
#include "loader/source_map.h"

namespace stackrun {
namespace {

// Runs the text through two filters, one fed a byte at a time and one fed the whole text in one
// call, and expects the same output from both. It returns the byte-fed output and, when asked,
// whether that filter ends inside a comment.
std::string Filter(const std::string& source, bool* inComment = nullptr) {
  ByteBuffer out;
  SourceFilter filter(out);
  // Fed one byte at a time, so that comment state across calls is exercised too.
  for (char ch : source) {
    auto byte = static_cast<uint8_t>(ch);
    filter.Feed(&byte, 1);
  }
  // A second filter with its own buffer sees the same text in a single Feed call, so the
  // comparison below covers the multi-byte path.
  ByteBuffer whole;
  SourceFilter once(whole);
  once.Feed(reinterpret_cast<const uint8_t*>(source.data()), source.size());
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string(whole.begin(), whole.end()));
  // The comment state reported is that of the byte-fed filter after its last byte.
  if (inComment != nullptr) *inComment = filter.inComment();
  return std::string(out.begin(), out.end());
}

TEST(SourceFilter, LineEndsAndNulJoinLines) {
  using namespace std::string_literals;
  // CR, LF, CR LF and NUL all vanish, so the lines on either side are joined with nothing between
  // them.
  EXPECT_EQ(Filter("1+\r\n"), "1+");
  EXPECT_EQ(Filter("1+\n"), "1+");
  EXPECT_EQ(Filter("1+"), "1+");
  // The std::string literal keeps the embedded NUL. Adjacent literals join before the suffix
  // applies, so the text is the six bytes 1, CR, 2, NUL, 3, LF followed by 4.
  EXPECT_EQ(Filter("1\r2\0"
                   "3\n4"s),
            "1234");
}

TEST(SourceFilter, CommentsSpanLinesAndBarsVanish) {
  bool open = false;
  // Upper case is lowered, and the comment runs from the first bar across the LF to the second
  // bar. Both bars go with it.
  EXPECT_EQ(Filter("AB|x\ny|C", &open), "abc");
  EXPECT_FALSE(open);
  // A single bar leaves the comment open at the end of the text.
  EXPECT_EQ(Filter("a|b", &open), "a");
  EXPECT_TRUE(open);
  // Each bar toggles the comment state: two bars make an empty comment that is closed again, and a
  // third bar reopens it.
  EXPECT_EQ(Filter("||", &open), "");
  EXPECT_FALSE(open);
  EXPECT_EQ(Filter("|||", &open), "");
  EXPECT_TRUE(open);
}

TEST(SourceFilter, LowerCaseAtTheEdgesOfEachRange) {
  // The two strings are paired byte for byte. A–Z and \xC0–\xDE gain 0x20, except \xD7. The bytes
  // just outside each range (@, [, `, {, \xBF, \xDF, \xE0, \xFF), the already lowered bytes and
  // \xD7 come out unchanged.
  const std::string upper = "@AZ[`az{\xBF\xC0\xD6\xD7\xD8\xDE\xDF\xE0\xFF";
  const std::string lower = "@az[`az{\xBF\xE0\xF6\xD7\xF8\xFE\xDF\xE0\xFF";
  EXPECT_EQ(Filter(upper), lower);
  // The two strings are 17 bytes each. With 16 bytes in front the text is 33 bytes long, so the
  // edge bytes fall in the second block and in the odd byte left after the blocks.
  EXPECT_EQ(Filter(std::string(16, 'Q') + upper), std::string(16, 'q') + lower);  // in blocks
}

TEST(SourceFilter, BlocksAgreeWithSingleBytes) {
  // Filter() checks that feeding the whole text at once, sixteen bytes at a time where it can,
  // gives what feeding it byte by byte gives.
  std::string mixed;
  // The 5000 bytes are spread over the byte values, with NUL at i = 0. Only the byte-by-byte
  // versus whole-text agreement inside Filter is checked here.
  for (int i = 0; i < 5000; ++i) mixed += static_cast<char>((i * 37 + i / 7) % 256);
  Filter(mixed);
  std::string lines;
  for (int i = 0; i < 200; ++i)
    lines += "Some Code AZ az \xC0\xD6\xD7\xDE\xDF |comment " + std::to_string(i) + "|\r\n";
  // Trace: "some code az az " is 16 bytes, the five high bytes make 21 and the space makes 22. The
  // comment and the CR LF then vanish, and the next line's "some" fills bytes 22–25.
  EXPECT_EQ(Filter(lines).substr(0, 26), "some code az az \xE0\xF6\xD7\xFE\xDF some");
}

TEST(LoadSourceBytes, CodeBufferShape) {
  MemoryStreams streams;
  Console console(streams);
  Machine m(console);
  EXPECT_EQ(LoadSourceBytes(m, ""), LoadResult::kLoaded);
  // Empty source loads with a code length of zero, but the code buffer still holds one zero byte.
  EXPECT_EQ(m.codeLength, 0);
  EXPECT_EQ(std::vector<uint8_t>(m.code.begin(), m.code.end()), std::vector<uint8_t>(1, 0));
  // An unclosed comment is reported, yet the byte before it is kept as code.
  EXPECT_EQ(LoadSourceBytes(m, "x|"), LoadResult::kUnclosedComment);
  EXPECT_EQ(m.codeLength, 1);
  // After "x|" the buffer is 19 bytes: the stored x, then zeros.
  std::vector<uint8_t> expected(19, 0);
  expected[0] = 'x';
  EXPECT_EQ(std::vector<uint8_t>(m.code.begin(), m.code.end()), expected);
  EXPECT_EQ(LoadSourceBytes(m, std::string(5000, 'z')), LoadResult::kLoaded);
  EXPECT_EQ(m.codeLength, 5000);
}

/// Select with a cursor, for |ranks| in the order given.
std::vector<int64_t> SelectInOrder(const PositionSet& set, const std::vector<int64_t>& ranks) {
  // One cursor serves every rank, so whatever state it carries from one Select to the next is
  // exercised by the order given.
  PositionSet::Cursor cursor(set);
  std::vector<int64_t> got;
  for (int64_t rank : ranks) got.push_back(cursor.Select(rank));
  return got;
}

/// Ranks 0 to |count| - 1 walked forward, backward, by strides that cross words and blocks,
/// and at random.
std::vector<std::vector<int64_t>> RankOrders(int64_t count) {
  std::vector<int64_t> forward;
  for (int64_t rank = 0; rank < count; ++rank) forward.push_back(rank);
  // The reversed copy is taken before the shuffle further down, which then reorders only the local
  // vector.
  std::vector<std::vector<int64_t>> orders = {forward, {forward.rbegin(), forward.rend()}};
  for (int64_t stride : {3, 70, 600}) {
    std::vector<int64_t> strided;
    // Every order holds each rank exactly once. For a stride, the ranks are taken start by start:
    // count 10 with stride 3 gives 0,3,6,9,1,4,7,2,5,8. The min keeps starts below the count, and
    // a count of zero yields empty orders.
    for (int64_t start = 0; start < std::min(stride, count); ++start) {
      for (int64_t rank = start; rank < count; rank += stride) strided.push_back(rank);
    }
    orders.push_back(strided);
  }
  // The fixed seed makes the shuffled order the same on every run.
  std::mt19937 random(11);
  std::shuffle(forward.begin(), forward.end(), random);
  orders.push_back(forward);
  return orders;
}

TEST(PositionSet, RankSelectAndMembershipAgreeWithTheMembers) {
  // Each entry is a set size and its sorted members. The cases include an empty universe, a member
  // at the last position 1024, and positions on both sides of 64 and of 512.
  std::vector<std::pair<int64_t, std::vector<int64_t>>> sets = {
      {0, {}},
      {1, {0}},
      {1000, {}},
      {1024, {511, 512}},
      {1025, {0, 63, 64, 511, 512, 1023, 1024}},
      {5000, {1, 4999}},  // blocks without members between
  };
  std::vector<int64_t> every, third, runs;
  for (int64_t p = 0; p < 2000; ++p) every.push_back(p);
  for (int64_t p = 2; p < 3000; p += 3) third.push_back(p);
  for (int64_t p = 0; p < 3000; ++p) {
    // Seven members, then three gaps, repeated.
    if (p % 10 < 7) runs.push_back(p);  // runs of side-by-side members, across words
  }
  sets.push_back({2000, every});
  sets.push_back({3001, third});
  sets.push_back({3000, runs});
  std::mt19937 random(5);
  std::vector<int64_t> scattered;
  for (int64_t p = 0; p < 20000; ++p) {
    // Seed 5 picks roughly one position in 97.
    if (random() % 97 == 0) scattered.push_back(p);
  }
  sets.push_back({20000, scattered});
  for (const auto& [size, members] : sets) {
    SCOPED_TRACE("size " + std::to_string(size) + ", " + std::to_string(members.size()) +
                 " members");
    PositionSet set(size);
    for (int64_t p : members) set.Add(p);
    // All Adds come before Finish, and every query comes after it.
    set.Finish();
    ASSERT_EQ(set.count(), static_cast<int64_t>(members.size()));
    // Positions from -1 up to size include one just outside each end, where Has must be false
    // because no member equals -1 or size.
    for (int64_t p = -1; p <= size; ++p) {
      const auto below = std::lower_bound(members.begin(), members.end(), p);
      ASSERT_EQ(set.Has(p), below != members.end() && *below == p) << p;
      if (p >= 0) {
        // Rank(p) counts the members below p. With members {511, 512}, Rank(512) is 1 and
        // Rank(1024) is 2.
        ASSERT_EQ(set.Rank(p), below - members.begin()) << p;
      }
    }
    for (const std::vector<int64_t>& ranks : RankOrders(set.count())) {
      std::vector<int64_t> want;
      for (int64_t rank : ranks) {
        // The member at index rank is the one Select must return.
        want.push_back(members[static_cast<size_t>(rank)]);
        ASSERT_EQ(set.Select(rank), want.back()) << rank;
      }
      // The cursor must give the same answers for the same order.
      ASSERT_EQ(SelectInOrder(set, ranks), want);
    }
  }
}

/// Lines and columns as a scan of the text finds them, character by character: what the line
/// index must answer.
class ScannedLines {
 public:
  struct Line {
    int64_t start, end;
  };

  // A line ends at LF, at CR, or at CR LF counted once. The final line is pushed after the loop,
  // so "" gives one line {0,0}, "a\r" gives {0,1} and {2,2}, and "\n\r" gives three empty lines.
  explicit ScannedLines(const std::string& text) : text_(text) {
    const auto size = static_cast<int64_t>(text.size());
    int64_t start = 0;
    for (int64_t at = 0; at < size;) {
      const char c = text[static_cast<size_t>(at)];
      if (c != '\n' && c != '\r') {
        ++at;
        continue;
      }
      lines_.push_back({start, at});
      // A CR followed by LF skips both bytes, so the LF does not start another line.
      at += c == '\r' && at + 1 < size && text[static_cast<size_t>(at) + 1] == '\n' ? 2 : 1;
      start = at;
    }
    lines_.push_back({start, size});
  }

  const std::vector<Line>& lines() const { return lines_; }

  // The offset is clamped to the text first. The line is the last one whose start is at or before
  // the offset, found by a linear walk.
  std::pair<int64_t, int64_t> Position(int64_t offset, ColumnUnit unit) const {
    offset = std::clamp<int64_t>(offset, 0, static_cast<int64_t>(text_.size()));
    int64_t line = 0;
    while (line + 1 < static_cast<int64_t>(lines_.size()) && lines_[line + 1].start <= offset) {
      ++line;
    }
    offset = std::min(offset, lines_[line].end);
    if (unit == ColumnUnit::kBytes) return {line, offset - lines_[line].start};
    int64_t column = 0;
    // Only characters whose whole length fits before the offset are counted, so an offset inside a
    // character gives that character's column. For the line "é€😀", offset 9 gives 3 characters but
    // 4 UTF-16 units.
    for (int64_t at = lines_[line].start; at + Length(at) <= offset; at += Length(at)) {
      column += Width(at, unit);
    }
    return {line, column};
  }

  // Lines before the first map to 0 and lines after the last map to the text size. A negative
  // column counts as 0.
  int64_t Offset(int64_t line, int64_t column, ColumnUnit unit) const {
    if (line < 0) return 0;
    if (line >= static_cast<int64_t>(lines_.size())) return static_cast<int64_t>(text_.size());
    const Line& l = lines_[line];
    column = std::max<int64_t>(column, 0);
    // Byte columns past the line's length stop at the line end, so even the maximum int64 column
    // gives l.end.
    if (unit == ColumnUnit::kBytes) return l.start + std::min(column, l.end - l.start);
    int64_t counted = 0;
    for (int64_t at = l.start; at < l.end; at += Length(at)) {
      // Reached, or inside a character of two units.
      if (counted + Width(at, unit) > column) return at;
      counted += Width(at, unit);
    }
    return l.end;
  }

 private:
  int Length(int64_t at) const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
    return Utf8Length(bytes + at, bytes + text_.size());
  }
  int Width(int64_t at, ColumnUnit unit) const {
    // In UTF-16 a character that is 4 bytes long counts as two units; everything else counts as
    // one.
    return unit == ColumnUnit::kUtf16 && Length(at) == 4 ? 2 : 1;
  }

  // Only a reference is held, so the scanned string must outlive this object.
  const std::string& text_;
  std::vector<Line> lines_;
};

/// Texts of every kind of line end, character and bad byte, in short texts, across the blocks
/// of 512 bytes that the sets are kept in, on long lines, and at random.
std::vector<std::string> IndexTexts() {
  // The three sequences are 2, 3 and 4 bytes long.
  const std::string e = "\xc3\xa9", euro = "\xe2\x82\xac", face = "\xf0\x9f\x98\x80";
  std::vector<std::string> texts = {
      "",
      "\n",
      "\r",
      "\r\n",
      "\n\r",
      "\r\r\n\n\n",
      "a\r",
      "a\r\nb\rc\nd",
      "x\n\r\n\ry\r",
      e + euro + face + "\xff\n" + face,
      "\xff\xc3\n\xc3(\xe2\x82\r\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf\x80\x80\xf0\x9f\x98",
      std::string(510, 'a') + face + "b\n" + std::string(508, 'c') + euro + "\r\n" + e,
      std::string(511, '\n') + e + std::string(62, 'x') + face + face,
      std::string(1100, '\n'),
      std::string(1100, '\r') + "\n",
  };
  std::string wide, mixed;
  for (int i = 0; i < 700; ++i) wide += face;
  // Every third piece is the 2-byte sequence. Among the rest, indices divisible by 5 get the
  // 3-byte one, and all others get a z.
  for (int i = 0; i < 900; ++i) mixed += i % 3 == 0 ? e : i % 5 == 0 ? euro : "z";
  texts.push_back(wide);
  texts.push_back("ab\r\n" + mixed + "\n" + mixed);
  const std::vector<std::string> pieces = {"a",  "bc",   "\n",   "\r",       "\r\n",     e,  euro,
                                           face, "\xff", "\x80", "\xf0\x9f", "\xe2\x82", "|"};
  std::mt19937 random(3);
  for (int t = 0; t < 30; ++t) {
    std::string text;
    // Seed 3 builds up to 1199 pieces per text, including lone continuation bytes, cut-off
    // sequences and bars.
    const auto count = random() % 1200;
    for (size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    texts.push_back(text);
  }
  return texts;
}

constexpr ColumnUnit kUnits[] = {ColumnUnit::kCharacters, ColumnUnit::kUtf16, ColumnUnit::kBytes};

TEST(LineIndex, AgreesWithAScanOfTheText) {
  for (const std::string& text : IndexTexts()) {
    SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)) + ", " + std::to_string(text.size()) +
                 " bytes");
    const LineIndex index(text);
    const ScannedLines scan(text);
    const auto size = static_cast<int64_t>(text.size());
    const auto lines = static_cast<int64_t>(scan.lines().size());
    ASSERT_EQ(index.textSize(), size);
    ASSERT_EQ(index.lineCount(), lines);
    for (int64_t line = 0; line < lines; ++line) {
      ASSERT_EQ(index.LineStart(line), scan.lines()[line].start) << line;
      ASSERT_EQ(index.LineEnd(line), scan.lines()[line].end) << line;
    }
    for (ColumnUnit unit : kUnits) {
      SCOPED_TRACE("unit " + std::to_string(static_cast<int>(unit)));
      // Offsets run two past each end, so both clamps in Position are covered.
      for (int64_t offset = -2; offset <= size + 2; ++offset) {
        const LineColumn got = index.Position(offset, unit);
        ASSERT_EQ(std::pair(got.line, got.column), scan.Position(offset, unit)) << offset;
      }
      for (int64_t line = -1; line <= lines; ++line) {
        const int64_t length =
            line >= 0 && line < lines ? scan.lines()[line].end - scan.lines()[line].start : 0;
        // Besides every column up to two past the line's byte length, -1 and the largest int64
        // test the clamps on both sides.
        std::vector<int64_t> columns = {-1, std::numeric_limits<int64_t>::max()};
        for (int64_t column = 0; column <= length + 2; ++column) columns.push_back(column);
        for (int64_t column : columns) {
          ASSERT_EQ(index.Offset({line, column}, unit), scan.Offset(line, column, unit))
              << line << ":" << column;
        }
      }
    }
  }
}

// The cursor gives what Position gives, offsets asked for in increasing order, going back, and
// jumping about.
TEST(LineIndex, CursorAgreesWithPosition) {
  std::mt19937 random(5);
  for (const std::string& text : IndexTexts()) {
    SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)) + ", " + std::to_string(text.size()) +
                 " bytes");
    const LineIndex index(text);
    const auto size = static_cast<int64_t>(text.size());
    std::vector<int64_t> offsets;
    // The cursor is asked forward, then backward in steps of 3, then at 200 random offsets. The
    // same cursor is used throughout for each unit.
    for (int64_t offset = -2; offset <= size + 2; ++offset) offsets.push_back(offset);
    for (int64_t offset = size + 2; offset >= -2; offset -= 3) offsets.push_back(offset);
    for (int k = 0; k < 200; ++k) offsets.push_back(static_cast<int64_t>(random() % (size + 1)));
    for (ColumnUnit unit : kUnits) {
      LineIndex::Cursor cursor(index, unit);
      for (int64_t offset : offsets) {
        const LineColumn want = index.Position(offset, unit);
        const LineColumn got = cursor.Position(offset);
        ASSERT_EQ(std::pair(got.line, got.column), std::pair(want.line, want.column))
            << offset << " in unit " << static_cast<int>(unit);
      }
    }
  }
}

/// The offsets of the bytes the loader stores: all but line ends, NUL and comments with their
/// bars.
std::vector<int64_t> ScannedStored(const std::string& text) {
  std::vector<int64_t> stored;
  bool comment = false;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    // The bar toggles the comment state, but the bar itself is never stored, whether it opens or
    // closes. For "a|b|c" the stored offsets are 0 and 4.
    if (c == '|') comment = !comment;
    if (!comment && c != '|' && c != '\n' && c != '\r' && c != '\0') {
      stored.push_back(static_cast<int64_t>(at));
    }
  }
  return stored;
}

TEST(SourceMap, AgreesWithAScanOfTheText) {
  std::vector<std::string> texts = IndexTexts();
  // A 5000-byte comment spans several blocks. After it, the NUL between d and e is dropped, and a
  // comment holding only an LF sits before f.
  texts.push_back("ab|" + std::string(5000, 'x') + "|cd\0e|\n|f");
  std::string bars;
  // Comments open and close from piece to piece, so some CR LFs fall inside a comment and others
  // outside.
  for (int i = 0; i < 400; ++i) bars += i % 7 == 0 ? "|\r\n" : "a|b";
  texts.push_back(bars);
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)) + ", " + std::to_string(text.size()) +
                 " bytes");
    SourceMap map;
    map.Build(text);
    const std::vector<int64_t> stored = ScannedStored(text);
    const ScannedLines scan(text);
    ASSERT_EQ(map.storedCount(), static_cast<int64_t>(stored.size()));
    ASSERT_EQ(map.lines().textSize(), static_cast<int64_t>(text.size()));
    for (size_t p = 0; p < stored.size(); ++p) {
      ASSERT_EQ(map.OffsetOf(static_cast<int64_t>(p)), stored[p]) << p;
      const SourcePosition at = map.At(static_cast<int64_t>(p));
      const auto [line, column] = scan.Position(stored[p], ColumnUnit::kCharacters);
      // At is 1-based, while the scan's line and column are 0-based and counted in characters.
      ASSERT_EQ(std::pair(at.line, at.column), std::pair(line + 1, column + 1)) << p;
    }
    for (const std::vector<int64_t>& positions : RankOrders(map.storedCount())) {
      // Each order gets a fresh cursor.
      SourceMap::Cursor cursor(map);
      for (int64_t p : positions) {
        ASSERT_EQ(cursor.OffsetOf(p), stored[static_cast<size_t>(p)]) << p;
      }
    }
  }
}

}  // namespace
}  // namespace stackrun
