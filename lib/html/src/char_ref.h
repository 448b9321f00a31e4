// Character references (13.2.5.72-80 and 13.5): the named-reference matcher
// that narrows the sorted table one character at a time, and the numeric
// reference rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace reporow::html {

struct CharRefEntry {
  std::string_view name;  // without the leading "&"; may end in ";"
  std::string_view utf8;  // the replacement text, as UTF-8
};

// Finds the longest named character reference that the characters fed so far
// begin with. Feed characters with advance() until it returns false; the
// characters that advance() accepted form a prefix of at least one name, and
// match() is the longest name among them that is complete.
class CharRefMatcher {
 public:
  void reset();
  // Takes the next character; false when no name continues with it (the
  // character is then not part of the reference and the matcher is unchanged).
  bool advance(char c);
  // The longest complete name consumed so far, or nullptr.
  const CharRefEntry* match() const { return match_; }
  // The length of that name (without "&"), 0 when there is none.
  std::size_t matchLength() const { return match_ ? match_->name.size() : 0; }
  // How many characters advance() has accepted.
  std::size_t depth() const { return depth_; }

 private:
  std::uint16_t lo_ = 0;
  std::uint16_t hi_ = 0;
  std::uint16_t depth_ = 0;
  const CharRefEntry* match_ = nullptr;
};

// The entry whose name is exactly `name` (without "&"), or nullptr.
const CharRefEntry* findCharRef(std::string_view name);

// The code point a numeric character reference stands for, after the
// standard's fix-ups: 0, surrogates and values above 0x10FFFF become U+FFFD,
// and 0x80-0x9F map through the windows-1252 table. `error` receives the parse
// error code, or stays empty.
char32_t numericCharRefValue(std::uint32_t code, std::string_view& error);

// Appends the UTF-8 form of a code point (at most U+10FFFF) to `out`.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace reporow::html
