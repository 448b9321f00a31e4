// 13.2.6.4.7 The "in body" insertion mode (the adoption agency algorithm is in
// adoption_agency.cpp).
#include <algorithm>
#include <cstring>

#include "tree_builder.h"

namespace reporow::html {

namespace {

// Looks at the tag alone, so callers test for the HTML namespace themselves.
bool isHeading(Tag tag) {
  return tag == Tag::H1 || tag == Tag::H2 || tag == Tag::H3 || tag == Tag::H4 || tag == Tag::H5 ||
         tag == Tag::H6;
}

// Only `a` is lower-cased, so `b` must already be in lower case: "HIDDEN" matches "hidden", but
// nothing matches a `b` of "Hidden". Bytes outside A to Z are compared as they are.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

// The character rules of "in body" (also used by foster parenting from "in
// table text"): NULs are dropped by the caller.
void TreeBuilder::insertBodyCharacters(std::string_view text) {
  // Must come before the insertion, so that the text lands inside the formatting elements that are
  // reopened.
  reconstructFormatting();
  insertCharacters(text);
  // One character that is not white space rules out a later frameset: for " a" the prefix is 1 and
  // the size 2. The flag is tested first to save the scan once it is false.
  if (framesetOk_ && whitespacePrefix(text) != text.size()) framesetOk_ = false;
}

// Callers here first make sure that a p is in button scope, by a test or, for a p end tag, by
// inserting one, so the popping has a p to stop at. The implied end tags leave out p itself, which
// the second call pops.
void TreeBuilder::closePElement() {
  generateImpliedEndTags(id(Tag::P));
  popUntilHtml(id(Tag::P));
}

// "Any other end tag": the nearest open HTML element of the token's name
// closes, unless a special element stands below it (nearer the current node).
void TreeBuilder::anyOtherEndTagInBody(const Token& token) {
  // A span end tag with an em still open inside the span pops both, while with a div open inside
  // it the tag is ignored, because div is special. The token's own name is exempt from the implied
  // end tags, so `entry` is still on the stack when popUntilEntry looks for it.
  OpenElements::Entry* entry = open_.nearestHtml(token.nameId);
  if (entry == nullptr || !open_.inScope(entry, BoundaryKind::Special)) return;
  generateImpliedEndTags(token.nameId);
  popUntilEntry(entry);
}

// Adds the token's attributes that `element` (the html or the body element)
// lacks. The names it has are kept in a set and its attribute array grows by
// doubling, so repeated html and body start tags cost their own size only.
void TreeBuilder::mergeAttributes(MutableNode& element, const Token& token) {
  const auto* list = token.attributes();
  if (list == nullptr || list->empty() || !options_.keepAttributes) return;
  AttributeMerge* merge = nullptr;
  // merges_ holds one record per element across calls, found by the element's address, so the set
  // of names is built on the first merge and reused after that.
  for (AttributeMerge& m : merges_) {
    if (m.element == &element) merge = &m;
  }
  if (merge == nullptr) {
    // The capacity starts equal to the present count, so the first added attribute forces a new
    // array rather than a write past the end of the existing one.
    merges_.push_back({&element, {}, element.attributeCount_});
    merge = &merges_.back();
    const detail::StoredAttribute* current = DomBuilder::attributes(element);
    for (std::size_t i = 0; i < element.attributeCount_; ++i) {
      merge->names.emplace(current[i].name, current[i].nameSize);
    }
  }
  for (const auto& a : *list) {
    if (merge->names.count(a.name) != 0) continue;
    // Count and array are read again for each attribute, since the previous turn changed the count
    // and may have replaced the array.
    std::size_t count = element.attributeCount_;
    auto* attributes = const_cast<detail::StoredAttribute*>(DomBuilder::attributes(element));
    if (count == merge->capacity) {
      // An element with 3 attributes gets room for 6 on its first addition; one with none gets
      // room for 4, then 8 when the fifth arrives.
      merge->capacity = std::max<std::size_t>(4, 2 * count);
      auto* grown = static_cast<detail::StoredAttribute*>(arena_.allocate(
          sizeof(detail::StoredAttribute) * merge->capacity, alignof(detail::StoredAttribute)));
      // Skipped for an element without attributes, whose array may be null; memcpy requires valid
      // pointers even for zero bytes.
      if (count != 0) std::memcpy(grown, attributes, sizeof(detail::StoredAttribute) * count);
      attributes = grown;
    }
    // Name and value are copied into the arena so that the element does not depend on the token's
    // own storage.
    std::string_view name = arena_.copy(a.name);
    std::string_view value = arena_.copy(a.value);
    attributes[count] = {name.data(), value.data(), name.size(), value.size(), Namespace::None};
    DomBuilder::setAttributes(element, attributes, count + 1);
    // Recording the name makes the first value win when a later token brings the same attribute
    // again.
    merge->names.insert(name);
  }
}

Step TreeBuilder::inBody(Token& token) {
  switch (token.type) {
    case TokenType::Characters:
      if (takeLeadingNulls(token)) return done();  // U+0000 NULL: ignored
      insertBodyCharacters(token.text);
      return done();
    case TokenType::Comment:
      insertComment(token.text);
      return done();
    case TokenType::Doctype:
      return done();
    case TokenType::EndOfFile:
      // Inside a template the end of input goes to the template rules first, which have open
      // templates to deal with before parsing can stop.
      if (!templateModes_.empty()) return useRules(Mode::InTemplate);
      stopParsing();
      return done();
    case TokenType::StartTag:
      return inBodyStartTag(token);
    case TokenType::EndTag:
      return inBodyEndTag(token);
  }
  return done();
}

// A case that returns has dealt with the token; one that breaks reaches the end, where the tag is
// inserted as an ordinary element. These rules also run on behalf of other modes, so mode_ need
// not be InBody here.
Step TreeBuilder::inBodyStartTag(Token& token) {
  using namespace category;
  if (isInHeadStartTag(token.tag)) return useRules(Mode::InHead);
  switch (token.tag) {
    case Tag::Html:
      if (!templateOnStack()) mergeAttributes(*open_.first(), token);
      return done();
    case Tag::Body: {
      MutableNode* second = open_.second();
      // No second body is created: the tag only adds missing attributes to the open one, and only
      // when that body is second on the stack and no template is open. It also rules out a later
      // frameset.
      if (open_.size() == 1 || !isHtml(second, Tag::Body) || templateOnStack()) return done();
      framesetOk_ = false;
      mergeAttributes(*second, token);
      return done();
    }
    case Tag::Frameset: {
      MutableNode* second = open_.second();
      if (open_.size() == 1 || !isHtml(second, Tag::Body)) return done();
      if (!framesetOk_) return done();
      // The body leaves the tree and the stack is cut back to html before the insertion, so that
      // the frameset becomes a child of html in the body's place.
      DomBuilder::detach(*second);
      while (open_.size() > 1) open_.pop();
      insertHtmlElement(token);
      mode_ = Mode::InFrameset;
      return done();
    }
    case Tag::Address:
    case Tag::Article:
    case Tag::Aside:
    case Tag::Blockquote:
    case Tag::Center:
    case Tag::Details:
    case Tag::Dialog:
    case Tag::Dir:
    case Tag::Div:
    case Tag::Dl:
    case Tag::Fieldset:
    case Tag::Figcaption:
    case Tag::Figure:
    case Tag::Footer:
    case Tag::Header:
    case Tag::Hgroup:
    case Tag::Main:
    case Tag::Menu:
    case Tag::Nav:
    case Tag::Ol:
    case Tag::P:
    case Tag::Search:
    case Tag::Section:
    case Tag::Summary:
    case Tag::Ul:
      // A div start tag inside a p closes the p first. Button scope ends the search at a button,
      // so a p outside an open button is left alone.
      if (hasInScope(Tag::P, BoundaryKind::Button)) closePElement();
      insertHtmlElement(token);
      return done();
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6:
      if (hasInScope(Tag::P, BoundaryKind::Button)) closePElement();
      // Only the current node is looked at: an h2 directly inside an h1 closes the h1, but with a
      // b open in between the h2 is nested.
      if (open_.current()->ns_ == Namespace::HTML &&
          isHeading(static_cast<Tag>(open_.current()->tag_))) {
        open_.pop();
      }
      insertHtmlElement(token);
      return done();
    case Tag::Pre:
    case Tag::Listing:
      if (hasInScope(Tag::P, BoundaryKind::Button)) closePElement();
      insertHtmlElement(token);
      // The line break right after the start tag is not content, so it is to be skipped when the
      // next text arrives.
      skipNextNewline_ = true;
      framesetOk_ = false;
      return done();
    case Tag::Form:
      // Forms do not nest: while form_ is set another form start tag is ignored. Inside a template
      // the tag is accepted, but form_ is left untouched.
      if (form_ != nullptr && !templateOnStack()) return done();
      if (hasInScope(Tag::P, BoundaryKind::Button)) closePElement();
      {
        MutableNode* form = insertHtmlElement(token);
        if (!templateOnStack()) form_ = form;
      }
      return done();
    case Tag::Li: {
      framesetOk_ = false;
      // One lookup stands in for the standard's walk up the stack. A li following an open li finds
      // that li and closes it; a li in a nested ul finds the ul first, so the outer li stays open.
      OpenElements::Entry* stop = open_.nearest(BoundaryKind::LiStop);
      if (stop != nullptr && isHtml(stop->node, Tag::Li)) {
        generateImpliedEndTags(id(Tag::Li));
        popUntilHtml(id(Tag::Li));
      }
      if (hasInScope(Tag::P, BoundaryKind::Button)) closePElement();
      insertHtmlElement(token);
      return done();
    }
    case Tag::Dd:
    case Tag::Dt: {
      framesetOk_ = false;
      OpenElements::Entry* stop = open_.nearest(BoundaryKind::LiStop);
      if (stop != nullptr && (isHtml(stop->node, Tag::Dd) || isHtml(stop->node, Tag::Dt))) {
        // The name comes from the open element, not the token: a dt start tag after an open dd has
        // to close the dd.
        std::uint32_t name = stop->nameId;
        generateImpliedEndTags(name);
        popUntilHtml(name);
      }
      if (hasInScope(Tag::P, BoundaryKind::Button)) closePElement();
      insertHtmlElement(token);
      return done();
    }
    case Tag::Plaintext:
      if (hasInScope(Tag::P, BoundaryKind::Button)) closePElement();
      insertHtmlElement(token);
      // Everything after this tag is text up to the end of input, as the PLAINTEXT state has no
      // way out.
      if (tokenizer_ != nullptr) tokenizer_->switchTo(TokenizerState::PLAINTEXT);
      return done();
    case Tag::Button:
      if (hasInScope(Tag::Button, BoundaryKind::Scope)) {
        generateImpliedEndTags();
        popUntilHtml(id(Tag::Button));
      }
      reconstructFormatting();
      insertHtmlElement(token);
      framesetOk_ = false;
      return done();
    case Tag::A: {
      if (FormattingList::Entry* entry = formatting_.lastAfterMarker(Tag::A)) {
        const MutableNode* a = entry->node;
        // The end tag is made from a copy, because the original token is still needed for
        // inserting the new a element below.
        Token end = token;
        end.type = TokenType::EndTag;
        if (!adoptionAgency(end)) anyOtherEndTagInBody(end);
        // What the adoption agency left of that a element goes: the agency adds
        // no entry, so if the element is still in the list it is still the last a.
        // (Out of the list, it is out of the stack too: the agency removes it
        // from both, or from the list when it was no longer open.)
        FormattingList::Entry* left = formatting_.lastAfterMarker(Tag::A);
        if (left != nullptr && left->node == a) {
          // The stack entry is fetched before the list entry is removed, because it is reached
          // through that list entry.
          OpenElements::Entry* open = formatting_.openEntry(left);
          formatting_.remove(left);
          if (open != nullptr) open_.removeOrdinary(open);
        }
      }
      reconstructFormatting();
      insertHtmlElement(token);
      // The push follows the insertion, since it records the stack entry of the element just
      // inserted.
      formatting_.push(open_.currentEntry(), Tag::A);
      return done();
    }
    case Tag::B:
    case Tag::Big:
    case Tag::Code:
    case Tag::Em:
    case Tag::Font:
    case Tag::I:
    case Tag::S:
    case Tag::Small:
    case Tag::Strike:
    case Tag::Strong:
    case Tag::Tt:
    case Tag::U: {
      reconstructFormatting();
      insertHtmlElement(token);
      formatting_.push(open_.currentEntry(), token.tag);
      return done();
    }
    case Tag::Nobr: {
      // Reconstruction comes before the scope test because it can reopen a nobr, which then has to
      // be closed. It runs again after the closing, which may have taken other formatting elements
      // off the stack.
      reconstructFormatting();
      if (hasInScope(Tag::Nobr, BoundaryKind::Scope)) {
        Token end = token;
        end.type = TokenType::EndTag;
        if (!adoptionAgency(end)) anyOtherEndTagInBody(end);
        reconstructFormatting();
      }
      insertHtmlElement(token);
      formatting_.push(open_.currentEntry(), Tag::Nobr);
      return done();
    }
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
      reconstructFormatting();
      insertHtmlElement(token);
      // The marker shields the content: formatting opened outside is not reopened or matched
      // inside. The matching end tag clears the list back to it.
      formatting_.pushMarker();
      framesetOk_ = false;
      return done();
    case Tag::Table:
      // In quirks mode a table may stand inside a p, so the p stays open.
      if (quirks_ != QuirksMode::Quirks && hasInScope(Tag::P, BoundaryKind::Button)) {
        closePElement();
      }
      insertHtmlElement(token);
      framesetOk_ = false;
      mode_ = Mode::InTable;
      return done();
    case Tag::Area:
    case Tag::Br:
    case Tag::Embed:
    case Tag::Img:
    case Tag::Keygen:
    case Tag::Wbr:
      reconstructFormatting();
      insertHtmlElement(token);
      // These elements have no content, so they leave the stack at once and later text goes to
      // their parent.
      open_.pop();
      framesetOk_ = false;
      return done();
    case Tag::Input: {
      reconstructFormatting();
      insertHtmlElement(token);
      open_.pop();
      bool found = false;
      std::string_view type = token.attribute("type", found);
      // A hidden input shows nothing and so still allows a frameset. A missing type, or one other
      // than "hidden" in any letter case, rules it out.
      if (!found || !equalsIgnoringAsciiCase(type, "hidden")) framesetOk_ = false;
      return done();
    }
    case Tag::Param:
    case Tag::Source:
    case Tag::Track:
      insertHtmlElement(token);
      open_.pop();
      return done();
    case Tag::Hr:
      if (hasInScope(Tag::P, BoundaryKind::Button)) closePElement();
      insertHtmlElement(token);
      open_.pop();
      framesetOk_ = false;
      return done();
    case Tag::Image:
      // "Change the token's tag name to img and reprocess it. (Don't ask.)"
      token.tag = Tag::Img;
      // The tag, the id and the name all identify the element, so they change together before the
      // token is handled again.
      token.nameId = id(Tag::Img);
      token.name = tagName(Tag::Img);
      return reprocess();
    case Tag::Textarea:
      insertHtmlElement(token);
      skipNextNewline_ = true;
      if (tokenizer_ != nullptr) tokenizer_->switchTo(TokenizerState::RCDATA);
      // Saved before mode_ is overwritten below, so that the parser can go back to this mode when
      // the text ends.
      originalMode_ = mode_;
      framesetOk_ = false;
      mode_ = Mode::Text;
      return done();
    case Tag::Xmp:
      if (hasInScope(Tag::P, BoundaryKind::Button)) closePElement();
      // Closing the p may pop formatting elements that are still in the list; this reopens them
      // around the xmp.
      reconstructFormatting();
      framesetOk_ = false;
      genericRawText(token, TokenizerState::RAWTEXT);
      return done();
    case Tag::Iframe:
      framesetOk_ = false;
      genericRawText(token, TokenizerState::RAWTEXT);
      return done();
    case Tag::Noembed:
      genericRawText(token, TokenizerState::RAWTEXT);
      return done();
    case Tag::Noscript:
      // With scripting on, the content is kept as raw text; otherwise the element is inserted like
      // an ordinary one and its content is parsed.
      if (options_.scripting) {
        genericRawText(token, TokenizerState::RAWTEXT);
        return done();
      }
      break;
    case Tag::Select:
      reconstructFormatting();
      insertHtmlElement(token);
      framesetOk_ = false;
      // mode_ still names the table mode when that mode has borrowed these rules, which tells a
      // select inside a table from one in plain body content.
      if (mode_ == Mode::InTable || mode_ == Mode::InCaption || mode_ == Mode::InTableBody ||
          mode_ == Mode::InRow || mode_ == Mode::InCell) {
        mode_ = Mode::InSelectInTable;
      } else {
        mode_ = Mode::InSelect;
      }
      return done();
    case Tag::Optgroup:
    case Tag::Option:
      if (currentIs(Tag::Option)) open_.pop();
      reconstructFormatting();
      insertHtmlElement(token);
      return done();
    case Tag::Rb:
    case Tag::Rtc:
      if (hasInScope(Tag::Ruby, BoundaryKind::Scope)) generateImpliedEndTags();
      insertHtmlElement(token);
      return done();
    case Tag::Rp:
    case Tag::Rt:
      // Rtc is exempt here, so an rt or rp can stand inside an open rtc, whereas a new rb or rtc
      // closes it.
      if (hasInScope(Tag::Ruby, BoundaryKind::Scope)) generateImpliedEndTags(id(Tag::Rtc));
      insertHtmlElement(token);
      return done();
    case Tag::Math:
    case Tag::Svg:
      reconstructFormatting();
      insertForeignElement(token, token.tag == Tag::Math ? Namespace::MathML : Namespace::SVG);
      // Foreign elements honour the self-closing slash. Without it the element stays open and
      // takes the content that follows.
      if (token.selfClosing()) open_.pop();
      return done();
    case Tag::Frame:
    case Tag::Head:
      return done();
    default:
      if (isTablePartTag(token.tag)) return done();  // caption, col, ..., tr: ignored too
      break;
  }
  // Any other start tag.
  reconstructFormatting();
  insertHtmlElement(token);
  return done();
}

Step TreeBuilder::inBodyEndTag(Token& token) {
  switch (token.tag) {
    case Tag::Template:
      return useRules(Mode::InHead);
    case Tag::Body:
      if (!hasInScope(Tag::Body, BoundaryKind::Scope)) return done();
      // The body stays on the stack, so that content after its end tag can still be put inside it.
      mode_ = Mode::AfterBody;
      return done();
    case Tag::Html:
      if (!hasInScope(Tag::Body, BoundaryKind::Scope)) return done();
      // Acts as a body end tag first; afterBody then sees the same html end tag and moves on from
      // there.
      return reprocessIn(Mode::AfterBody);
    case Tag::Address:
    case Tag::Article:
    case Tag::Aside:
    case Tag::Blockquote:
    case Tag::Button:
    case Tag::Center:
    case Tag::Details:
    case Tag::Dialog:
    case Tag::Dir:
    case Tag::Div:
    case Tag::Dl:
    case Tag::Fieldset:
    case Tag::Figcaption:
    case Tag::Figure:
    case Tag::Footer:
    case Tag::Header:
    case Tag::Hgroup:
    case Tag::Listing:
    case Tag::Main:
    case Tag::Menu:
    case Tag::Nav:
    case Tag::Ol:
    case Tag::Pre:
    case Tag::Search:
    case Tag::Section:
    case Tag::Summary:
    case Tag::Ul:
      // Without a matching element in scope the tag is ignored. Otherwise the pop takes everything
      // opened inside as well: a div end tag with a span still open closes both.
      if (!hasInScope(token.tag, BoundaryKind::Scope)) return done();
      generateImpliedEndTags();
      popUntilHtml(token.nameId);
      return done();
    case Tag::Form:
      if (!templateOnStack()) {
        MutableNode* node = form_;
        // Cleared before the checks, so even an end tag that is then ignored lets a new form
        // start.
        form_ = nullptr;
        OpenElements::Entry* open = node != nullptr ? open_.find(node, id(Tag::Form)) : nullptr;
        if (open == nullptr || !open_.inScope(open, BoundaryKind::Scope)) return done();
        generateImpliedEndTags();
        // The form alone is taken out of the stack. A div opened inside it and not yet closed
        // stays open and goes on taking content.
        open_.remove(open);
        return done();
      }
      if (!hasInScope(Tag::Form, BoundaryKind::Scope)) return done();
      generateImpliedEndTags();
      popUntilHtml(id(Tag::Form));
      return done();
    case Tag::P:
      // A stray p end tag gives an empty p: one is inserted here and closed by the next line.
      if (!hasInScope(Tag::P, BoundaryKind::Button)) insertHtmlElementNamed(Tag::P);
      closePElement();
      return done();
    case Tag::Li:
      // List-item scope ends at a ul or ol, so a stray li end tag in a nested list does not close
      // the outer item.
      if (!hasInScope(Tag::Li, BoundaryKind::ListItem)) return done();
      generateImpliedEndTags(id(Tag::Li));
      popUntilHtml(id(Tag::Li));
      return done();
    case Tag::Dd:
    case Tag::Dt:
      if (!hasInScope(token.tag, BoundaryKind::Scope)) return done();
      generateImpliedEndTags(token.nameId);
      popUntilHtml(token.nameId);
      return done();
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6: {
      // The nearest open heading of any level decides.
      OpenElements::Entry* nearest = nullptr;
      // A larger key means nearer to the current node: of an h1 with key 3 and an h3 with key 7,
      // the h3 is chosen.
      for (Tag h : {Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6}) {
        OpenElements::Entry* e = open_.nearestHtml(id(h));
        if (e != nullptr && (nearest == nullptr || e->key > nearest->key)) nearest = e;
      }
      if (nearest == nullptr || !open_.inScope(nearest, BoundaryKind::Scope)) return done();
      generateImpliedEndTags();
      // Pops through the first heading of any level, so an h2 end tag closes an open h1. The check
      // above has found such a heading, which ends the loop.
      while (!open_.empty()) {
        const MutableNode* current = open_.current();
        bool heading =
            current->ns_ == Namespace::HTML && isHeading(static_cast<Tag>(current->tag_));
        open_.pop();
        if (heading) break;
      }
      return done();
    }
    case Tag::A:
    case Tag::B:
    case Tag::Big:
    case Tag::Code:
    case Tag::Em:
    case Tag::Font:
    case Tag::I:
    case Tag::Nobr:
    case Tag::S:
    case Tag::Small:
    case Tag::Strike:
    case Tag::Strong:
    case Tag::Tt:
    case Tag::U:
      // The agency returns false when the formatting list has no such element after the last
      // marker; the tag is then treated like any other end tag.
      if (!adoptionAgency(token)) anyOtherEndTagInBody(token);
      return done();
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
      if (!hasInScope(token.tag, BoundaryKind::Scope)) return done();
      generateImpliedEndTags();
      popUntilHtml(token.nameId);
      // Drops the entries made inside the element along with the marker its start tag pushed, so
      // formatting from outside can be matched again.
      formatting_.clearToLastMarker();
      return done();
    case Tag::Br:
      // Acts as a <br> start tag with no attributes.
      token.type = TokenType::StartTag;
      // Attributes written on the end tag must not reach the new br element.
      token.withoutAttributes = true;
      return inBodyStartTag(token);
    default:
      break;
  }
  anyOtherEndTagInBody(token);
  return done();
}

}  // namespace reporow::html
