// The tokenizer's driver: the public interface, input stream preprocessing
// (CR LF and lone CR become LF, across piece boundaries too), the state
// dispatch, and the building and emitting of tokens.
#include "reporow/html/tokenizer.h"

#include <algorithm>

#include "tokenizer_char_class.h"
#include "tokenizer_machine.h"

namespace reporow::html {

// Text is pushed in through feed(), which cuts each piece at its CRs and gives the stretches to
// run(); run() calls the handler of the current state until the stretch is used up or finished_ is
// set. What comes next is kept in state_ between calls, so a token may be cut by a piece boundary.
// Names, values and identifiers grow as the one open part, and the emit methods close it with
// endPart() before the sink sees the token. When a part grows long, growLong() asks the sink
// whether to keep, digest, cut or drop it, and settleLongPart() writes the final text.
Tokenizer::Tokenizer(TokenSink& sink) : machine_(std::make_unique<TokenizerMachine>(sink)) {}
// Defined here, where TokenizerMachine is a complete type, as the unique_ptr needs that to delete
// it.
Tokenizer::~Tokenizer() = default;
void Tokenizer::feed(std::string_view chunk) { machine_->feed(chunk); }
void Tokenizer::finish() { machine_->finish(); }
void Tokenizer::switchTo(TokenizerState state) { machine_->switchTo(state); }
void Tokenizer::setLastStartTag(std::string_view name) { machine_->setLastStartTag(name); }
void Tokenizer::stop() { machine_->stop(); }

// Takes the whole run of NULs at p at once and reports one error per NUL. A run of 2500 reaches
// emitCharacters() as batches of 1024, 1024 and 452 replacement characters, three bytes each.
const char* TokenizerMachine::emitNullReplacements(const char* p, const char* end) {
  const char* run = charclass::skipNulls(p, end);
  auto count = static_cast<std::size_t>(run - p);
  parseErrors("unexpected-null-character", count);
  charclass::forEachReplacementBatch(count,
                                     [this](std::string_view batch) { emitCharacters(batch); });
  return run;
}

const char* TokenizerMachine::growNullReplacements(const char* p, const char* end,
                                                   std::string& text) {
  const char* run = charclass::skipNulls(p, end);
  auto count = static_cast<std::size_t>(run - p);
  parseErrors("unexpected-null-character", count);
  // Each NUL becomes three bytes. Room is made ahead only in Whole mode, as the other modes may
  // cut or drop the text and the space would be wasted.
  if (partMode_ == PartMode::Whole) text.reserve(text.size() + 3 * count);
  // The mode is read again for each batch, because an earlier batch of the same run can have
  // changed it.
  charclass::forEachReplacementBatch(count, [this, &text](std::string_view batch) {
    if (partMode_ != PartMode::Nothing) grow(text, batch);  // once dropped, the run costs nothing
  });
  return run;
}

// The growing part passes kLongPart bytes (the first time) or has passed them:
// [p, p + n) goes where the sink's answer says.
void TokenizerMachine::growLong(const char* p, std::size_t n, bool lowered) {
  std::string& text = *partText_;
  // Short means the sink has not been asked about this part yet. Each answer leads to another
  // mode, so the question is put once per part.
  if (partMode_ == PartMode::Short) {
    // An attribute's tag already has its full name, so the sink can decide by element; for other
    // parts the name stays empty.
    std::string_view tagName;
    if (part_ == TokenPart::AttributeName || part_ == TokenPart::AttributeValue) {
      tagName = tag_->name;
    }
    switch (sink_.longPart(part_, tagName)) {
      case LongPart::Whole:
        partMode_ = PartMode::Whole;
        break;
      case LongPart::Digest:
        partMode_ = PartMode::Digest;
        // The digest has to cover the part from its first byte, so the text gathered so far goes
        // in before it is cleared and before the new bytes are added below.
        partDigest_.start();
        partDigest_.update(text);
        text.clear();
        break;
      case LongPart::Prefix:
        // The text gathered so far stays; the cut is made where n is limited below.
        partMode_ = PartMode::Prefix;
        break;
      case LongPart::Nothing:
        partMode_ = PartMode::Nothing;
        text.clear();
        break;
    }
  }
  if (partMode_ == PartMode::Digest) {
    if (lowered) {
      partDigest_.updateLowered(p, n);
    } else {
      partDigest_.update({p, n});
    }
    return;
  }
  if (partMode_ == PartMode::Nothing) return;
  // With 10 bytes of room left and n = 25, 10 bytes are taken; once the text is full, n becomes 0.
  // The inner min keeps the unsigned subtraction from wrapping when the text is already longer
  // than kLongPart.
  if (partMode_ == PartMode::Prefix) n = std::min(n, kLongPart - std::min(kLongPart, text.size()));
  if (lowered) {
    charclass::appendLowered(text, p, n);
  } else {
    text.append(p, n);
  }
}

void TokenizerMachine::settleLongPart() {
  // In Digest and Nothing modes the string was emptied while the part grew, so it gets its final
  // text here and must not be read earlier. In the other modes it already holds what is kept.
  if (partMode_ == PartMode::Digest) {
    *partText_ = partDigest_.form();
  } else if (partMode_ == PartMode::Nothing) {
    partText_->assign(kDroppedPart);
  }
}

// clang-format off
void TokenizerMachine::switchTo(TokenizerState state) {
  // Only states outside a token can be chosen from outside. Nothing but state_ changes: a part
  // that is open stays as it is.
  switch (state) {
    case TokenizerState::Data: state_ = TState::Data; break;
    case TokenizerState::RCDATA: state_ = TState::RCDATA; break;
    case TokenizerState::RAWTEXT: state_ = TState::RAWTEXT; break;
    case TokenizerState::ScriptData: state_ = TState::ScriptData; break;
    case TokenizerState::PLAINTEXT: state_ = TState::PLAINTEXT; break;
    case TokenizerState::CDATASection: state_ = TState::CdataSection; break;
  }
}
// clang-format on

// 13.2.3.5: newlines are normalized before the states see them, without
// copying the input: the piece is run up to each CR, then an LF stands in for
// the CR and an LF right after it is skipped.
void TokenizerMachine::feed(std::string_view chunk) {
  const char* p = chunk.data();
  const char* end = p + chunk.size();
  // An empty piece returns before skipNewline_ is looked at, so it may stand between a CR and its
  // LF without the pair turning into two newlines.
  if (finished_ || p == end) return;
  // The last piece ended in a CR whose LF has already been delivered. "a\r" followed by "\nb" thus
  // gives a single newline. The flag covers just the first byte, so it is cleared whatever that
  // byte is.
  if (skipNewline_) {
    skipNewline_ = false;
    if (*p == '\n') ++p;
  }
  static constexpr char kNewline = '\n';
  while (p < end) {
    const char* cr = charclass::findByte(p, end, '\r');
    // When the CR is the first byte the range is empty and run() does nothing.
    run(p, cr);
    if (cr == end || finished_) break;
    // "a\r\nb\rc" reaches run() as "a", LF, "b", LF, "c". The LF lies outside the chunk, so a
    // handler must not look past the end it is given.
    run(&kNewline, &kNewline + 1);
    p = cr + 1;
    if (p == end) {
      // Whether an LF follows is not known yet. The newline has gone out already, so only the
      // skipping is left to the next piece.
      skipNewline_ = true;
    } else if (*p == '\n') {
      ++p;
    }
  }
}

// One line per state.
// clang-format off
void TokenizerMachine::run(const char* p, const char* end) {
  // Handlers are called with at least one byte, so they may read *p unchecked. One may return p
  // unmoved to have the byte taken again, but must then have changed state_, or this loop would
  // not end. finished_ is tested on each turn because it can be set while a handler runs.
  while (p < end && !finished_) {
    switch (state_) {
      case TState::Data: p = data(p, end); break;
      case TState::RCDATA: p = rcdata(p, end); break;
      // States that share a handler are told apart inside it by state_.
      case TState::RAWTEXT:
      case TState::ScriptData: p = rawtext(p, end); break;
      case TState::PLAINTEXT: p = plaintext(p, end); break;
      case TState::TagOpen: p = tagOpen(p, end); break;
      case TState::EndTagOpen: p = endTagOpen(p, end); break;
      case TState::TagName: p = tagName(p, end); break;
      case TState::RcdataLessThanSign:
      case TState::RawtextLessThanSign:
      case TState::ScriptDataLessThanSign: p = textLessThanSign(p, end); break;
      case TState::RcdataEndTagOpen:
      case TState::RawtextEndTagOpen:
      case TState::ScriptDataEndTagOpen:
      case TState::ScriptDataEscapedEndTagOpen: p = textEndTagOpen(p, end); break;
      case TState::RcdataEndTagName:
      case TState::RawtextEndTagName:
      case TState::ScriptDataEndTagName:
      case TState::ScriptDataEscapedEndTagName: p = textEndTagName(p, end); break;
      case TState::ScriptDataEscapeStart:
      case TState::ScriptDataEscapeStartDash: p = scriptDataEscapeStart(p, end); break;
      case TState::ScriptDataEscaped:
      case TState::ScriptDataDoubleEscaped: p = scriptDataEscapedText(p, end); break;
      case TState::ScriptDataEscapedDash:
      case TState::ScriptDataEscapedDashDash:
      case TState::ScriptDataDoubleEscapedDash:
      case TState::ScriptDataDoubleEscapedDashDash: p = scriptDataEscapedDashes(p, end); break;
      case TState::ScriptDataEscapedLessThanSign: p = scriptDataEscapedLessThanSign(p, end); break;
      case TState::ScriptDataDoubleEscapeStart:
      case TState::ScriptDataDoubleEscapeEnd: p = scriptDataDoubleEscapeBoundary(p, end); break;
      case TState::ScriptDataDoubleEscapedLessThanSign:
        p = scriptDataDoubleEscapedLessThanSign(p, end);
        break;
      case TState::BeforeAttributeName: p = attributes(p, end); break;
      case TState::AttributeName: p = attributeName(p, end); break;
      case TState::AfterAttributeName: p = afterAttributeName(p, end); break;
      case TState::BeforeAttributeValue: p = beforeAttributeValue(p, end); break;
      case TState::AttributeValueDoubleQuoted:
      case TState::AttributeValueSingleQuoted: p = attributeValueQuoted(p, end); break;
      case TState::AttributeValueUnquoted: p = attributeValueUnquoted(p, end); break;
      case TState::AfterAttributeValueQuoted: p = afterAttributeValueQuoted(p, end); break;
      case TState::SelfClosingStartTag: p = selfClosingStartTag(p, end); break;
      case TState::BogusComment: p = bogusComment(p, end); break;
      case TState::MarkupDeclarationOpen: p = markupDeclarationOpen(p, end); break;
      case TState::CommentStart:
      case TState::CommentStartDash: p = commentStart(p, end); break;
      case TState::Comment: p = comment(p, end); break;
      case TState::CommentLessThanSign: p = commentLessThanSign(p, end); break;
      case TState::CommentLessThanSignBang:
      case TState::CommentLessThanSignBangDash: p = commentLessThanSignBang(p, end); break;
      case TState::CommentLessThanSignBangDashDash:
        p = commentLessThanSignBangDashDash(p, end);
        break;
      case TState::CommentEndDash: p = commentEndDash(p, end); break;
      case TState::CommentEnd: p = commentEnd(p, end); break;
      case TState::CommentEndBang: p = commentEndBang(p, end); break;
      case TState::Doctype: p = doctype(p, end); break;
      case TState::BeforeDoctypeName: p = beforeDoctypeName(p, end); break;
      case TState::DoctypeName: p = doctypeName(p, end); break;
      case TState::AfterDoctypeName: p = afterDoctypeName(p, end); break;
      case TState::AfterDoctypeNameKeyword: p = afterDoctypeNameKeyword(p, end); break;
      case TState::AfterDoctypePublicKeyword:
      case TState::AfterDoctypeSystemKeyword: p = afterDoctypeKeyword(p, end); break;
      case TState::BeforeDoctypePublicIdentifier:
      case TState::BeforeDoctypeSystemIdentifier: p = beforeDoctypeIdentifier(p, end); break;
      case TState::DoctypePublicIdentifierDoubleQuoted:
      case TState::DoctypePublicIdentifierSingleQuoted:
      case TState::DoctypeSystemIdentifierDoubleQuoted:
      case TState::DoctypeSystemIdentifierSingleQuoted: p = doctypeIdentifierQuoted(p, end); break;
      case TState::AfterDoctypePublicIdentifier: p = afterDoctypePublicIdentifier(p, end); break;
      case TState::BetweenDoctypePublicAndSystemIdentifiers:
        p = betweenDoctypePublicAndSystemIdentifiers(p, end);
        break;
      case TState::AfterDoctypeSystemIdentifier: p = afterDoctypeSystemIdentifier(p, end); break;
      case TState::BogusDoctype: p = bogusDoctype(p, end); break;
      case TState::CdataSection: p = cdataSection(p, end); break;
      case TState::CdataSectionBracket: p = cdataSectionBracket(p, end); break;
      case TState::CdataSectionEnd: p = cdataSectionEnd(p, end); break;
      // These states are a detour that ends by setting state_ back to returnState_. For "&#x41;",
      // the '#' and 'x' are kept in charRef_ in case no digit follows, the digits give 4 * 16 + 1
      // = 65, and the ";" is consumed with them.
      case TState::CharacterReference: p = characterReference(p, end); break;
      case TState::NamedCharacterReference: p = namedCharacterReference(p, end); break;
      case TState::AmbiguousAmpersand: p = ambiguousAmpersand(p, end); break;
      case TState::NumericCharacterReference: p = numericCharacterReference(p, end); break;
      case TState::HexadecimalCharacterReferenceStart:
      case TState::DecimalCharacterReferenceStart:
        p = numericCharacterReferenceStart(p, end); break;
      case TState::HexadecimalCharacterReference: p = hexadecimalCharacterReference(p, end); break;
      case TState::DecimalCharacterReference: p = decimalCharacterReference(p, end); break;
    }
  }
}
// clang-format on

TState TokenizerMachine::textStateOf(TState state) const {
  // Finds the text state that a "<" or "</" was met in, so that the tokenizer can go back to it.
  // The default takes in the plain script data states and everything else, so a state belonging to
  // other text needs its own case.
  switch (state) {
    case TState::RcdataLessThanSign:
    case TState::RcdataEndTagOpen:
    case TState::RcdataEndTagName:
      return TState::RCDATA;
    case TState::RawtextLessThanSign:
    case TState::RawtextEndTagOpen:
    case TState::RawtextEndTagName:
      return TState::RAWTEXT;
    case TState::ScriptDataEscapedEndTagOpen:
    case TState::ScriptDataEscapedEndTagName:
      return TState::ScriptDataEscaped;
    default:
      return TState::ScriptData;
  }
}

// A new attribute slot past the ones the current token holds: a spare that
// emitTag() set aside keeps its strings' buffers.
void TokenizerMachine::addAttributeSlot() {
  if (!spareAttributes_.empty()) {
    tag_->attributes.push_back(std::move(spareAttributes_.back()));
    spareAttributes_.pop_back();
    // A spare still holds the text of an earlier tag.
    tag_->attributes.back().name.clear();
    tag_->attributes.back().value.clear();
  } else {
    tag_->attributes.emplace_back();
  }
}

// Tags with few attributes compare names directly; past that, a set of the
// names keeps a tag with very many attributes linear.
void TokenizerMachine::finishAttributeName() {
  constexpr std::size_t kDirectCompareLimit = 16;
  // The name is closed before it is compared and before the value is opened as the next part.
  endPart();
  // attributeCount_ tells how many slots this tag uses. The vector itself can be longer, with
  // slots left from an earlier tag, so its size() would not do.
  const std::size_t current = attributeCount_ - 1;
  const std::string& name = tag_->attributes[current].name;
  bool repeated = false;
  if (current < kDirectCompareLimit) {
    // Names are never empty: the first character is compared before the rest.
    for (std::size_t i = 0; i < current && !repeated; ++i) {
      const std::string& other = tag_->attributes[i].name;
      repeated = other.size() == name.size() && other[0] == name[0] && other == name;
    }
  } else {
    // Reached first by the 17th attribute, which puts the 16 names before it into the set; later
    // ones add just their own. This relies on the set being empty when a tag begins.
    if (attributeNames_.empty()) {
      for (std::size_t i = 0; i < current; ++i) attributeNames_.insert(tag_->attributes[i].name);
    }
    repeated = !attributeNames_.insert(name).second;
  }
  if (repeated) {
    parseError("duplicate-attribute");
    // Gives the slot back, so the first attribute of a name wins: in "x=1 x=2 y=3" the count goes
    // 1, 2, 1, and y then takes the second slot.
    --attributeCount_;
    dropAttribute_ = true;
    droppedValue_.clear();
    // The value must still be read through to find its end. Starting in Nothing instead of Short
    // also means that growLong() never asks the sink about it.
    beginPart(TokenPart::AttributeValue, droppedValue_, PartMode::Nothing);  // never read
  } else {
    // The part writes into this string while it grows, so the attributes vector must not be
    // resized until the part is closed.
    beginPart(TokenPart::AttributeValue, tag_->attributes[current].value);
  }
}

void TokenizerMachine::emitTag() {
  constexpr std::size_t kSpareLimit = 64;
  // Comes before the trimming below, since the open part may be a string in this tag.
  endPart();
  // Slots past the count hold an earlier tag's attributes or a dropped duplicate, and the sink
  // must not see them. With 5 slots and 2 in use, 3 are set aside.
  while (tag_->attributes.size() > attributeCount_) {
    // The limit keeps one tag with very many attributes from holding on to all their buffers;
    // slots beyond it are freed.
    if (spareAttributes_.size() < kSpareLimit) {
      spareAttributes_.push_back(std::move(tag_->attributes.back()));
    }
    tag_->attributes.pop_back();
  }
  if (tag_->isEndTag) {
    // These errors are only reported: the end tag still goes to the sink with its attributes and
    // flag.
    if (attributeCount_ != 0) parseError("end-tag-with-attributes");
    if (tag_->selfClosing) parseError("end-tag-with-trailing-solidus");
  } else {
    // Raw text and RCDATA end only at an end tag of this name. It is stored before the sink is
    // called, so a setLastStartTag() made from within tag() is not overwritten.
    lastStartTag_ = tag_->name;
  }
  sink_.tag(*tag_);
}

void TokenizerMachine::emitComment() {
  // Without this, a digested or dropped comment would reach the sink as an empty string.
  endPart();
  sink_.comment(comment_);
}

void TokenizerMachine::emitDoctype() {
  endPart();
  sink_.doctype(doctype_);
}

void TokenizerMachine::emitEndOfFile() {
  // Set before the sink is called, so a feed() made from within endOfFile() already returns at
  // once.
  finished_ = true;
  sink_.endOfFile();
}

void TokenizerMachine::startDoctype() {
  doctype_.name.clear();
  doctype_.publicId.clear();
  doctype_.systemId.clear();
  // The flags tell a missing name or identifier from an empty one, which the cleared strings alone
  // cannot.
  doctype_.hasName = doctype_.hasPublicId = doctype_.hasSystemId = false;
  doctype_.forceQuirks = false;
  // The name is opened as a part even though none may follow, so the endPart() in emitDoctype()
  // has a part of this token to close.
  beginPart(TokenPart::DoctypeName, doctype_.name);
}

}  // namespace reporow::html
