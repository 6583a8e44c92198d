#include "lsp/json_writer.h"

#include <algorithm>
#include <charconv>

namespace stackrun::lsp {

namespace {

/// True when |text| goes into a JSON string as it is: printable ASCII without `"` and `\`.
bool Plain(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; });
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

JsonWriter& JsonWriter::String(std::string_view text) {
  if (!Plain(text)) return Value(Json(text));
  Separate();
  text_.push_back('"');
  text_.append(text);
  text_.push_back('"');
  return *this;
}

JsonWriter& JsonWriter::Value(const Json& value) {
  Separate();
  text_.append(Dump(value));
  return *this;
}

}  // namespace stackrun::lsp
