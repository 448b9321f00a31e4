// A small JSON reader for the conformance tests' data files. Strings come out
// as UTF-8; a \u escape of a lone surrogate is kept as its three-byte form
// (ED A0 80 and so on), so that such a code point survives the round trip.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reporow::html::testing {

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  JsonValue() = default;
  JsonValue(JsonValue&&) = default;
  JsonValue& operator=(JsonValue&&) = default;
  JsonValue(const JsonValue&) = delete;
  JsonValue& operator=(const JsonValue&) = delete;
  ~JsonValue();

  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;                                        // String
  std::vector<JsonValue> items;                            // Array
  std::vector<std::pair<std::string, JsonValue>> members;  // Object, in file order

  bool isString() const { return kind == Kind::String; }
  bool isArray() const { return kind == Kind::Array; }
  bool isObject() const { return kind == Kind::Object; }
  // The member's value, or nullptr when absent (or this is not an object).
  const JsonValue* find(std::string_view key) const;
};

// Parses a whole document; false with a message in `error` when it is not JSON.
bool parseJson(std::string_view input, JsonValue& out, std::string& error);

// Appends the UTF-8 form of a code point, surrogates included (see above).
void appendCodePoint(std::string& out, unsigned cp);

}  // namespace reporow::html::testing
