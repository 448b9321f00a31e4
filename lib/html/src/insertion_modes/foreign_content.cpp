// 13.2.6.5 The rules for parsing tokens in foreign content (SVG and MathML).
#include "tokenizer_char_class.h"
#include "tree_builder.h"

namespace reporow::html {

namespace {

// The start tags that break out of foreign content.
bool breaksOut(const Token& token) {
  switch (token.tag) {
    case Tag::B:
    case Tag::Big:
    case Tag::Blockquote:
    case Tag::Body:
    case Tag::Br:
    case Tag::Center:
    case Tag::Code:
    case Tag::Dd:
    case Tag::Div:
    case Tag::Dl:
    case Tag::Dt:
    case Tag::Em:
    case Tag::Embed:
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6:
    case Tag::Head:
    case Tag::Hr:
    case Tag::I:
    case Tag::Img:
    case Tag::Li:
    case Tag::Listing:
    case Tag::Menu:
    case Tag::Meta:
    case Tag::Nobr:
    case Tag::Ol:
    case Tag::P:
    case Tag::Pre:
    case Tag::Ruby:
    case Tag::S:
    case Tag::Small:
    case Tag::Span:
    case Tag::Strong:
    case Tag::Strike:
    case Tag::Sub:
    case Tag::Sup:
    case Tag::Table:
    case Tag::Tt:
    case Tag::U:
    case Tag::Ul:
    case Tag::Var:
      return true;
    case Tag::Font: {
      bool color = false, face = false, size = false;
      token.attribute("color", color);
      token.attribute("face", face);
      token.attribute("size", size);
      return color || face || size;
    }
    default:
      return false;
  }
}

}  // namespace

Step TreeBuilder::foreignContent(Token& token) {
  switch (token.type) {
    case TokenType::Characters:
      if (takeLeadingNulls(token)) {
        // U+0000 NULL: a U+FFFD REPLACEMENT CHARACTER each.
        charclass::forEachReplacementBatch(
            token.text.size(), [this](std::string_view batch) { insertCharacters(batch); });
        return done();
      }
      insertCharacters(token.text);
      if (framesetOk_ && whitespacePrefix(token.text) != token.text.size()) framesetOk_ = false;
      return done();
    case TokenType::Comment:
      insertComment(token.text);
      return done();
    case TokenType::Doctype:
      return done();
    case TokenType::StartTag:
      return foreignStartTag(token);
    case TokenType::EndTag:
      return foreignEndTag(token);
    case TokenType::EndOfFile:
      break;
  }
  return done();
}

void TreeBuilder::popUntilHtmlOrIntegrationPoint() {
  while (!open_.empty()) {
    const MutableNode* current = open_.current();
    if (current->ns_ == Namespace::HTML || isMathmlTextIntegrationPoint(current) ||
        isHtmlIntegrationPoint(current, open_.currentEntry())) {
      return;
    }
    open_.pop();
  }
}

Step TreeBuilder::foreignStartTag(Token& token) {
  if (breaksOut(token)) {
    popUntilHtmlOrIntegrationPoint();
    return useRules(mode_);
  }
  // Any other start tag: an element in the adjusted current node's namespace
  // (createElementForToken applies the name and attribute adjustments).
  Namespace ns = adjustedCurrentNode()->ns_;
  insertForeignElement(token, ns);
  if (token.selfClosing()) {
    // A self-closing SVG script acts as its end tag: popped either way, as
    // there is no script to run.
    open_.pop();
  }
  return done();
}

Step TreeBuilder::foreignEndTag(Token& token) {
  // </br> and </p> break out like the start tags above.
  if (token.tag == Tag::Br || token.tag == Tag::P) {
    popUntilHtmlOrIntegrationPoint();
    return useRules(mode_);
  }
  // An SVG script end tag pops the script.
  if (token.tag == Tag::Script && open_.current()->ns_ == Namespace::SVG &&
      open_.current()->name() == "script") {
    open_.pop();
    return done();
  }
  // Any other end tag: walking up from the current node through the foreign
  // elements at the bottom of the stack, the nearest one whose lower-cased
  // name is the token's is popped to; reaching an HTML element hands the token
  // to the current insertion mode. The per-name list and the nearest HTML
  // element on each entry replace the walk.
  OpenElements::Entry* current = open_.currentEntry();
  OpenElements::Entry* match = open_.nearestForeign(token.nameId);
  OpenElements::Entry* html = open_.nearest(BoundaryKind::HtmlElement);
  if (match != nullptr && (html == nullptr || match->key > html->key) &&
      match != open_.firstEntry()) {
    popUntilEntry(match);
    return done();
  }
  if (html == nullptr || html == current) return done();
  return useRules(mode_);
}

}  // namespace reporow::html
