#include "lsp/json_writer.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "loader/byte_words.h"
#include "loader/line_index.h"

namespace stackrun::lsp {

namespace {

/// The escape Dump writes for the ASCII byte |c|, or none when it writes |c| as it is: `"`,
/// `\` and the control characters below U+0020, five of them with a short escape.
std::string_view Escape(uint8_t c, char (&unicode)[6]) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
  }
  if (c >= 0x20) return {};
  constexpr char kHex[] = "0123456789abcdef";
  std::copy_n("\\u00", 4, unicode);
  unicode[4] = kHex[c >> 4];
  unicode[5] = kHex[c & 0xf];
  return {unicode, 6};
}

/// The high bit of the first of the 8 bytes |word| holds that is no ASCII or that Dump may
/// escape, and perhaps of later bytes (see ZeroBytes); no bit when there is none.
uint64_t MayNeedEscape(uint64_t word) {
  const uint64_t control = (word - kEachByte * 0x20) & ~word;  // a byte below 0x20
  return (word | control | ZeroBytes(word ^ (kEachByte * '"')) |
          ZeroBytes(word ^ (kEachByte * '\\'))) &
         (kEachByte << 7);
}

/// Appends |text| to |out| escaped as Dump escapes it, in runs of bytes that need no escape;
/// false, with some of it appended, when |text| is no valid UTF-8.
bool AppendEscaped(std::string& out, std::string_view text) {
  const auto* at = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const end = at + text.size();
  const uint8_t* run = at;  // the bytes from |run| to |at| go out as they are
  char unicode[6];
  while (at < end) {
    if (end - at >= 8) {
      const uint64_t marked = MayNeedEscape(LoadEight(at));
      if (marked == 0) {
        at += 8;
        continue;
      }
      at += BeforeFirstMarked(marked);
    }
    if (*at >= 0x80) {
      const int length = Utf8Length(at, end);
      if (length == 1) return false;
      at += length;
      continue;
    }
    const std::string_view escape = Escape(*at, unicode);
    if (escape.empty()) {
      ++at;
      continue;
    }
    out.append(reinterpret_cast<const char*>(run), reinterpret_cast<const char*>(at));
    out.append(escape);
    run = ++at;
  }
  out.append(reinterpret_cast<const char*>(run), reinterpret_cast<const char*>(end));
  return true;
}

/// Writes |number| at |at|; the place after it.
char* WriteNumber(char* at, char* end, uint32_t number) {
  // Most numbers of a token list are a digit or two.
  if (number < 10) {
    *at = static_cast<char>('0' + number);
    return at + 1;
  }
  if (number < 100) {
    at[0] = static_cast<char>('0' + number / 10);
    at[1] = static_cast<char>('0' + number % 10);
    return at + 2;
  }
  return std::to_chars(at, end, number).ptr;
}

}  // namespace

JsonWriter& JsonWriter::Begin(char bracket) {
  Separate();
  text_.push_back(bracket);
  return *this;
}

JsonWriter& JsonWriter::End(char bracket) {
  text_.push_back(bracket);
  return *this;
}

void JsonWriter::Separate() {
  if (text_.empty()) return;
  const char last = text_.back();
  if (last != '{' && last != '[' && last != ':') text_.push_back(',');
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  Separate();
  text_.push_back('"');
  text_.append(key);
  text_.append("\":");
  return *this;
}

JsonWriter& JsonWriter::Number(int64_t value) {
  Separate();
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text_.append(digits, end);
  return *this;
}

JsonWriter& JsonWriter::Numbers(std::span<const uint32_t> numbers) {
  BeginArray();
  text_.reserve(text_.size() + numbers.size() * 3);  // most take a digit or two and a comma
  // Written into a small buffer and appended from there: a buffer for the longest numbers of
  // the whole list would cost more to clear than the numbers cost to write.
  constexpr size_t kLongest = 11;  // "4294967295,"
  char buffer[4096];
  char* at = buffer;
  for (uint32_t number : numbers) {
    if (at + kLongest > std::end(buffer)) {
      text_.append(buffer, at);
      at = buffer;
    }
    at = WriteNumber(at, std::end(buffer), number);
    *at++ = ',';
  }
  text_.append(buffer, numbers.empty() ? at : at - 1);
  return EndArray();
}

JsonWriter& JsonWriter::String(std::string_view text) {
  Separate();
  const size_t start = text_.size();
  text_.push_back('"');
  if (AppendEscaped(text_, text)) {
    text_.push_back('"');
  } else {
    // Bytes that are no UTF-8 are replaced the way Dump replaces them.
    text_.resize(start);
    text_.append(Dump(Json(text)));
  }
  return *this;
}

JsonWriter& JsonWriter::Value(const Json& value) {
  Separate();
  text_.append(Dump(value));
  return *this;
}

}  // namespace stackrun::lsp
