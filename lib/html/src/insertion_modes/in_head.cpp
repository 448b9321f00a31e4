// 13.2.6.4.4-6: the "in head", "in head noscript" and "after head" insertion
// modes, with the template start and end tags they own.
#include "tree_builder.h"

namespace reporow::html {

// 13.2.6.2 The generic raw text and RCDATA element parsing algorithms.
void TreeBuilder::genericRawText(Token& token, TokenizerState state) {
  insertHtmlElement(token);
  if (tokenizer_ != nullptr) tokenizer_->switchTo(state);
  originalMode_ = mode_;
  mode_ = Mode::Text;
}

void TreeBuilder::startTemplate(Token& token) {
  formatting_.pushMarker();
  framesetOk_ = false;
  mode_ = Mode::InTemplate;
  templateModes_.push_back(Mode::InTemplate);
  // Declarative shadow roots are not allowed, so always an HTML element.
  insertHtmlElement(token);
}

Step TreeBuilder::endTemplate(Token&) {
  if (!templateOnStack()) return done();
  generateImpliedEndTagsThoroughly();
  popTemplate();
  return done();
}

void TreeBuilder::popTemplate() {
  popUntilHtml(id(Tag::Template));
  formatting_.clearToLastMarker();
  if (!templateModes_.empty()) templateModes_.pop_back();
  resetInsertionMode();
}

// 13.2.6.4.4 The "in head" insertion mode.
Step TreeBuilder::inHead(Token& token) {
  switch (token.type) {
    case TokenType::Characters:
      if (insertLeadingWhitespace(token)) return done();
      break;
    case TokenType::Comment:
      insertComment(token.text);
      return done();
    case TokenType::Doctype:
      return done();
    case TokenType::StartTag:
      switch (token.tag) {
        case Tag::Html:
          return useRules(Mode::InBody);
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
          insertHtmlElement(token);
          open_.pop();
          return done();
        case Tag::Title:
          genericRawText(token, TokenizerState::RCDATA);
          return done();
        case Tag::Noscript:
          if (options_.scripting) {
            genericRawText(token, TokenizerState::RAWTEXT);
          } else {
            insertHtmlElement(token);
            mode_ = Mode::InHeadNoscript;
          }
          return done();
        case Tag::Noframes:
        case Tag::Style:
          genericRawText(token, TokenizerState::RAWTEXT);
          return done();
        case Tag::Script:
          // Inserted like a raw text element (there is no script execution
          // here), with the tokenizer in the script data state.
          genericRawText(token, TokenizerState::ScriptData);
          return done();
        case Tag::Template:
          startTemplate(token);
          return done();
        case Tag::Head:
          return done();
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      switch (token.tag) {
        case Tag::Head:
          open_.pop();
          mode_ = Mode::AfterHead;
          return done();
        case Tag::Body:
        case Tag::Html:
        case Tag::Br:
          break;
        case Tag::Template:
          return endTemplate(token);
        default:
          return done();
      }
      break;
    default:
      break;
  }
  open_.pop();  // the head element
  return reprocessIn(Mode::AfterHead);
}

// 13.2.6.4.5 The "in head noscript" insertion mode.
Step TreeBuilder::inHeadNoscript(Token& token) {
  switch (token.type) {
    case TokenType::Doctype:
      return done();
    case TokenType::StartTag:
      switch (token.tag) {
        case Tag::Html:
          return useRules(Mode::InBody);
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
        case Tag::Noframes:
        case Tag::Style:
          return useRules(Mode::InHead);
        case Tag::Head:
        case Tag::Noscript:
          return done();
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      if (token.tag == Tag::Noscript) {
        open_.pop();
        mode_ = Mode::InHead;
        return done();
      }
      if (token.tag != Tag::Br) return done();
      break;
    case TokenType::Characters:
      if (takeLeadingWhitespace(token)) return useRules(Mode::InHead);
      break;
    case TokenType::Comment:
      return useRules(Mode::InHead);
    default:
      break;
  }
  open_.pop();  // the noscript element
  return reprocessIn(Mode::InHead);
}

// 13.2.6.4.6 The "after head" insertion mode.
Step TreeBuilder::afterHead(Token& token) {
  switch (token.type) {
    case TokenType::Characters:
      if (insertLeadingWhitespace(token)) return done();
      break;
    case TokenType::Comment:
      insertComment(token.text);
      return done();
    case TokenType::Doctype:
      return done();
    case TokenType::StartTag:
      if (isInHeadStartTag(token.tag)) {
        // Push the head back for the in head rules, then take it out again
        // (it may no longer be the current node).
        pushOpen(head_, id(Tag::Head));
        Step step = inHead(token);
        if (OpenElements::Entry* entry = open_.find(head_, id(Tag::Head))) open_.remove(entry);
        return step;
      }
      switch (token.tag) {
        case Tag::Html:
          return useRules(Mode::InBody);
        case Tag::Body:
          insertHtmlElement(token);
          framesetOk_ = false;
          mode_ = Mode::InBody;
          return done();
        case Tag::Frameset:
          insertHtmlElement(token);
          mode_ = Mode::InFrameset;
          return done();
        case Tag::Head:
          return done();
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      switch (token.tag) {
        case Tag::Template:
          return useRules(Mode::InHead);
        case Tag::Body:
        case Tag::Html:
        case Tag::Br:
          break;
        default:
          return done();
      }
      break;
    default:
      break;
  }
  insertHtmlElementNamed(Tag::Body);
  return reprocessIn(Mode::InBody);
}

}  // namespace reporow::html
