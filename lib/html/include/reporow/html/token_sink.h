// The interface between the tokenizer and its consumer (the tree builder, or a
// test harness): the tokens the tokenizer emits, and the state switches the
// consumer may ask for while it handles a token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reporow::html {

// The tokenizer states a consumer may switch to.
enum class TokenizerState : std::uint8_t {
  Data,
  RCDATA,
  RAWTEXT,
  ScriptData,
  PLAINTEXT,
  CDATASection,  // only used by tests; the tokenizer enters it itself when CDATA is allowed
};

struct TokenAttribute {
  std::string name;   // ASCII upper-case letters lower-cased
  std::string value;  // character references decoded
};

// A start or end tag. The tokenizer reuses its tag objects between tags, so a
// consumer that keeps anything must copy or move it out.
struct TagToken {
  bool isEndTag = false;
  bool selfClosing = false;
  std::string name;                        // ASCII upper-case letters lower-cased
  std::vector<TokenAttribute> attributes;  // duplicates already dropped (first one wins)
};

// The parts of a token that can grow without bound.
enum class TokenPart : std::uint8_t {
  StartTagName,
  EndTagName,
  AttributeName,
  AttributeValue,
  Comment,  // a comment's or a bogus comment's data
  DoctypeName,
  DoctypeIdentifier,  // public or system
};

// A part of a token is held whole until it grows past kLongPart bytes; then the
// tokenizer asks its sink (TokenSink::longPart) what to hold of it. Parts in
// other forms than Whole never hold more than kLongPart bytes.
inline constexpr std::size_t kLongPart = 256;

enum class LongPart : std::uint8_t {
  // All of it, as usual.
  Whole,
  // Only to be compared: its digest form, "\0sha256:", the SHA-256 of the part
  // as lower-case hex, ":" and the part's length in decimal. Two parts have the
  // same digest form exactly when they are equal (up to a SHA-256 collision),
  // and no part of any input equals one: the tokenizer replaces every NUL.
  Digest,
  // Its first kLongPart bytes, the rest dropped.
  Prefix,
  // Nothing: it is never read. It is then kDroppedPart, which, like a digest
  // form, equals no part of any input.
  Nothing,
};

inline constexpr std::string_view kDroppedPart{"\0dropped", 8};

// The digest form of `text`, as LongPart::Digest holds it.
std::string digestFormOf(std::string_view text);

struct DoctypeToken {
  std::string name;
  std::string publicId;
  std::string systemId;
  bool hasName = false;
  bool hasPublicId = false;
  bool hasSystemId = false;
  bool forceQuirks = false;
};

class TokenSink {
 public:
  virtual ~TokenSink() = default;
  // A run of character tokens, as UTF-8 bytes. Runs are delivered in pieces of
  // any size (a run may be split at any chunk boundary of the input); U+0000
  // characters that the tokenizer emits as such arrive as NUL bytes.
  virtual void characters(std::string_view text) = 0;
  virtual void tag(TagToken& tag) = 0;
  virtual void comment(std::string_view data) = 0;
  virtual void doctype(DoctypeToken& doctype) = 0;
  virtual void endOfFile() = 0;
  // Asked in the markup declaration open state: true when there is an adjusted
  // current node and it is not an element in the HTML namespace.
  virtual bool cdataAllowed() { return false; }
  // A parse error, named by the standard's error code (for example
  // "eof-in-tag"). Optional.
  virtual void parseError(std::string_view /*code*/) {}
  // `count` parse errors of one code in a row (a run of U+0000 NULL). Calls
  // parseError for each unless overridden.
  virtual void parseErrors(std::string_view code, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) parseError(code);
  }
  // Asked once for each part of a token that grows past kLongPart bytes, while
  // the token is still being read (nothing has been emitted since it began).
  // `tagName` is the tag's name as held, for the parts of a tag. The default
  // keeps every part whole.
  virtual LongPart longPart(TokenPart /*part*/, std::string_view /*tagName*/) {
    return LongPart::Whole;
  }
};

}  // namespace reporow::html
