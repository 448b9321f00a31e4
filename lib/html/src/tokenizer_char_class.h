// The tokenizer's byte classes: one 256-entry table tells, for each byte,
// whether it is white space, a letter or digit, and which states' text runs it
// ends, so that those states can take whole runs at once.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>  // std::memchr

namespace reporow::html::charclass {

enum : std::uint32_t {
  kSpace = 1u << 0,       // tab, LF, FF, space (CR never reaches the states)
  kUpper = 1u << 1,       // A-Z
  kLower = 1u << 2,       // a-z
  kDigit = 1u << 3,       // 0-9
  kHexLetter = 1u << 4,   // A-F, a-f
  kEndsData = 1u << 5,    // data, RCDATA: & < NUL
  kEndsRaw = 1u << 6,     // RAWTEXT, script data: < NUL
  kEndsTagName = 1u << 7, // tag name: white space / > NUL
  kEndsAttrName = 1u << 8,   // attribute name: white space / > = NUL " ' <
  kEndsUnquoted = 1u << 9,   // unquoted attribute value: white space & > NUL " ' < = `
  kEndsDoubleQuoted = 1u << 10,  // double-quoted attribute value: " & NUL
  kEndsSingleQuoted = 1u << 11,  // single-quoted attribute value: ' & NUL
  kEndsComment = 1u << 12,       // comment: < - NUL
  kEndsBogus = 1u << 13,         // bogus comment, bogus DOCTYPE: > NUL
  kEndsDoctypeName = 1u << 14,   // DOCTYPE name: white space > NUL
  kEndsDoubleQuotedId = 1u << 15,  // DOCTYPE identifiers: " > NUL
  kEndsSingleQuotedId = 1u << 16,  //                      ' > NUL
  kEndsEscaped = 1u << 17,         // script data (double) escaped: - < NUL
  kAlpha = kUpper | kLower,
  kAlnum = kUpper | kLower | kDigit,
};

constexpr std::array<std::uint32_t, 256> makeTable() {
  std::array<std::uint32_t, 256> t{};
  auto mark = [&t](const char* bytes, std::size_t n, std::uint32_t bit) {
    for (std::size_t i = 0; i < n; ++i) t[static_cast<unsigned char>(bytes[i])] |= bit;
  };
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kUpper;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kLower;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kDigit;
  for (int c = 'A'; c <= 'F'; ++c) t[c] |= kHexLetter;
  for (int c = 'a'; c <= 'f'; ++c) t[c] |= kHexLetter;
  mark("\t\n\f ", 4, kSpace | kEndsTagName | kEndsAttrName | kEndsUnquoted | kEndsDoctypeName);
  mark("&<\0", 3, kEndsData);
  mark("<\0", 2, kEndsRaw);
  mark("/>\0", 3, kEndsTagName);
  mark("/>=\0\"'<", 7, kEndsAttrName);
  mark("&>\0\"'<=`", 8, kEndsUnquoted);
  mark("\"&\0", 3, kEndsDoubleQuoted);
  mark("'&\0", 3, kEndsSingleQuoted);
  mark("<-\0", 3, kEndsComment);
  mark(">\0", 2, kEndsBogus);
  mark(">\0", 2, kEndsDoctypeName);
  mark("\">\0", 3, kEndsDoubleQuotedId);
  mark("'>\0", 3, kEndsSingleQuotedId);
  mark("-<\0", 3, kEndsEscaped);
  return t;
}

inline constexpr std::array<std::uint32_t, 256> kTable = makeTable();

inline bool is(char c, std::uint32_t bits) {
  return (kTable[static_cast<unsigned char>(c)] & bits) != 0;
}

// The first byte in [p, end) that has one of `bits`, or end.
inline const char* findAny(const char* p, const char* end, std::uint32_t bits) {
  while (end - p >= 4) {
    if (is(p[0], bits)) return p;
    if (is(p[1], bits)) return p + 1;
    if (is(p[2], bits)) return p + 2;
    if (is(p[3], bits)) return p + 3;
    p += 4;
  }
  while (p < end && !is(*p, bits)) ++p;
  return p;
}

// The first byte in [p, end) that has none of `bits`, or end.
inline const char* skipAll(const char* p, const char* end, std::uint32_t bits) {
  while (p < end && is(*p, bits)) ++p;
  return p;
}

inline const char* findByte(const char* p, const char* end, char c) {
  const void* hit = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return hit ? static_cast<const char*>(hit) : end;
}

inline char toLower(char c) { return is(c, kUpper) ? static_cast<char>(c + 0x20) : c; }

}  // namespace reporow::html::charclass
