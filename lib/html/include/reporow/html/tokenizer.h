// The HTML tokenizer (13.2.5): turns UTF-8 bytes, fed in chunks of any size,
// into the tokens of a TokenSink. Bytes pass through unchanged; only CR LF and
// lone CR become LF, and decoded character references become UTF-8.
#pragma once

#include <memory>
#include <string_view>

#include "reporow/html/token_sink.h"

namespace reporow::html {

class TokenizerMachine;

class Tokenizer {
 public:
  explicit Tokenizer(TokenSink& sink);
  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // Takes the next piece of the input, of any size (empty too). The tokens do
  // not depend on where the pieces are cut; character runs that are complete
  // are handed to the sink before feed() returns.
  void feed(std::string_view chunk);
  // End of input: settles whatever is pending and emits endOfFile.
  void finish();
  // Switches to a text state; may be called from inside a sink callback and
  // then applies from the next input character on.
  void switchTo(TokenizerState state);
  // Sets the name of "the last start tag emitted" (tests, fragment parsing);
  // otherwise the tokenizer keeps track of the start tags it emits itself.
  void setLastStartTag(std::string_view name);
  // Takes no more input: the rest of the piece being fed (when called from a
  // sink callback) and every later piece are ignored, and finish() emits
  // nothing.
  void stop();

 private:
  std::unique_ptr<TokenizerMachine> machine_;
};

}  // namespace reporow::html
