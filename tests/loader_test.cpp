// The source filter: line ends, lower-casing and comments.
#include "loader/loader.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"

namespace stackrun {
namespace {

std::string Filter(const std::string& source, bool* inComment = nullptr) {
  ByteBuffer out;
  SourceFilter filter(out);
  // Fed one byte at a time, so that comment state across calls is exercised too.
  for (char ch : source) {
    auto byte = static_cast<uint8_t>(ch);
    filter.Feed(&byte, 1);
  }
  ByteBuffer whole;
  SourceFilter once(whole);
  once.Feed(reinterpret_cast<const uint8_t*>(source.data()), source.size());
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string(whole.begin(), whole.end()));
  if (inComment != nullptr) *inComment = filter.inComment();
  return std::string(out.begin(), out.end());
}

TEST(SourceFilter, LineEndsAndNulJoinLines) {
  using namespace std::string_literals;
  EXPECT_EQ(Filter("1+\r\n"), "1+");
  EXPECT_EQ(Filter("1+\n"), "1+");
  EXPECT_EQ(Filter("1+"), "1+");
  EXPECT_EQ(Filter("1\r2\0"
                   "3\n4"s),
            "1234");
}

TEST(SourceFilter, CommentsSpanLinesAndBarsVanish) {
  bool open = false;
  EXPECT_EQ(Filter("AB|x\ny|C", &open), "abc");
  EXPECT_FALSE(open);
  EXPECT_EQ(Filter("a|b", &open), "a");
  EXPECT_TRUE(open);
  EXPECT_EQ(Filter("||", &open), "");
  EXPECT_FALSE(open);
  EXPECT_EQ(Filter("|||", &open), "");
  EXPECT_TRUE(open);
}

TEST(SourceFilter, LowerCaseAtTheEdgesOfEachRange) {
  const std::string upper = "@AZ[`az{\xBF\xC0\xD6\xD7\xD8\xDE\xDF\xE0\xFF";
  const std::string lower = "@az[`az{\xBF\xE0\xF6\xD7\xF8\xFE\xDF\xE0\xFF";
  EXPECT_EQ(Filter(upper), lower);
  EXPECT_EQ(Filter(std::string(16, 'Q') + upper), std::string(16, 'q') + lower);  // in blocks
}

TEST(SourceFilter, BlocksAgreeWithSingleBytes) {
  // Filter() checks that feeding the whole text at once, sixteen bytes at a time where it can,
  // gives what feeding it byte by byte gives.
  std::string mixed;
  for (int i = 0; i < 5000; ++i) mixed += static_cast<char>((i * 37 + i / 7) % 256);
  Filter(mixed);
  std::string lines;
  for (int i = 0; i < 200; ++i)
    lines += "Some Code AZ az \xC0\xD6\xD7\xDE\xDF |comment " + std::to_string(i) + "|\r\n";
  EXPECT_EQ(Filter(lines).substr(0, 26), "some code az az \xE0\xF6\xD7\xFE\xDF some");
}

TEST(LoadSourceBytes, CodeBufferShape) {
  MemoryStreams streams;
  Console console(streams);
  Machine m(console);
  EXPECT_EQ(LoadSourceBytes(m, ""), LoadResult::kLoaded);
  EXPECT_EQ(m.codeLength, 0);
  EXPECT_EQ(std::vector<uint8_t>(m.code.begin(), m.code.end()), std::vector<uint8_t>(1, 0));
  EXPECT_EQ(LoadSourceBytes(m, "x|"), LoadResult::kUnclosedComment);
  EXPECT_EQ(m.codeLength, 1);
  std::vector<uint8_t> expected(19, 0);
  expected[0] = 'x';
  EXPECT_EQ(std::vector<uint8_t>(m.code.begin(), m.code.end()), expected);
  EXPECT_EQ(LoadSourceBytes(m, std::string(5000, 'z')), LoadResult::kLoaded);
  EXPECT_EQ(m.codeLength, 5000);
}

}  // namespace
}  // namespace stackrun
