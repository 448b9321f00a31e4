// A TokenSink for tests: records the tokens in the html5lib tokenizer tests'
// own notation, one JSON-like line per token, with adjacent characters merged
// into one Character token, e.g. ["StartTag", "a", {"href":"x"}].
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reporow/html/token_sink.h"

namespace reporow::html::testing {

// The text as a JSON string literal: quotes, backslashes and control bytes
// escaped, every other byte as it is.
std::string quoteJson(std::string_view text);

// The notation of one token.
std::string characterToken(std::string_view data);
std::string commentToken(std::string_view data);
// Attributes are listed sorted by name, so that their order does not matter.
std::string tagToken(const TagToken& tag);
std::string doctypeToken(const DoctypeToken& doctype);

class TokenRecorder : public TokenSink {
 public:
  void characters(std::string_view text) override { pending_.append(text); }
  void tag(TagToken& tag) override;
  void comment(std::string_view data) override;
  void doctype(DoctypeToken& doctype) override;
  void endOfFile() override;
  bool cdataAllowed() override { return cdataAllowed_; }
  void parseError(std::string_view code) override { errors.emplace_back(code); }

  void allowCdata(bool allowed) { cdataAllowed_ = allowed; }
  // Characters received since the last other token.
  const std::string& pendingCharacters() const { return pending_; }

  std::vector<std::string> tokens;
  std::vector<std::string> errors;
  bool ended = false;

 private:
  void flushCharacters();
  std::string pending_;
  bool cdataAllowed_ = false;
};

}  // namespace reporow::html::testing
