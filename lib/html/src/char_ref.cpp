// Character references: the named-reference matcher over the generated table,
// the numeric-reference fix-ups, and UTF-8 encoding of the results.
#include "char_ref.h"

#include <algorithm>  // std::lower_bound, std::upper_bound

namespace reporow::html {

namespace {

#include "char_refs_table.inc"

// The character at `pos` of a name, or -1 past its end (shorter names sort first).
int charAt(const CharRefEntry& entry, std::size_t pos) {
  // The cast to unsigned char keeps bytes from 0x80 up positive; as a signed char, 0xFF would be
  // -1 and look like the end of a name.
  return pos < entry.name.size() ? static_cast<unsigned char>(entry.name[pos]) : -1;
}

// Numbers A-Z as 0-25 and a-z as 26-51, in byte order, so 'a' gives 26. Callers read kCharRefFirst
// at this index and at the next one, the start and end of that letter's entries.
int firstLetterIndex(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return 26 + (c - 'a');
  return -1;
}

// 13.2.5.80: the replacements for the C1 range 0x80-0x9F (0 where none).
constexpr char32_t kC1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

}  // namespace

void CharRefMatcher::reset() {
  lo_ = hi_ = depth_ = 0;
  match_ = nullptr;
}

bool CharRefMatcher::advance(char c) {
  if (depth_ == 0) {
    int letter = firstLetterIndex(c);
    // Equal bounds mean that no name starts with this letter. Returning before anything is
    // assigned leaves the matcher as it was.
    if (letter < 0 || kCharRefFirst[letter] == kCharRefFirst[letter + 1]) return false;
    lo_ = kCharRefFirst[letter];
    hi_ = kCharRefFirst[letter + 1];
    depth_ = 1;
    return true;
  }
  // Every entry in [lo_, hi_) shares the first depth_ characters; narrow to
  // those whose next character is c.
  const CharRefEntry* first = kCharRefs + lo_;
  const CharRefEntry* last = kCharRefs + hi_;
  const int want = static_cast<unsigned char>(c);
  const std::size_t pos = depth_;
  // Within the range the names agree up to pos, so sorting by name also sorts them by the
  // character at pos. That is what makes a binary search on this one column valid; names that end
  // at pos give -1 and come first.
  const CharRefEntry* from = std::lower_bound(
      first, last, want, [pos](const CharRefEntry& e, int v) { return charAt(e, pos) < v; });
  const CharRefEntry* to = std::upper_bound(
      from, last, want, [pos](int v, const CharRefEntry& e) { return v < charAt(e, pos); });
  if (from == to) return false;
  lo_ = static_cast<std::uint16_t>(from - kCharRefs);
  hi_ = static_cast<std::uint16_t>(to - kCharRefs);
  ++depth_;
  // A name that ends here sorts before its longer continuations, so checking the first entry is
  // enough. Otherwise match_ keeps the earlier, shorter name: with "not" and "notin;" in the
  // table, feeding "noti" leaves depth_ at 4 and the match at "not".
  if (from->name.size() == depth_) match_ = from;
  return true;
}

const CharRefEntry* findCharRef(std::string_view name) {
  const int letter = name.empty() ? -1 : firstLetterIndex(name[0]);
  if (letter < 0) return nullptr;
  const CharRefEntry* first = kCharRefs + kCharRefFirst[letter];
  const CharRefEntry* last = kCharRefs + kCharRefFirst[letter + 1];
  const CharRefEntry* at = std::lower_bound(
      first, last, name, [](const CharRefEntry& e, std::string_view n) { return e.name < n; });
  // The search gives the first name not less than the wanted one, which may be a different name or
  // the end of the letter's range.
  return at != last && at->name == name ? at : nullptr;
}

// The error is written only in the branches that report one, so the caller must pass it in empty
// to tell a clean value apart.
char32_t numericCharRefValue(std::uint32_t code, std::string_view& error) {
  if (code == 0) {
    error = "null-character-reference";
    return 0xFFFD;
  }
  if (code > 0x10FFFF) {
    error = "character-reference-outside-unicode-range";
    return 0xFFFD;
  }
  if (code >= 0xD800 && code <= 0xDFFF) {
    error = "surrogate-character-reference";
    return 0xFFFD;
  }
  // The mask drops the lowest bit and the plane number, so it catches the last two code points of
  // every plane: 0x1FFFE and 0x1FFFF both give 0xFFFE. These are reported but returned unchanged.
  if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE) {
    error = "noncharacter-character-reference";
    return code;
  }
  const bool c0 = code < 0x20 && code != 0x09 && code != 0x0A && code != 0x0C;
  if (c0 || (code >= 0x7F && code <= 0x9F)) {  // 0x0D counts: it is no longer whitespace here
    error = "control-character-reference";
    // 0x80 becomes 0x20AC, while 0x81 has a 0 entry and is returned as itself, still with the
    // error set.
    if (code >= 0x80 && code <= 0x9F && kC1Replacements[code - 0x80] != 0) {
      return kC1Replacements[code - 0x80];
    }
  }
  return code;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // For example 0x20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace reporow::html
