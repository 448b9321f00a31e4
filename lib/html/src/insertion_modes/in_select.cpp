// 13.2.6.4.16-17: the "in select" and "in select in table" insertion modes
// (the rules from before customizable select elements).
#include "tree_builder.h"

namespace reporow::html {

namespace {

// "Has a select element in select scope": every element but option and
// optgroup is a boundary, so only the options and optgroups at the bottom of
// the stack are passed over.
bool selectInSelectScope(const OpenElements& open) {
  for (const OpenElements::Entry* e = open.currentEntry(); e != nullptr; e = open.above(e)) {
    const MutableNode* node = e->node;
    bool html = node->ns() == Namespace::HTML;
    std::string_view name = node->name();
    if (html && name == "select") return true;
    if (!(html && (name == "option" || name == "optgroup"))) return false;
  }
  return false;
}

}  // namespace

// Pops the select and resets the mode (false, doing nothing, when no select
// is in select scope).
bool TreeBuilder::closeSelect() {
  if (!selectInSelectScope(open_)) return false;
  popUntilAndResetMode(Tag::Select);
  return true;
}

// 13.2.6.4.16 The "in select" insertion mode.
Step TreeBuilder::inSelect(Token& token) {
  switch (token.type) {
    case TokenType::Characters:
      if (takeLeadingNulls(token)) return done();  // U+0000 NULL: ignored
      insertCharacters(token.text);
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
        case Tag::Option:
          if (currentIs(Tag::Option)) open_.pop();
          insertHtmlElement(token);
          return done();
        case Tag::Optgroup:
          if (currentIs(Tag::Option)) open_.pop();
          if (currentIs(Tag::Optgroup)) open_.pop();
          insertHtmlElement(token);
          return done();
        case Tag::Hr:
          if (currentIs(Tag::Option)) open_.pop();
          if (currentIs(Tag::Optgroup)) open_.pop();
          insertHtmlElement(token);
          open_.pop();
          return done();
        case Tag::Select:
          closeSelect();
          return done();
        case Tag::Input:
        case Tag::Keygen:
        case Tag::Textarea:
          return closeSelect() ? reprocess() : done();
        case Tag::Script:
        case Tag::Template:
          return useRules(Mode::InHead);
        default:
          return done();
      }
    case TokenType::EndTag:
      switch (token.tag) {
        case Tag::Optgroup: {
          const OpenElements::Entry* above = open_.above(open_.currentEntry());
          if (currentIs(Tag::Option) && above != nullptr && isHtml(above->node, Tag::Optgroup)) {
            open_.pop();
          }
          if (currentIs(Tag::Optgroup)) open_.pop();
          return done();
        }
        case Tag::Option:
          if (currentIs(Tag::Option)) open_.pop();
          return done();
        case Tag::Select:
          closeSelect();
          return done();
        case Tag::Template:
          return useRules(Mode::InHead);
        default:
          return done();
      }
    case TokenType::EndOfFile:
      return useRules(Mode::InBody);
  }
  return done();
}

// 13.2.6.4.17 The "in select in table" insertion mode.
Step TreeBuilder::inSelectInTable(Token& token) {
  bool tableTag = false;
  switch (token.tag) {
    case Tag::Caption:
    case Tag::Table:
    case Tag::Tbody:
    case Tag::Tfoot:
    case Tag::Thead:
    case Tag::Tr:
    case Tag::Td:
    case Tag::Th:
      tableTag = true;
      break;
    default:
      break;
  }
  if (tableTag && token.type == TokenType::StartTag) {
    popUntilAndResetMode(Tag::Select);
    return reprocess();
  }
  if (tableTag && token.type == TokenType::EndTag) {
    if (!hasInScope(token.tag, BoundaryKind::Table)) return done();
    popUntilAndResetMode(Tag::Select);
    return reprocess();
  }
  return useRules(Mode::InSelect);
}

}  // namespace reporow::html
