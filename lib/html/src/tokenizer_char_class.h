// The tokenizer's byte classes: one 256-entry table tells, for each byte,
// whether it is white space, a letter or digit, and which states' text runs it
// ends, so that those states can take whole runs at once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <cstring>  // std::memchr

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first byte in [p, end) that has one of `Bits`, or end. `Stops` are the
// bytes with those bits, plus all bytes up to 0x20 when `kLowBytes` is set (a
// superset, checked against the table); with SSE2 they are sought 16 bytes at
// a time.
template <std::uint32_t Bits, bool kLowBytes, char... Stops>
inline const char* find(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(Stops)))), ...);
    if constexpr (kLowBytes) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x20)), v));
    }
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    while (mask != 0) {
      const char* at = p + __builtin_ctz(mask);
      if (is(*at, Bits)) return at;
      mask &= mask - 1;
    }
    p += 16;
  }
#endif
  while (p < end && !is(*p, Bits)) ++p;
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

inline char toLower(char c) {
  const auto u = static_cast<unsigned char>(c);
  return static_cast<char>(u + (static_cast<unsigned char>(u - 'A') < 26 ? 0x20 : 0));
}

// Appends [p, p + n) with ASCII upper-case letters lower-cased.
inline void appendLowered(std::string& out, const char* p, std::size_t n) {
  const std::size_t from = out.size();
  out.append(p, n);
  char* q = out.data() + from;
  for (std::size_t i = 0; i < n; ++i) q[i] = toLower(p[i]);  // from p: q was just written
}

// The text-run scans of the states, by name.
inline const char* findDataEnd(const char* p, const char* e) { return find<kEndsData, false, '&', '<', '\0'>(p, e); }
inline const char* findRawEnd(const char* p, const char* e) { return find<kEndsRaw, false, '<', '\0'>(p, e); }
inline const char* findTagNameEnd(const char* p, const char* e) { return find<kEndsTagName, true, '/', '>'>(p, e); }
inline const char* findAttrNameEnd(const char* p, const char* e) {
  return find<kEndsAttrName, true, '/', '>', '=', '"', '\'', '<'>(p, e);
}
inline const char* findUnquotedEnd(const char* p, const char* e) {
  return find<kEndsUnquoted, true, '&', '>', '"', '\'', '<', '=', '`'>(p, e);
}
inline const char* findDoubleQuotedEnd(const char* p, const char* e) {
  return find<kEndsDoubleQuoted, false, '"', '&', '\0'>(p, e);
}
inline const char* findSingleQuotedEnd(const char* p, const char* e) {
  return find<kEndsSingleQuoted, false, '\'', '&', '\0'>(p, e);
}
inline const char* findCommentEnd(const char* p, const char* e) { return find<kEndsComment, false, '<', '-', '\0'>(p, e); }
inline const char* findBogusEnd(const char* p, const char* e) { return find<kEndsBogus, false, '>', '\0'>(p, e); }
inline const char* findDoctypeNameEnd(const char* p, const char* e) { return find<kEndsDoctypeName, true, '>'>(p, e); }
inline const char* findDoubleQuotedIdEnd(const char* p, const char* e) {
  return find<kEndsDoubleQuotedId, false, '"', '>', '\0'>(p, e);
}
inline const char* findSingleQuotedIdEnd(const char* p, const char* e) {
  return find<kEndsSingleQuotedId, false, '\'', '>', '\0'>(p, e);
}
inline const char* findEscapedEnd(const char* p, const char* e) { return find<kEndsEscaped, false, '-', '<', '\0'>(p, e); }

}  // namespace reporow::html::charclass
