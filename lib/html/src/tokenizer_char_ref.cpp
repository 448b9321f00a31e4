// Character reference states (13.2.5.72-80). A reference may be cut by a piece
// boundary anywhere: the named state keeps the characters that still begin
// some name, and settles once the next character shows the match is complete.
#include "tokenizer_char_class.h"
#include "tokenizer_machine.h"

namespace reporow::html {

using namespace charclass;

bool TokenizerMachine::consumedAsPartOfAttribute() const {
  return returnState_ == TState::AttributeValueDoubleQuoted ||
         returnState_ == TState::AttributeValueSingleQuoted ||
         returnState_ == TState::AttributeValueUnquoted;
}

void TokenizerMachine::flushCharacterReference(std::string_view text) {
  if (consumedAsPartOfAttribute()) {
    grow(attributeValue(), text);
  } else {
    emitCharacters(text);
  }
}

// "&" and the characters after it, given back as they are.
void TokenizerMachine::flushUnconsumedReference() {
  flushCharacterReference("&");
  if (!charRef_.empty()) flushCharacterReference(charRef_);
}

// 13.2.5.72 Character reference state
const char* TokenizerMachine::characterReference(const char* p, const char* end) {
  charRef_.clear();
  if (is(*p, kAlnum)) {
    matcher_.reset();
    state_ = TState::NamedCharacterReference;
    return namedCharacterReference(p, end);
  }
  if (*p == '#') {
    charRef_.push_back('#');
    state_ = TState::NumericCharacterReference;
    return p + 1 < end ? numericCharacterReference(p + 1, end) : p + 1;
  }
  flushCharacterReference("&");
  state_ = returnState_;
  return p;
}

// findCharRef() behind a small cache of the names met last: pages use few
// distinct references, many times over.
const CharRefEntry* TokenizerMachine::lookUpCharRef(std::string_view name) {
  std::size_t hash = name.size();
  for (char c : name) hash = hash * 31 + static_cast<unsigned char>(c);
  const CharRefEntry*& slot = charRefCache_[hash % charRefCache_.size()];
  if (slot != nullptr && slot->name == name) return slot;
  const CharRefEntry* entry = findCharRef(name);
  if (entry != nullptr) slot = entry;
  return entry;
}

// 13.2.5.73 Named character reference state.
// When the piece at hand holds the letters and digits and a ";" after them,
// and that whole text is a name, it is the longest match (no name goes on
// past a ";"), found with one search; otherwise the matcher goes character by
// character.
const char* TokenizerMachine::namedCharacterReference(const char* p, const char* end) {
  if (matcher_.depth() == 0) {
    const char* limit = end - p > 40 ? p + 40 : end;  // past the longest name
    const char* stop = skipAll(p, limit, kAlnum);
    if (stop < limit && *stop == ';') {
      if (const CharRefEntry* entry = lookUpCharRef({p, static_cast<std::size_t>(stop - p + 1)})) {
        flushCharacterReference(entry->utf8);
        state_ = returnState_;
        return stop + 1;
      }
    }
  }
  while (p < end && matcher_.advance(*p)) charRef_.push_back(*p++);
  if (p < end) resolveNamedCharacterReference(static_cast<unsigned char>(*p));
  return p;
}

// charRef_ holds every character that still began some name; the match is the
// longest complete name among them, and what follows the match is ordinary
// text (letters and digits only, as names hold nothing else before ";").
void TokenizerMachine::resolveNamedCharacterReference(int next) {
  const CharRefEntry* match = matcher_.match();
  if (match == nullptr) {
    // Nothing matched: the ambiguous ampersand state passes the letters and
    // digits through as they are.
    flushUnconsumedReference();
    state_ = TState::AmbiguousAmpersand;
    return;
  }
  const std::size_t length = match->name.size();
  const bool semicolon = match->name.back() == ';';
  const int after = length < charRef_.size() ? static_cast<unsigned char>(charRef_[length]) : next;
  if (!semicolon && consumedAsPartOfAttribute() && after >= 0 &&
      (after == '=' || is(static_cast<char>(after), kAlnum))) {
    // For historical reasons, left as it is in attribute values.
    flushUnconsumedReference();
  } else {
    if (!semicolon) parseError("missing-semicolon-after-character-reference");
    flushCharacterReference(match->utf8);
    if (length < charRef_.size())
      flushCharacterReference(std::string_view(charRef_).substr(length));
  }
  state_ = returnState_;
}

// 13.2.5.74 Ambiguous ampersand state
const char* TokenizerMachine::ambiguousAmpersand(const char* p, const char* end) {
  const char* stop = skipAll(p, end, kAlnum);
  if (stop != p) flushCharacterReference({p, static_cast<std::size_t>(stop - p)});
  if (stop == end) return stop;
  if (*stop == ';') parseError("unknown-named-character-reference");
  state_ = returnState_;
  return stop;
}

// 13.2.5.75 Numeric character reference state
const char* TokenizerMachine::numericCharacterReference(const char* p, const char* end) {
  charRefCode_ = 0;
  if (*p == 'x' || *p == 'X') {
    charRef_.push_back(*p);
    state_ = TState::HexadecimalCharacterReferenceStart;
    return p + 1 < end ? numericCharacterReferenceStart(p + 1, end) : p + 1;
  }
  state_ = TState::DecimalCharacterReferenceStart;
  return numericCharacterReferenceStart(p, end);
}

// 13.2.5.76 Hexadecimal character reference start state, 13.2.5.77 decimal
// character reference start state
const char* TokenizerMachine::numericCharacterReferenceStart(const char* p, const char* end) {
  const bool hex = state_ == TState::HexadecimalCharacterReferenceStart;
  if (is(*p, hex ? (kDigit | kHexLetter) : kDigit)) {
    state_ = hex ? TState::HexadecimalCharacterReference : TState::DecimalCharacterReference;
    return hex ? hexadecimalCharacterReference(p, end) : decimalCharacterReference(p, end);
  }
  parseError("absence-of-digits-in-numeric-character-reference");
  flushUnconsumedReference();
  state_ = returnState_;
  return p;
}

namespace {
// Values past U+10FFFF all end the same way, so the code stops growing there.
constexpr std::uint32_t kCodeCeiling = 0x110000;

// The value of `c` as a digit in base 16 (hex) or 10, or -1 when it is none.
template <bool Hex>
inline int digitValue(char c) {
  if (is(c, kDigit)) return c - '0';
  if (Hex && is(c, kHexLetter)) return toLower(c) - 'a' + 10;
  return -1;
}
}  // namespace

// 13.2.5.78 Hexadecimal character reference state, 13.2.5.79 decimal
// character reference state: the digits grow the code, then ";" ends the
// reference and anything else ends it with an error and is reconsumed.
template <bool Hex>
const char* TokenizerMachine::characterReferenceDigits(const char* p, const char* end) {
  for (; p < end; ++p) {
    const int digit = digitValue<Hex>(*p);
    if (digit < 0) break;
    charRefCode_ = charRefCode_ * (Hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    if (charRefCode_ > kCodeCeiling) charRefCode_ = kCodeCeiling;
  }
  if (p == end) return p;
  if (*p == ';') {
    numericCharacterReferenceEnd();
    return p + 1;
  }
  parseError("missing-semicolon-after-character-reference");
  numericCharacterReferenceEnd();
  return p;
}

// 13.2.5.78 Hexadecimal character reference state
const char* TokenizerMachine::hexadecimalCharacterReference(const char* p, const char* end) {
  return characterReferenceDigits<true>(p, end);
}

// 13.2.5.79 Decimal character reference state
const char* TokenizerMachine::decimalCharacterReference(const char* p, const char* end) {
  return characterReferenceDigits<false>(p, end);
}

// 13.2.5.80 Numeric character reference end state
void TokenizerMachine::numericCharacterReferenceEnd() {
  std::string_view error;
  const char32_t cp = numericCharRefValue(charRefCode_, error);
  if (!error.empty()) parseError(error);
  scratch_.clear();
  appendUtf8(scratch_, cp);
  flushCharacterReference(scratch_);
  state_ = returnState_;
}

}  // namespace reporow::html
