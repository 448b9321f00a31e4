// 13.2.6.4.8 The "text" insertion mode: the contents of script, style, title,
// textarea and the other raw text and RCDATA elements.
#include "tree_builder.h"

namespace reporow::html {

Step TreeBuilder::text(Token& token) {
  switch (token.type) {
    case TokenType::Characters:
      insertCharacters(token.text);
      return done();
    case TokenType::EndOfFile:
      open_.pop();
      return reprocessIn(originalMode_);
    case TokenType::EndTag: {
      // A script end tag would run the script here; there is no script engine.
      const MutableNode* closed = open_.current();
      open_.pop();
      mode_ = originalMode_;
      if (closed == firstTitle_ && options_.stopAtSettledTitle) stopIfTitleSettled();
      return done();
    }
    default:
      return done();
  }
}

}  // namespace reporow::html
