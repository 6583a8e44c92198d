#pragma once

// JSON text written as it is made, for answers too large to build as Json values first: the
// semantic tokens, the outline and the diagnostics of a large document cost a few allocations
// instead of several per number and per key.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lsp/protocol.h"

namespace stackrun::lsp {

/// Writes one JSON value. Commas come by themselves: a key or a value after another one in the
/// same object or array gets one. Keys are written in the order given; writers give them sorted,
/// as Json's objects keep them, so that a message reads the same whichever way it was made.
class JsonWriter {
 public:
  JsonWriter& BeginObject() { return Begin('{'); }
  JsonWriter& EndObject() { return End('}'); }
  JsonWriter& BeginArray() { return Begin('['); }
  JsonWriter& EndArray() { return End(']'); }
  /// The key of the next value; |key| is plain ASCII that needs no escape.
  JsonWriter& Key(std::string_view key);
  JsonWriter& Number(int64_t value);
  /// An array of |numbers|.
  JsonWriter& Numbers(std::span<const uint32_t> numbers);
  /// |text| as a JSON string, escaped as Dump escapes it.
  JsonWriter& String(std::string_view text);
  JsonWriter& Value(const Json& value);

  JsonText Take() { return {std::move(text_)}; }

 private:
  JsonWriter& Begin(char bracket);
  JsonWriter& End(char bracket);
  /// A comma, unless the next value or key is the first of its object or array.
  void Separate();

  std::string text_;
};

}  // namespace stackrun::lsp
