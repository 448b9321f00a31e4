// 13.2.6.4.18 The "in template" insertion mode and the stack of template
// insertion modes.
#include "tree_builder.h"

namespace reporow::html {

// Chooses the mode for a template's contents from the start tag met, then handles that tag again
// there: tr leads to "in table body", td to "in row".
Step TreeBuilder::inTemplate(Token& token) {
  auto switchTemplateMode = [this](Mode mode) {
    // Replaces the top entry instead of adding one, so templateModes_ keeps one entry per template
    // and popTemplate() removes the right one.
    if (!templateModes_.empty()) templateModes_.pop_back();
    templateModes_.push_back(mode);
    return reprocessIn(mode);
  };
  switch (token.type) {
    case TokenType::Characters:
    case TokenType::Comment:
    case TokenType::Doctype:
      return useRules(Mode::InBody);
    case TokenType::StartTag:
      if (isInHeadStartTag(token.tag)) return useRules(Mode::InHead);
      switch (token.tag) {
        case Tag::Caption:
        case Tag::Colgroup:
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
          return switchTemplateMode(Mode::InTable);
        case Tag::Col:
          return switchTemplateMode(Mode::InColumnGroup);
        case Tag::Tr:
          return switchTemplateMode(Mode::InTableBody);
        case Tag::Td:
        case Tag::Th:
          return switchTemplateMode(Mode::InRow);
        default:
          return switchTemplateMode(Mode::InBody);
      }
    case TokenType::EndTag:
      if (token.tag == Tag::Template) return useRules(Mode::InHead);
      return done();
    case TokenType::EndOfFile:
      if (!templateOnStack()) {
        stopParsing();
        return done();
      }
      // End of file closes one template per pass. The token is then reprocessed, and parsing stops
      // here once no template is left on the stack.
      popTemplate();
      return reprocess();
  }
  return done();
}

}  // namespace reporow::html
