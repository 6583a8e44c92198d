// The JSON text writer against Dump, which writes every other message: strings with every byte
// that needs an escape or a replacement, at every place of the eight-byte steps, lists of
// numbers across the writer's buffer, and values inside objects and arrays.
#include "lsp/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace stackrun::lsp {
namespace {

std::vector<std::string> Strings() {
  std::vector<std::string> strings = {
      "",
      "plain text: 1 + 2 = 3",
      "a \"quoted\" name and a back\\slash",
      "caf\xc3\xa9, \xe2\x82\xac and \xf0\x9f\x98\x80",
      "\x7f is written as it is",
      // No UTF-8: a stray byte, a cut character, a surrogate, an overlong form, past U+10FFFF.
      "\xff",
      "ab\xc3",
      "\xed\xa0\x80 surrogate",
      "overlong \xc0\xaf",
      "\xf4\x90\x80\x80 too high",
      "long enough for a word: \xe2\x82 cut in the middle",
  };
  for (int c = 0; c < 0x20; ++c) strings.push_back(std::string(1, static_cast<char>(c)));
  // Each byte that needs an escape at each place of a word, and behind a full word.
  for (const char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
    for (size_t at = 0; at < 17; ++at) {
      std::string text(17, 'x');
      text[at] = special;
      strings.push_back(text);
    }
  }
  return strings;
}

TEST(JsonWriterTest, StringsAsDumpWritesThem) {
  for (const std::string& text : Strings()) {
    JsonWriter out;
    EXPECT_EQ(out.String(text).Take().text, Dump(Json(text))) << testing::PrintToString(text);
  }
}

TEST(JsonWriterTest, NumbersAsDumpWritesThem) {
  std::vector<uint32_t> many;  // longer than the writer's buffer holds
  for (uint32_t k = 0; k < 2000; ++k) many.push_back(4294967295u - k * 7919u);
  const std::vector<std::vector<uint32_t>> lists = {{}, {0}, {9, 10, 99, 100, 4294967295u}, many};
  for (const std::vector<uint32_t>& numbers : lists) {
    JsonWriter out;
    EXPECT_EQ(out.Numbers(numbers).Take().text, Dump(Json(numbers))) << numbers.size();
  }
  JsonWriter out;
  EXPECT_EQ(out.BeginArray().Number(-7).Number(INT64_MAX).EndArray().Take().text,
            Dump(Json::array({-7, INT64_MAX})));
}

TEST(JsonWriterTest, ValuesInsideObjectsAndArrays) {
  const Json expected = {{"a", {1, {{"b", "x"}}, Json::array(), Json::object()}},
                         {"c", {{"d", nullptr}, {"e", {2, 3}}}},
                         {"f", "\xc3\xa9\""}};
  JsonWriter out;
  out.BeginObject().Key("a").BeginArray().Number(1).BeginObject().Key("b").String("x");
  out.EndObject().BeginArray().EndArray().BeginObject().EndObject().EndArray();
  out.Key("c").BeginObject().Key("d").Value(nullptr).Key("e").Numbers(std::vector<uint32_t>{2, 3});
  out.EndObject().Key("f").String("\xc3\xa9\"").EndObject();
  EXPECT_EQ(out.Take().text, Dump(expected));
}

}  // namespace
}  // namespace stackrun::lsp
