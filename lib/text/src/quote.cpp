// How values are shown in messages: quoted with backslash escapes, or with
// only their control characters escaped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "reporow/text.h"
#include "utf8.h"

namespace reporow::text {

namespace {

// Both ends belong to the range.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

// The binary search in isPrintable needs the ranges in ascending order and without overlap.
constexpr CodePointRange kNonPrintable[] = {
#include "nonprintable_ranges.inc"
};

// ASCII below DEL is decided without a search; DEL itself goes to the table.
bool isPrintable(char32_t cp) {
  if (cp < 0x7F) return cp >= 0x20;
  // The first range whose end is not below cp decides.
  const CodePointRange* range =
      std::lower_bound(std::begin(kNonPrintable), std::end(kNonPrintable), cp,
                       [](const CodePointRange& r, char32_t value) { return r.last < value; });
  // A code point in a gap finds the next range, which starts above it, and so counts as printable.
  return range == std::end(kNonPrintable) || cp < range->first;
}

// Writes exactly the given number of digits, zeros in front: 0x9f with 4 digits uses shifts 12, 8,
// 4 and 0 and gives 009f.
void appendHex(std::string& out, std::string_view prefix, std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// Control characters with a letter escape, and their letters.
constexpr std::string_view kNamedControls = "\a\b\f\n\r\t\v";
// Runs parallel to kNamedControls: the line feed is at index 3 there, and index 3 here is n. A
// change to one needs the same change to the other.
constexpr std::string_view kNamedLetters = "abfnrtv";
constexpr std::size_t npos = std::string_view::npos;

}  // namespace

std::string quoteForMessage(std::string_view bytes) {
  std::string out = "\"";
  std::size_t at = 0;
  while (at < bytes.size()) {
    char32_t cp = 0;
    std::size_t length = decodeUtf8(bytes, at, cp);
    if (length == 0) {  // a byte that is not part of valid UTF-8
      appendHex(out, "\\x", static_cast<std::uint8_t>(bytes[at]), 2);
      // Only one byte is skipped, so whatever follows a broken sequence is decoded afresh: in
      // "\xe2\x82x" the x is kept.
      ++at;
      continue;
    }
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (isPrintable(cp)) {
      out.append(bytes.substr(at, length));
    } else {
      // The check for ASCII comes before the cast. U+200A narrowed to a char would be 0x0A and
      // pass for a line feed.
      std::size_t named = cp < 0x80 ? kNamedControls.find(static_cast<char>(cp)) : npos;
      if (named != npos) {
        out += '\\';
        out += kNamedLetters[named];
      } else if (cp < 0x20 || cp == 0x7F) {
        appendHex(out, "\\x", cp, 2);
      } else if (cp < 0x10000) {
        appendHex(out, "\\u", cp, 4);
      } else {
        appendHex(out, "\\U", cp, 8);
      }
    }
    at += length;
  }
  out += '"';
  return out;
}

// Backslashes are not doubled, so the result cannot be turned back: a line feed and a typed
// backslash followed by n look the same.
std::string escapeControls(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    auto byte = static_cast<std::uint8_t>(bytes[at]);
    char32_t cp = 0;
    std::size_t length = decodeUtf8(bytes, at, cp);
    if (length == 0) {  // not valid UTF-8: only the C1 range is a control
      // Reached only for bytes outside valid sequences. The 0x82 inside a complete euro sign is
      // copied with its character, but in a truncated one it is escaped.
      if (byte >= 0x80 && byte <= 0x9F) {
        appendHex(out, "\\x", byte, 2);
      } else {
        out += static_cast<char>(byte);
      }
      at += 1;
    } else if (cp < 0x20 || cp == 0x7F) {
      std::size_t named = kNamedControls.find(static_cast<char>(cp));
      if (named != npos) {
        out += '\\';
        out += kNamedLetters[named];
      } else {
        appendHex(out, "\\x", cp, 2);
      }
      at += 1;
    } else if (cp >= 0x80 && cp <= 0x9F) {
      appendHex(out, "\\u", cp, 4);
      at += length;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace reporow::text
