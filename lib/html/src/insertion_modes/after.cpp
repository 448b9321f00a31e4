// 13.2.6.4.19-23: "after body", "in frameset", "after frameset", "after after
// body" and "after after frameset".
#include "tree_builder.h"

namespace reporow::html {

// 13.2.6.4.19 The "after body" insertion mode.
Step TreeBuilder::afterBody(Token& token) {
  switch (token.type) {
    case TokenType::Characters:
      // Leading white space follows the in-body rules while mode_ stays put, so blanks after the
      // body's end tag do not reopen the body. Text that starts with anything else falls to the
      // reprocessing at the end.
      if (takeLeadingWhitespace(token)) return useRules(Mode::InBody);
      break;
    case TokenType::Comment:
      // The comment goes on the html element, the first on the stack, because the body is still
      // open and would otherwise receive it.
      insertCommentAt(token.text, open_.first());
      return done();
    case TokenType::Doctype:
      return done();
    case TokenType::StartTag:
      if (token.tag == Tag::Html) return useRules(Mode::InBody);
      break;
    case TokenType::EndTag:
      if (token.tag == Tag::Html) {
        // With a context_ set the end tag is dropped and the mode stays as it is.
        if (context_ == nullptr) mode_ = Mode::AfterAfterBody;
        return done();
      }
      break;
    case TokenType::EndOfFile:
      stopParsing();
      return done();
  }
  // The body's end tag only changed mode_ and left the body on the stack, so a late p start tag,
  // for example, still lands inside the body.
  return reprocessIn(Mode::InBody);
}

// 13.2.6.4.20 The "in frameset" insertion mode.
Step TreeBuilder::inFrameset(Token& token) {
  switch (token.type) {
    case TokenType::Characters:
      // White space is tried first, and the drop below runs when the text starts with something
      // else. For "ab c" the first pass drops "ab".
      if (insertLeadingWhitespace(token)) return done();
      // Anything else is ignored: drop the run up to the next white space.
      ignoreUpToWhitespace(token);
      return done();
    case TokenType::Comment:
      insertComment(token.text);
      return done();
    case TokenType::Doctype:
      return done();
    case TokenType::StartTag:
      switch (token.tag) {
        case Tag::Html:
          return useRules(Mode::InBody);
        case Tag::Frameset:
          insertHtmlElement(token);
          return done();
        case Tag::Frame:
          insertHtmlElement(token);
          // A frame takes no content, so it is popped at once and the frameset is the current node
          // again.
          open_.pop();
          return done();
        case Tag::Noframes:
          return useRules(Mode::InHead);
        default:
          return done();
      }
    case TokenType::EndTag:
      if (token.tag == Tag::Frameset) {
        if (open_.size() == 1) return done();  // the root html element
        open_.pop();
        // Tested after the pop, on the new current node. With two nested framesets the first end
        // tag leaves the outer one current and the mode unchanged; the second one switches it.
        if (context_ == nullptr && !currentIs(Tag::Frameset)) mode_ = Mode::AfterFrameset;
      }
      return done();
    case TokenType::EndOfFile:
      stopParsing();
      return done();
  }
  return done();
}

// 13.2.6.4.21 The "after frameset" insertion mode.
Step TreeBuilder::afterFrameset(Token& token) {
  switch (token.type) {
    case TokenType::Characters:
      if (insertLeadingWhitespace(token)) return done();
      ignoreUpToWhitespace(token);
      return done();
    case TokenType::Comment:
      insertComment(token.text);
      return done();
    case TokenType::Doctype:
      return done();
    case TokenType::StartTag:
      if (token.tag == Tag::Html) return useRules(Mode::InBody);
      if (token.tag == Tag::Noframes) return useRules(Mode::InHead);
      return done();
    case TokenType::EndTag:
      // context_ needs no test here, unlike in afterBody, as inFrameset makes the switch to this
      // mode only when it is null.
      if (token.tag == Tag::Html) mode_ = Mode::AfterAfterFrameset;
      return done();
    case TokenType::EndOfFile:
      stopParsing();
      return done();
  }
  return done();
}

// 13.2.6.4.22 The "after after body" insertion mode.
Step TreeBuilder::afterAfterBody(Token& token) {
  switch (token.type) {
    case TokenType::Comment:
      // The comment becomes a child of the document, beside the html element, whereas afterBody
      // puts it inside html.
      insertCommentAt(token.text, DomBuilder::root(document_));
      return done();
    case TokenType::Doctype:
      return useRules(Mode::InBody);
    case TokenType::Characters:
      if (takeLeadingWhitespace(token)) return useRules(Mode::InBody);
      break;
    case TokenType::StartTag:
      if (token.tag == Tag::Html) return useRules(Mode::InBody);
      break;
    case TokenType::EndOfFile:
      stopParsing();
      return done();
    default:
      break;
  }
  return reprocessIn(Mode::InBody);
}

// 13.2.6.4.23 The "after after frameset" insertion mode.
Step TreeBuilder::afterAfterFrameset(Token& token) {
  switch (token.type) {
    case TokenType::Comment:
      insertCommentAt(token.text, DomBuilder::root(document_));
      return done();
    case TokenType::Doctype:
      return useRules(Mode::InBody);
    case TokenType::Characters:
      if (takeLeadingWhitespace(token)) return useRules(Mode::InBody);
      // Other text is dropped here instead of returning to the body as in afterAfterBody, since a
      // frameset page has no body to take it.
      ignoreUpToWhitespace(token);
      return done();
    case TokenType::StartTag:
      if (token.tag == Tag::Html) return useRules(Mode::InBody);
      if (token.tag == Tag::Noframes) return useRules(Mode::InHead);
      return done();
    case TokenType::EndOfFile:
      stopParsing();
      return done();
    default:
      return done();
  }
}

}  // namespace reporow::html
