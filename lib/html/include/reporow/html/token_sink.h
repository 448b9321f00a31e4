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
};

}  // namespace reporow::html
