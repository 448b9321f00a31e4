// Text helpers shared by the libraries and the commands: how a value is shown
// in a message, how wide it is on a terminal, and ASCII-only comparisons that
// do not depend on the locale.
#pragma once

#include <string>
#include <string_view>

namespace reporow::text {

// `bytes` in double quotes with backslash escapes, as messages show values:
// \" and \\, the letter escapes (\a \b \f \n \r \t \v), \xHH for other C0
// controls, DEL and bytes that are not valid UTF-8, \uHHHH or \UHHHHHHHH for
// other non-printable characters; printable characters unchanged.
std::string quoteForMessage(std::string_view bytes);

// `bytes` with every control character written as an escape in the same style
// (C0 controls, TAB and LF included, as \t, \n, \x1b...; DEL as \x7f; C1
// controls as \u0080 to \u009f, and a lone byte 0x80 to 0x9f that is not part
// of valid UTF-8 as \x80 to \x9f, since an 8-bit terminal reads it as a C1
// control) and every other byte as it is. For the parts of a message that came
// from outside (an address, a server's header, an argument), so that they
// cannot move the cursor, retitle a window or split the line on a terminal.
std::string escapeControls(std::string_view bytes);

// The columns `bytes` takes on a terminal and in a Markdown table writer's
// measure: two for a wide or fullwidth East Asian character, none for a
// combining mark, a format character or a control, one for anything else
// (and for each byte that is not part of valid UTF-8).
std::size_t displayWidth(std::string_view bytes);

namespace ascii {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string toLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = toLower(c);
  return out;
}

inline bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (toLower(text[i]) != toLower(prefix[i])) return false;
  }
  return true;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && startsWithIgnoringCase(a, b);
}

// Blanks and tabs, and CR LF (for header lines): what trim takes off by default.
inline constexpr std::string_view kBlanks = " \t\r\n";

// `text` without the leading and trailing bytes that are in `blanks`.
inline std::string_view trim(std::string_view text, std::string_view blanks = kBlanks) {
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return text.substr(text.size());  // empty, still within text
  std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

}  // namespace ascii

}  // namespace reporow::text
