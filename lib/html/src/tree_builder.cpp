// The tree construction dispatcher (13.2.6), the token sink, and the parse
// state algorithms of 13.2.4 that every mode shares.
#include "tree_builder.h"

#include <cstring>
#include <utility>

#include "tokenizer_char_class.h"

namespace reporow::html {

bool isAsciiWhitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::size_t whitespacePrefix(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && isAsciiWhitespace(text[n])) ++n;
  return n;
}

std::size_t nonWhitespacePrefix(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && !isAsciiWhitespace(text[n])) ++n;
  return n;
}

bool TreeBuilder::takeLeadingWhitespace(Token& token) {
  std::size_t spaces = whitespacePrefix(token.text);
  if (spaces == 0) return false;
  token.text = token.text.substr(0, spaces);
  return true;
}

bool TreeBuilder::insertLeadingWhitespace(Token& token) {
  if (!takeLeadingWhitespace(token)) return false;
  insertCharacters(token.text);
  return true;
}

void TreeBuilder::ignoreUpToWhitespace(Token& token) {
  token.text = token.text.substr(0, nonWhitespacePrefix(token.text));
}

bool TreeBuilder::takeLeadingNulls(Token& token) {
  const char* begin = token.text.data();
  const auto n =
      static_cast<std::size_t>(charclass::skipNulls(begin, begin + token.text.size()) - begin);
  if (n != 0) {
    token.text = token.text.substr(0, n);
    return true;
  }
  const void* nul = std::memchr(token.text.data(), '\0', token.text.size());
  if (nul != nullptr)
    token.text = token.text.substr(0, static_cast<const char*>(nul) - token.text.data());
  return false;
}

std::string_view Token::attribute(std::string_view attributeName, bool& found) const {
  found = false;
  if (const auto* list = attributes()) {
    for (const auto& a : *list) {
      if (a.name == attributeName) {
        found = true;
        return a.value;
      }
    }
  }
  return {};
}

TreeBuilder::TreeBuilder(ParserOptions options)
    : options_(std::move(options)),
      document_(DomBuilder::newDocument()),
      arena_(DomBuilder::arena(document_)) {
  formatting_.setOpenElements(open_);
  keepsTextInMadeElements_ = options_.keepTextOnlyIn.empty();
  for (const std::string& name : options_.keepTextOnlyIn) {
    std::string lowered = name;
    for (char& c : lowered) c = charclass::toLower(c);
    keptNameIds_.push_back(internName(lowered));
    const Tag tag = lookupTag(lowered);
    if (tag == Tag::Html || tag == Tag::Head || tag == Tag::Body || tag == Tag::Tbody ||
        tag == Tag::Colgroup || tag == Tag::Tr || tag == Tag::P ||
        (categoriesOf(Namespace::HTML, tag) & category::kFormatting) != 0) {
      keepsTextInMadeElements_ = true;
    }
  }
}

// ---- the token sink ----

void TreeBuilder::characters(std::string_view text) {
  if (stopped_) return;
  if (skipNextNewline_) {
    if (text.empty()) return;
    skipNextNewline_ = false;
    if (text.front() == '\n') text.remove_prefix(1);
  }
  while (!text.empty()) {
    Token token;
    token.type = TokenType::Characters;
    token.text = text;
    dispatch(token);
    // A mode may have narrowed the run to the part it handled (never to
    // nothing; the guard keeps the loop finite regardless).
    text.remove_prefix(token.text.empty() ? 1 : token.text.size());
  }
}

void TreeBuilder::tag(TagToken& tagToken) {
  if (stopped_) return;
  skipNextNewline_ = false;
  Token token;
  token.type = tagToken.isEndTag ? TokenType::EndTag : TokenType::StartTag;
  token.name = tagToken.name;
  token.tag = lookupTag(tagToken.name);
  if (token.tag != Tag::Unknown) {
    token.nameId = id(token.tag);
  } else {
    token.nameId = tagToken.isEndTag ? findName(tagToken.name) : internName(tagToken.name);
  }
  token.tagToken = &tagToken;
  dispatch(token);
}

void TreeBuilder::comment(std::string_view data) {
  if (stopped_) return;
  skipNextNewline_ = false;
  Token token;
  token.type = TokenType::Comment;
  token.text = data;
  dispatch(token);
}

void TreeBuilder::doctype(DoctypeToken& doctype) {
  if (stopped_) return;
  skipNextNewline_ = false;
  Token token;
  token.type = TokenType::Doctype;
  token.doctype = &doctype;
  dispatch(token);
}

void TreeBuilder::endOfFile() {
  if (stopped_) return;
  skipNextNewline_ = false;
  Token token;
  token.type = TokenType::EndOfFile;
  dispatch(token);
  if (!stopped_) stopParsing();
}

bool TreeBuilder::cdataAllowed() {
  return !open_.empty() && adjustedCurrentNode()->ns_ != Namespace::HTML;
}

// Asked while the token is read, so the state is the one it will be handled
// in. Anything the rules compare stays exact: a digest form equals exactly the
// digest forms of equal texts, and like kDroppedPart no text of the input.
LongPart TreeBuilder::longPart(TokenPart part, std::string_view tagName) {
  if (!options_.leanTokens) return LongPart::Whole;
  switch (part) {
    case TokenPart::StartTagName:
      // The title search reads an element's name when it is a title's first
      // child.
      return mayLandInKeptElement() ? LongPart::Whole : LongPart::Digest;
    case TokenPart::EndTagName:
      return LongPart::Digest;
    case TokenPart::AttributeName:
      return options_.keepAttributes ? LongPart::Whole : LongPart::Digest;
    case TokenPart::AttributeValue:
      if (options_.keepAttributes) return LongPart::Whole;
      // Only formatting elements keep attributes, which the Noah's Ark clause
      // compares. The rules read no other value but an input's type and an
      // annotation-xml's encoding, and compare them with short texts.
      return (categoriesOf(Namespace::HTML, lookupTag(tagName)) & category::kFormatting) != 0
                 ? LongPart::Digest
                 : LongPart::Nothing;
    case TokenPart::Comment:
      return keepsCommentData() ? LongPart::Whole : LongPart::Nothing;
    case TokenPart::DoctypeName:
    case TokenPart::DoctypeIdentifier:
      // Quirks mode compares the name with "html", and the identifiers whole
      // or by their start with texts of at most 79 bytes: a prefix of
      // kLongPart bytes decides each the same way.
      return LongPart::Prefix;
  }
  return LongPart::Whole;
}

// A comment token goes to the current node, to the html element ("after
// body") or to the document node (the modes before html and after after
// body); in "in table text" the pending text is flushed first, and when that
// reconstructs formatting elements the last one recreated is the current node
// then.
bool TreeBuilder::keepsCommentData() const {
  if (options_.keepTextOnlyIn.empty()) return true;
  if (open_.empty()) return false;  // the document node keeps no text
  if (keepTextIn(open_.current()) || keepTextIn(open_.first())) return true;
  const FormattingList::Entry* last = formatting_.last();
  return mode_ == Mode::InTableText && last != nullptr && last->node != nullptr &&
         keepTextIn(last->node);
}

// An element is inserted into an open element, into an element the same token
// makes first (html, head, body, tbody, colgroup, tr, or a formatting element
// recreated), or, by foster parenting, into the parent of the last open table.
// Later it moves only into a formatting element the adoption agency makes (it
// moves the furthest block's children there), and an element that is moved
// (a furthest block, a formatting element) has a name the rules know, which
// is short. So an element that ends up a child of a kept element was made
// while that element was open or the last table's parent, or it is made in a
// kept element of the kinds above.
bool TreeBuilder::mayLandInKeptElement() const {
  if (keepsTextInMadeElements_) return true;
  for (std::uint32_t nameId : keptNameIds_) {
    if (open_.nearestHtml(nameId) != nullptr || open_.nearestForeign(nameId) != nullptr) {
      return true;
    }
  }
  const OpenElements::Entry* table = open_.nearestHtml(id(Tag::Table));
  const MutableNode* parent = table != nullptr ? table->node->parentNode() : nullptr;
  return parent != nullptr && keepTextIn(parent);
}

// ---- the dispatcher ----

bool TreeBuilder::useForeignRules(const Token& token) const {
  if (open_.empty()) return false;
  const MutableNode* node = adjustedCurrentNode();
  if (node->ns_ == Namespace::HTML) return false;
  bool start = token.type == TokenType::StartTag;
  bool chars = token.type == TokenType::Characters;
  if (isMathmlTextIntegrationPoint(node)) {
    if (start && token.tag != Tag::Mglyph && token.tag != Tag::Malignmark) return false;
    if (chars) return false;
  }
  if (node->ns_ == Namespace::MathML && node->tag_ == id(Tag::AnnotationXml) && start &&
      token.tag == Tag::Svg) {
    return false;
  }
  if (isHtmlIntegrationPoint(node, adjustedCurrentEntry()) && (start || chars)) return false;
  return token.type != TokenType::EndOfFile;
}

void TreeBuilder::dispatch(Token& token) {
  Step step = useForeignRules(token) ? foreignContent(token) : runMode(mode_, token);
  for (;;) {
    switch (step.kind) {
      case Step::Done:
        fosterParenting_ = false;
        return;
      case Step::Reprocess:
        fosterParenting_ = false;
        if (stopped_) return;
        step = useForeignRules(token) ? foreignContent(token) : runMode(mode_, token);
        break;
      case Step::UseRules:
        step = runMode(step.rules, token);
        break;
    }
  }
}

Step TreeBuilder::runMode(Mode mode, Token& token) {
  switch (mode) {
    case Mode::Initial:
      return initial(token);
    case Mode::BeforeHtml:
      return beforeHtml(token);
    case Mode::BeforeHead:
      return beforeHead(token);
    case Mode::InHead:
      return inHead(token);
    case Mode::InHeadNoscript:
      return inHeadNoscript(token);
    case Mode::AfterHead:
      return afterHead(token);
    case Mode::InBody:
      return inBody(token);
    case Mode::Text:
      return text(token);
    case Mode::InTable:
      return inTable(token);
    case Mode::InTableText:
      return inTableText(token);
    case Mode::InCaption:
      return inCaption(token);
    case Mode::InColumnGroup:
      return inColumnGroup(token);
    case Mode::InTableBody:
      return inTableBody(token);
    case Mode::InRow:
      return inRow(token);
    case Mode::InCell:
      return inCell(token);
    case Mode::InSelect:
      return inSelect(token);
    case Mode::InSelectInTable:
      return inSelectInTable(token);
    case Mode::InTemplate:
      return inTemplate(token);
    case Mode::AfterBody:
      return afterBody(token);
    case Mode::InFrameset:
      return inFrameset(token);
    case Mode::AfterFrameset:
      return afterFrameset(token);
    case Mode::AfterAfterBody:
      return afterAfterBody(token);
    case Mode::AfterAfterFrameset:
      return afterAfterFrameset(token);
  }
  return done();
}

// ---- parse state ----

MutableNode* TreeBuilder::adjustedCurrentNode() const {
  if (context_ != nullptr && open_.size() == 1) return context_;
  return open_.current();
}

const OpenElements::Entry* TreeBuilder::adjustedCurrentEntry() const {
  if (context_ != nullptr && open_.size() == 1) return nullptr;
  return open_.currentEntry();
}

bool TreeBuilder::isMathmlTextIntegrationPoint(const MutableNode* node) {
  if (node->ns_ != Namespace::MathML) return false;
  auto tag = static_cast<Tag>(node->tag_);
  return tag == Tag::Mi || tag == Tag::Mo || tag == Tag::Mn || tag == Tag::Ms || tag == Tag::Mtext;
}

bool TreeBuilder::isHtmlIntegrationPoint(const MutableNode* node,
                                         const OpenElements::Entry* entry) {
  auto tag = static_cast<Tag>(node->tag_);
  if (node->ns_ == Namespace::MathML) {
    return tag == Tag::AnnotationXml && entry != nullptr &&
           (entry->categories & category::kHtmlIntegrationPoint);
  }
  if (node->ns_ == Namespace::SVG) {
    return tag == Tag::ForeignObject || tag == Tag::Desc || tag == Tag::Title;
  }
  return false;
}

bool TreeBuilder::currentIs(Tag tag) const { return isHtml(open_.current(), tag); }

bool TreeBuilder::currentIsHtmlNamed(std::uint32_t nameId) const {
  const auto* current = open_.currentEntry();
  return current != nullptr && (current->categories & category::kHtmlElement) &&
         current->nameId == nameId;
}

bool TreeBuilder::hasInScope(Tag tag, BoundaryKind kind) const {
  return open_.hasInScope(id(tag), kind);
}

void TreeBuilder::popUntilHtml(std::uint32_t nameId) {
  while (!open_.empty()) {
    bool match = currentIsHtmlNamed(nameId);
    open_.pop();
    if (match) return;
  }
}

void TreeBuilder::popUntilEntry(OpenElements::Entry* entry) {
  while (!open_.empty()) {
    bool match = open_.currentEntry() == entry;
    open_.pop();
    if (match) return;
  }
}

// 13.2.6.3 Closing elements that have implied end tags.
void TreeBuilder::generateImpliedEndTags(std::uint32_t exceptNameId) {
  while (!open_.empty() && (open_.currentEntry()->categories & category::kImpliedEnd) &&
         open_.currentEntry()->nameId != exceptNameId) {
    open_.pop();
  }
}

void TreeBuilder::generateImpliedEndTagsThoroughly() {
  while (!open_.empty() && (open_.currentEntry()->categories & category::kImpliedEndThorough))
    open_.pop();
}

// 13.2.4.1 Reset the insertion mode appropriately. The nearest element that
// the algorithm names is kept on each stack entry, so this does not walk.
void TreeBuilder::popUntilAndResetMode(Tag tag) {
  popUntilHtml(id(tag));
  resetInsertionMode();
}

void TreeBuilder::resetInsertionMode() {
  OpenElements::Entry* entry = open_.nearest(BoundaryKind::ResetMode);
  bool last = entry == nullptr || entry == open_.firstEntry();
  const MutableNode* node = entry != nullptr ? entry->node : open_.first();
  if (last && context_ != nullptr) node = context_;
  if (node == nullptr) {
    mode_ = Mode::InBody;
    return;
  }
  if (node->ns_ != Namespace::HTML) {
    mode_ = Mode::InBody;
    return;
  }
  switch (static_cast<Tag>(node->tag_)) {
    case Tag::Select: {
      if (!last) {
        // The nearest table, template or html element above the select.
        OpenElements::Entry* boundary =
            open_.nearestAtOrAbove(open_.above(entry), BoundaryKind::Table);
        if (boundary != nullptr && boundary != open_.firstEntry() &&
            isHtml(boundary->node, Tag::Table)) {
          mode_ = Mode::InSelectInTable;
          return;
        }
      }
      mode_ = Mode::InSelect;
      return;
    }
    case Tag::Td:
    case Tag::Th:
      if (!last) {
        mode_ = Mode::InCell;
        return;
      }
      break;
    case Tag::Tr:
      mode_ = Mode::InRow;
      return;
    case Tag::Tbody:
    case Tag::Thead:
    case Tag::Tfoot:
      mode_ = Mode::InTableBody;
      return;
    case Tag::Caption:
      mode_ = Mode::InCaption;
      return;
    case Tag::Colgroup:
      mode_ = Mode::InColumnGroup;
      return;
    case Tag::Table:
      mode_ = Mode::InTable;
      return;
    case Tag::Template:
      mode_ = templateModes_.empty() ? Mode::InBody : templateModes_.back();
      return;
    case Tag::Head:
      if (!last) {
        mode_ = Mode::InHead;
        return;
      }
      break;
    case Tag::Body:
      mode_ = Mode::InBody;
      return;
    case Tag::Frameset:
      mode_ = Mode::InFrameset;
      return;
    case Tag::Html:
      mode_ = head_ == nullptr ? Mode::BeforeHead : Mode::AfterHead;
      return;
    default:
      break;
  }
  mode_ = Mode::InBody;
}

// 13.2.4.3 Reconstruct the active formatting elements.
void TreeBuilder::reconstructFormatting() {
  FormattingList::Entry* entry = formatting_.last();
  if (entry == nullptr || entry->node == nullptr || entry->open != 0) return;
  // Rewind to the first entry after the last marker or open element.
  for (FormattingList::Entry* previous = formatting_.previous(entry);
       previous != nullptr && previous->node != nullptr && previous->open == 0;
       previous = formatting_.previous(entry)) {
    entry = previous;
  }
  for (;;) {
    MutableNode* element = recreateElement(entry->node);
    insertAt(appropriatePlace(), element);
    pushOpen(element, id(entry->tag));
    formatting_.replaceNode(entry, element, open_.currentEntry());
    if (entry == formatting_.last()) return;
    entry = formatting_.next(entry);
  }
}

// 13.2.7 The end: pop everything off the stack.
void TreeBuilder::stopParsing() {
  stopped_ = true;
  while (!open_.empty()) open_.pop();
}

// The first title element T that tree construction created has just been
// closed. When T is a child of the head element, the title search (the first
// title element in document order, and the data of its first child) has its
// answer, and no later token can change it:
// - T is an HTML title: an SVG or MathML one is never a child of the head. Its
//   children are the text nodes of its RCDATA, and nothing is ever inserted
//   into it again. Insertions go into open elements (T never is again: only
//   new elements are pushed, and "after head" pushes back only the head),
//   into elements the same token makes, or before the last open table in
//   that table's parent (T holds only text, so no table). No text is appended
//   to its last child either: that is done only at an insertion's place.
// - No later node comes before T in document order. Right now only the html
//   element and the head are open (checked below), no template is open and
//   the list of formatting elements is empty; so every element that is open,
//   a table, a formatting element or a furthest block from now on is the
//   html element, the head, or made after T. A node is appended to one of
//   them (after T: the head holds T, the html element holds the head first),
//   inserted right before a table made after T (so after T as well), or
//   appended to the document node (after the html element). The adoption
//   agency moves only elements made after T, into such places. Nothing is
//   inserted into the head before T, nor into the html element before the
//   head, nor into any subtree that comes before T: its elements are closed.
// - So T stays the first title in document order: any title before it would
//   have been made before it, and T is the first.
// The search would then find T whatever follows; this is the tree it reads
// (also when T is empty: the search takes an empty title as found). Had T
// been made anywhere else, the page is parsed to its end.
void TreeBuilder::stopIfTitleSettled() {
  const bool onlyHtmlAndHead = open_.size() == 1 || (open_.size() == 2 && open_.current() == head_);
  if (context_ != nullptr || head_ == nullptr || firstTitle_->parent_ != head_ ||
      !onlyHtmlAndHead || !templateModes_.empty() || !formatting_.empty()) {
    return;
  }
  stopParsing();
  stoppedAtTitle_ = true;
  if (tokenizer_ != nullptr) tokenizer_->stop();
}

// ---- fragments (13.4) ----

TokenizerState TreeBuilder::startFragment(Namespace contextNs, std::string_view contextName) {
  // HTML names are ASCII lower case; a foreign context keeps its case
  // ("foreignObject") and is looked up by its lower-cased form.
  std::string folded(contextName);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view localName =
      contextNs == Namespace::HTML ? std::string_view(folded) : contextName;
  Tag tag = lookupTag(folded);
  context_ = DomBuilder::newElement(arena_, contextNs, static_cast<std::uint16_t>(tag),
                                    arena_.copy(localName), nullptr, 0);
  MutableNode* root =
      DomBuilder::newElement(arena_, Namespace::HTML, static_cast<std::uint16_t>(Tag::Html),
                             tagName(Tag::Html), nullptr, 0);
  DomBuilder::insert(*DomBuilder::root(document_), *root, nullptr);
  pushOpen(root, id(Tag::Html));
  if (isHtml(context_, Tag::Template)) templateModes_.push_back(Mode::InTemplate);
  resetInsertionMode();
  if (isHtml(context_, Tag::Form)) form_ = context_;

  if (contextNs != Namespace::HTML) return TokenizerState::Data;
  switch (tag) {
    case Tag::Title:
    case Tag::Textarea:
      return TokenizerState::RCDATA;
    case Tag::Style:
    case Tag::Xmp:
    case Tag::Iframe:
    case Tag::Noembed:
    case Tag::Noframes:
      return TokenizerState::RAWTEXT;
    case Tag::Script:
      return TokenizerState::ScriptData;
    case Tag::Noscript:
      return options_.scripting ? TokenizerState::RAWTEXT : TokenizerState::Data;
    case Tag::Plaintext:
      return TokenizerState::PLAINTEXT;
    default:
      return TokenizerState::Data;
  }
}

Document TreeBuilder::takeDocument() {
  if (taken_) return DomBuilder::newDocument();  // asked again: an empty document
  taken_ = true;
  if (!stopped_) stopParsing();
  MutableNode* root = DomBuilder::root(document_);
  if (context_ != nullptr && root->firstChildNode() != nullptr) {
    MutableNode* html = root->firstChildNode();
    DomBuilder::detach(*html);
    DomBuilder::moveChildren(*html, *root);
  }
  DomBuilder::setQuirksMode(document_, quirks_);
  return std::move(document_);
}

}  // namespace reporow::html
