// The tokenizer's byte classes: one 256-entry table tells, for each byte,
// whether it is white space, a letter or digit, and which states' text runs it
// ends, so that those states can take whole runs at once.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>  // std::memchr, std::memcpy
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace reporow::html::charclass {

enum : std::uint32_t {
  kSpace = 1u << 0,                // tab, LF, FF, space (CR never reaches the states)
  kUpper = 1u << 1,                // A-Z
  kLower = 1u << 2,                // a-z
  kDigit = 1u << 3,                // 0-9
  kHexLetter = 1u << 4,            // A-F, a-f
  kEndsData = 1u << 5,             // data, RCDATA: & < NUL
  kEndsRaw = 1u << 6,              // RAWTEXT, script data: < NUL
  kEndsTagName = 1u << 7,          // tag name: white space / > NUL
  kEndsAttrName = 1u << 8,         // attribute name: white space / > = NUL " ' <
  kEndsUnquoted = 1u << 9,         // unquoted attribute value: white space & > NUL " ' < = `
  kEndsDoubleQuoted = 1u << 10,    // double-quoted attribute value: " & NUL
  kEndsSingleQuoted = 1u << 11,    // single-quoted attribute value: ' & NUL
  kEndsComment = 1u << 12,         // comment: < - NUL
  kEndsBogus = 1u << 13,           // bogus comment, bogus DOCTYPE: > NUL
  kEndsDoctypeName = 1u << 14,     // DOCTYPE name: white space > NUL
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

// The bytes among 16 (or 32) at p that may end a run: `Stops`, plus all bytes
// up to 0x20 when `kLowBytes` is set. That is a superset of the bytes with
// `Bits`, so each hit is checked against the table.
#if defined(__SSE2__)
template <bool kLowBytes, char... Stops>
inline unsigned candidates16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hits = _mm_setzero_si128();
  ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(Stops)))), ...);
  if constexpr (kLowBytes) {
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x20)), v));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define REPOROW_TOKENIZER_AVX2 1
// Long runs are scanned 32 bytes at a time where the processor has AVX2.
inline bool hasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

// Returns the first byte with `Bits`, or a place less than 32 bytes before end
// with none before it.
template <std::uint32_t Bits, bool kLowBytes, char... Stops>
__attribute__((target("avx2"))) const char* findLong(const char* p, const char* end) {
  while (end - p >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hits = _mm256_setzero_si256();
    ((hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(Stops)))), ...);
    if constexpr (kLowBytes) {
      hits =
          _mm256_or_si256(hits, _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x20)), v));
    }
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
    while (mask != 0) {
      const char* at = p + __builtin_ctz(mask);
      if (kTable[static_cast<unsigned char>(*at)] & Bits) return at;
      mask &= mask - 1;
    }
    p += 32;
  }
  return p;
}
#endif

// The first byte in [p, end) that has one of `Bits`, or end. Short runs take
// one or two 16-byte steps; longer ones go on 32 bytes at a time with AVX2.
template <std::uint32_t Bits, bool kLowBytes, char... Stops>
inline const char* find(const char* p, const char* end) {
#if defined(__SSE2__)
  for (int step = 0; end - p >= 16; ++step) {
#if defined(REPOROW_TOKENIZER_AVX2)
    if (step == 2 && end - p >= 64 && hasAvx2()) {
      p = findLong<Bits, kLowBytes, Stops...>(p, end);
      if (p < end && is(*p, Bits)) return p;
      if (end - p < 16) break;
    }
#endif
    unsigned mask = candidates16<kLowBytes, Stops...>(p);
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

// The first byte in [p, end) that is not U+0000 NULL, or end; eight bytes a
// step over a long run.
inline const char* skipNulls(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (word != 0) break;
    p += 8;
  }
  while (p < end && *p == '\0') ++p;
  return p;
}

// A batch of U+FFFD REPLACEMENT CHARACTERs (as UTF-8), for runs of replaced
// NULs.
inline constexpr std::size_t kReplacementBatch = 1024;
inline constexpr std::array<char, 3 * kReplacementBatch> kReplacements = [] {
  std::array<char, 3 * kReplacementBatch> text{};
  for (std::size_t i = 0; i < text.size(); i += 3) {
    text[i] = '\xEF';
    text[i + 1] = '\xBF';
    text[i + 2] = '\xBD';
  }
  return text;
}();
// Hands `count` U+FFFD REPLACEMENT CHARACTERs to `out`, as UTF-8 text in
// batches of at most kReplacementBatch.
template <typename Out>
void forEachReplacementBatch(std::size_t count, Out&& out) {
  while (count > 0) {
    std::size_t batch = count < kReplacementBatch ? count : kReplacementBatch;
    out(std::string_view(kReplacements.data(), 3 * batch));
    count -= batch;
  }
}

inline const char* findByte(const char* p, const char* end, char c) {
  const void* hit = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return hit ? static_cast<const char*>(hit) : end;
}

constexpr std::array<char, 256> makeLowerTable() {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  return t;
}

inline constexpr std::array<char, 256> kLowerTable = makeLowerTable();

inline char toLower(char c) { return kLowerTable[static_cast<unsigned char>(c)]; }

// Appends [p, p + n) with ASCII upper-case letters lower-cased.
inline void appendLowered(std::string& out, const char* p, std::size_t n) {
  const std::size_t from = out.size();
  out.append(p, n);
  char* q = out.data() + from;
  for (std::size_t i = 0; i < n; ++i) q[i] = toLower(p[i]);  // from p: q was just written
}

// The text-run scans of the states, by name.
inline const char* findDataEnd(const char* p, const char* e) {
  return find<kEndsData, false, '&', '<', '\0'>(p, e);
}
inline const char* findRawEnd(const char* p, const char* e) {
  return find<kEndsRaw, false, '<', '\0'>(p, e);
}
inline const char* findTagNameEnd(const char* p, const char* e) {
  return find<kEndsTagName, true, '/', '>'>(p, e);
}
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
inline const char* findCommentEnd(const char* p, const char* e) {
  return find<kEndsComment, false, '<', '-', '\0'>(p, e);
}
inline const char* findBogusEnd(const char* p, const char* e) {
  return find<kEndsBogus, false, '>', '\0'>(p, e);
}
inline const char* findDoctypeNameEnd(const char* p, const char* e) {
  return find<kEndsDoctypeName, true, '>'>(p, e);
}
inline const char* findDoubleQuotedIdEnd(const char* p, const char* e) {
  return find<kEndsDoubleQuotedId, false, '"', '>', '\0'>(p, e);
}
inline const char* findSingleQuotedIdEnd(const char* p, const char* e) {
  return find<kEndsSingleQuotedId, false, '\'', '>', '\0'>(p, e);
}
inline const char* findEscapedEnd(const char* p, const char* e) {
  return find<kEndsEscaped, false, '-', '<', '\0'>(p, e);
}

}  // namespace reporow::html::charclass
