// The tokenizer's state machine (13.2.5). Each state is a member function that
// takes the input from p up to end, handles as much of it as it can while the
// state lasts (whole text runs at once), and returns where it stopped; the
// driver calls the current state's function until the piece of input is used
// up. Every state can stop after any character, so the input may be cut
// anywhere. End of input is handled per state by finish().
//
// On the busiest paths a state calls the next state's function itself (data
// to tag name to the attribute loop, text and values to character
// references). Those calls only go forward in that order, never back, so the
// depth stays a handful of frames whatever the input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "char_ref.h"
#include "part_digest.h"
#include "reporow/html/token_sink.h"
#include "tokenizer_char_class.h"

namespace reporow::html {

enum class TState : std::uint8_t {
  // 13.2.5.1-5 text content
  Data,
  RCDATA,
  RAWTEXT,
  ScriptData,
  PLAINTEXT,
  // 13.2.5.6-8 tags
  TagOpen,
  EndTagOpen,
  TagName,
  // 13.2.5.9-17 end tags inside RCDATA, RAWTEXT and script data
  RcdataLessThanSign,
  RcdataEndTagOpen,
  RcdataEndTagName,
  RawtextLessThanSign,
  RawtextEndTagOpen,
  RawtextEndTagName,
  ScriptDataLessThanSign,
  ScriptDataEndTagOpen,
  ScriptDataEndTagName,
  // 13.2.5.18-31 script data escapes
  ScriptDataEscapeStart,
  ScriptDataEscapeStartDash,
  ScriptDataEscaped,
  ScriptDataEscapedDash,
  ScriptDataEscapedDashDash,
  ScriptDataEscapedLessThanSign,
  ScriptDataEscapedEndTagOpen,
  ScriptDataEscapedEndTagName,
  ScriptDataDoubleEscapeStart,
  ScriptDataDoubleEscaped,
  ScriptDataDoubleEscapedDash,
  ScriptDataDoubleEscapedDashDash,
  ScriptDataDoubleEscapedLessThanSign,
  ScriptDataDoubleEscapeEnd,
  // 13.2.5.32-40 attributes
  BeforeAttributeName,
  AttributeName,
  AfterAttributeName,
  BeforeAttributeValue,
  AttributeValueDoubleQuoted,
  AttributeValueSingleQuoted,
  AttributeValueUnquoted,
  AfterAttributeValueQuoted,
  SelfClosingStartTag,
  // 13.2.5.41-52 comments
  BogusComment,
  MarkupDeclarationOpen,
  CommentStart,
  CommentStartDash,
  Comment,
  CommentLessThanSign,
  CommentLessThanSignBang,
  CommentLessThanSignBangDash,
  CommentLessThanSignBangDashDash,
  CommentEndDash,
  CommentEnd,
  CommentEndBang,
  // 13.2.5.53-68 DOCTYPE
  Doctype,
  BeforeDoctypeName,
  DoctypeName,
  AfterDoctypeName,
  AfterDoctypeNameKeyword,  // "anything else" of after DOCTYPE name: looking for PUBLIC or SYSTEM
  AfterDoctypePublicKeyword,
  BeforeDoctypePublicIdentifier,
  DoctypePublicIdentifierDoubleQuoted,
  DoctypePublicIdentifierSingleQuoted,
  AfterDoctypePublicIdentifier,
  BetweenDoctypePublicAndSystemIdentifiers,
  AfterDoctypeSystemKeyword,
  BeforeDoctypeSystemIdentifier,
  DoctypeSystemIdentifierDoubleQuoted,
  DoctypeSystemIdentifierSingleQuoted,
  AfterDoctypeSystemIdentifier,
  BogusDoctype,
  // 13.2.5.69-71 CDATA sections
  CdataSection,
  CdataSectionBracket,
  CdataSectionEnd,
  // 13.2.5.72-79 character references (the numeric end state runs at once)
  CharacterReference,
  NamedCharacterReference,
  AmbiguousAmpersand,
  NumericCharacterReference,
  HexadecimalCharacterReferenceStart,
  DecimalCharacterReferenceStart,
  HexadecimalCharacterReference,
  DecimalCharacterReference,
};

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

class TokenizerMachine {
 public:
  explicit TokenizerMachine(TokenSink& sink) : sink_(sink) {}

  void feed(std::string_view chunk);
  void finish();
  void switchTo(TokenizerState state);
  void setLastStartTag(std::string_view name) { lastStartTag_.assign(name); }
  // Takes no more input: the rest of the piece at hand and later pieces are ignored.
  void stop() { finished_ = true; }

 private:
  // Runs the states over [p, end), which holds no CR.
  void run(const char* p, const char* end);

  // tokenizer_text.cpp: text content, its end tags, CDATA sections
  const char* data(const char* p, const char* end);
  const char* rcdata(const char* p, const char* end);
  const char* rawtext(const char* p, const char* end);  // and script data
  const char* plaintext(const char* p, const char* end);
  const char* textLessThanSign(const char* p, const char* end);  // RCDATA, RAWTEXT, script
  const char* textEndTagOpen(const char* p, const char* end);    // all four text kinds
  const char* textEndTagName(const char* p, const char* end);    // all four text kinds
  const char* cdataSection(const char* p, const char* end);
  const char* cdataSectionBracket(const char* p, const char* end);
  const char* cdataSectionEnd(const char* p, const char* end);

  // tokenizer_script.cpp: the escapes of script data
  const char* scriptDataEscapeStart(const char* p, const char* end);  // and its dash state
  const char* scriptDataEscapedText(const char* p, const char* end);  // escaped and double
  void toEscapedLessThanSign(bool doubly);
  const char* scriptDataEscapedDashes(const char* p, const char* end);  // the four dash states
  const char* scriptDataEscapedLessThanSign(const char* p, const char* end);
  const char* scriptDataDoubleEscapeBoundary(const char* p, const char* end);  // start and end
  const char* scriptDataDoubleEscapedLessThanSign(const char* p, const char* end);

  // tokenizer_tag.cpp: tags and attributes
  const char* tagOpen(const char* p, const char* end);
  const char* endTagOpen(const char* p, const char* end);
  const char* tagName(const char* p, const char* end);
  const char* attributes(const char* p, const char* end);  // fast path of the next few
  const char* beforeAttributeName(const char* p, const char* end);
  const char* attributeName(const char* p, const char* end);
  const char* afterAttributeName(const char* p, const char* end);
  const char* beforeAttributeValue(const char* p, const char* end);
  const char* attributeValueQuoted(const char* p, const char* end);  // both quote kinds
  const char* attributeValueUnquoted(const char* p, const char* end);
  const char* afterAttributeValueQuoted(const char* p, const char* end);
  const char* selfClosingStartTag(const char* p, const char* end);

  // tokenizer_comment.cpp: markup declarations and comments
  const char* bogusComment(const char* p, const char* end);
  const char* markupDeclarationOpen(const char* p, const char* end);
  const char* commentStart(const char* p, const char* end);  // and its dash state
  const char* comment(const char* p, const char* end);
  const char* commentLessThanSign(const char* p, const char* end);
  const char* commentLessThanSignBang(const char* p, const char* end);  // and its dash state
  const char* commentLessThanSignBangDashDash(const char* p, const char* end);
  const char* commentEndDash(const char* p, const char* end);
  const char* commentEnd(const char* p, const char* end);
  const char* commentEndBang(const char* p, const char* end);

  // tokenizer_doctype.cpp: DOCTYPE
  const char* doctype(const char* p, const char* end);
  const char* beforeDoctypeName(const char* p, const char* end);
  const char* doctypeName(const char* p, const char* end);
  const char* afterDoctypeName(const char* p, const char* end);
  const char* afterDoctypeNameKeyword(const char* p, const char* end);
  const char* afterDoctypeKeyword(const char* p, const char* end);      // PUBLIC and SYSTEM
  const char* beforeDoctypeIdentifier(const char* p, const char* end);  // public and system
  const char* doctypeIdentifierQuoted(const char* p, const char* end);  // all four
  const char* afterDoctypePublicIdentifier(const char* p, const char* end);
  const char* betweenDoctypePublicAndSystemIdentifiers(const char* p, const char* end);
  const char* afterDoctypeSystemIdentifier(const char* p, const char* end);
  const char* bogusDoctype(const char* p, const char* end);

  // tokenizer_char_ref.cpp: character references
  const char* characterReference(const char* p, const char* end);
  const char* namedCharacterReference(const char* p, const char* end);
  const char* ambiguousAmpersand(const char* p, const char* end);
  const char* numericCharacterReference(const char* p, const char* end);
  const char* numericCharacterReferenceStart(const char* p, const char* end);  // hex and decimal
  const char* hexadecimalCharacterReference(const char* p, const char* end);
  const char* decimalCharacterReference(const char* p, const char* end);
  template <bool Hex>
  const char* characterReferenceDigits(const char* p, const char* end);  // both of the above
  // Settles a named reference once the character after it is known (-1: end of input).
  void resolveNamedCharacterReference(int next);
  void numericCharacterReferenceEnd();
  const CharRefEntry* lookUpCharRef(std::string_view name);
  bool consumedAsPartOfAttribute() const;
  // Appends to the attribute value or emits as characters, per the return state.
  void flushCharacterReference(std::string_view text);
  void flushUnconsumedReference();

  // tokenizer.cpp: tokens
  void emitCharacters(std::string_view text) { sink_.characters(text); }
  void emitTag();
  void emitComment();
  void emitDoctype();
  void emitEndOfFile();
  void parseError(std::string_view code) { sink_.parseError(code); }
  void parseErrors(std::string_view code, std::size_t count) { sink_.parseErrors(code, count); }
  // A run of U+0000 NULL from p (a NUL) where it is replaced, handled at once:
  // an unexpected-null-character parse error and a U+FFFD REPLACEMENT
  // CHARACTER, emitted or grown onto `text` (the growing part), for each;
  // returns the run's end.
  const char* emitNullReplacements(const char* p, const char* end);
  const char* growNullReplacements(const char* p, const char* end, std::string& text);

  // ---- the growing part (tokenizer.cpp) ----
  // The texts of a token that can grow without bound (TokenPart) grow one at
  // a time: each begins with beginPart, grows only through the grow functions
  // and ends with endPart (also called by beginPart). Past kLongPart bytes the
  // sink says what of it to hold; a part held as a digest takes its digest
  // form in endPart, so a text is read only after its part ends.
  enum class PartMode : std::uint8_t { Short, Whole, Digest, Prefix, Nothing };
  void beginPart(TokenPart part, std::string& text, PartMode mode = PartMode::Short) {
    endPart();
    part_ = part;
    partMode_ = mode;
    partText_ = &text;
  }
  void endPart() {
    if (partMode_ >= PartMode::Digest) settleLongPart();
    partMode_ = PartMode::Short;
    partText_ = nullptr;
  }
  // Each grows `text`, which is the growing part's text.
  void grow(std::string& text, const char* p, std::size_t n) {
    if (partMode_ == PartMode::Short && text.size() + n <= kLongPart) {
      text.append(p, n);
    } else {
      growLong(p, n, false);
    }
  }
  void grow(std::string& text, std::string_view bytes) { grow(text, bytes.data(), bytes.size()); }
  void growByte(std::string& text, char c) { grow(text, &c, 1); }
  void growLowered(std::string& text, const char* p, std::size_t n) {
    if (partMode_ == PartMode::Short && text.size() + n <= kLongPart) {
      charclass::appendLowered(text, p, n);
    } else {
      growLong(p, n, true);
    }
  }
  void growLong(const char* p, std::size_t n, bool lowered);
  void settleLongPart();
  // "&" in a state that has character references: on to the character
  // reference state, which returns to this one; p is just past the "&".
  const char* toCharacterReference(const char* p, const char* end) {
    returnState_ = state_;
    state_ = TState::CharacterReference;
    return p < end ? characterReference(p, end) : p;
  }
  void startTag(bool isEndTag) {
    tag_ = isEndTag ? &endTagToken_ : &startTagToken_;
    tag_->isEndTag = isEndTag;
    tag_->selfClosing = false;
    tag_->name.clear();
    beginPart(isEndTag ? TokenPart::EndTagName : TokenPart::StartTagName, tag_->name);
    attributeCount_ = 0;
    dropAttribute_ = false;
    if (!attributeNames_.empty()) attributeNames_.clear();
  }
  // Attributes of earlier tags are reused, so that their strings keep their
  // buffers. (The part before ends first: a new slot may move the others.)
  void startAttribute() {
    endPart();
    if (attributeCount_ < tag_->attributes.size()) {
      TokenAttribute& attribute = tag_->attributes[attributeCount_];
      attribute.name.clear();
      attribute.value.clear();
    } else {
      addAttributeSlot();
    }
    ++attributeCount_;
    dropAttribute_ = false;
    beginPart(TokenPart::AttributeName, attributeNameText());
  }
  void addAttributeSlot();
  // Leaving the attribute name state: drops the attribute if its name repeats;
  // its value's part begins.
  void finishAttributeName();
  std::string& attributeValue() {
    return dropAttribute_ ? droppedValue_ : tag_->attributes[attributeCount_ - 1].value;
  }
  std::string& attributeNameText() { return tag_->attributes[attributeCount_ - 1].name; }
  void startDoctype();
  // Begins a comment's data as `text`, which may be the start of a bogus comment.
  void startComment(std::string_view text) {
    comment_.assign(text);
    beginPart(TokenPart::Comment, comment_);
  }
  // The text state that an end-tag state of RCDATA, RAWTEXT or script data falls back to.
  TState textStateOf(TState state) const;

  TokenSink& sink_;
  TState state_ = TState::Data;
  TState returnState_ = TState::Data;
  bool skipNewline_ = false;  // the last piece ended in CR: an LF right after it is dropped
  bool finished_ = false;

  // Start and end tags are built in separate tokens, so that end tags, which
  // seldom have attributes, leave the start tags' attribute buffers alone.
  TagToken startTagToken_;
  TagToken endTagToken_;
  TagToken* tag_ = &startTagToken_;  // the current tag token
  std::size_t attributeCount_ = 0;   // live entries of tag_->attributes; the rest are spare
  bool dropAttribute_ = false;       // the current attribute repeats an earlier name
  std::string droppedValue_;
  std::vector<TokenAttribute> spareAttributes_;
  std::unordered_set<std::string> attributeNames_;  // used once a tag has many attributes
  std::string lastStartTag_;

  std::string comment_;
  DoctypeToken doctype_;
  std::string temporary_;  // the temporary buffer of the end tag and double escape states
  std::string lookahead_;  // characters of "--", "DOCTYPE", "[CDATA[", "PUBLIC", "SYSTEM" so far

  TokenPart part_ = TokenPart::Comment;
  PartMode partMode_ = PartMode::Short;
  std::string* partText_ = nullptr;
  PartDigest partDigest_;

  CharRefMatcher matcher_;
  std::array<const CharRefEntry*, 64> charRefCache_{};
  std::string charRef_;  // the reference's characters after "&" consumed so far
  std::uint32_t charRefCode_ = 0;
  std::string scratch_;
};

}  // namespace reporow::html
