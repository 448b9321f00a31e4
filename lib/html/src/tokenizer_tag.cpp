// Tag states (13.2.5.6-8) and attribute states (13.2.5.32-40).
#include "tokenizer_char_class.h"
#include "tokenizer_machine.h"

namespace reporow::html {

using namespace charclass;

// 13.2.5.6 Tag open state
const char* TokenizerMachine::tagOpen(const char* p, const char*) {
  const char c = *p;
  // The letter is not consumed: p goes back unchanged, so the tag name state reads it as the first
  // byte of the name. startTag takes false for a start tag and true for an end tag, as in
  // endTagOpen.
  if (is(c, kAlpha)) {
    startTag(false);
    state_ = TState::TagName;
    return p;
  }
  switch (c) {
    case '!':  // U+0021 EXCLAMATION MARK
      lookahead_.clear();
      state_ = TState::MarkupDeclarationOpen;
      return p + 1;
    case '/':  // U+002F SOLIDUS
      state_ = TState::EndTagOpen;
      return p + 1;
    case '?':  // U+003F QUESTION MARK
      parseError("unexpected-question-mark-instead-of-tag-name");
      // The "?" is left unconsumed, so it becomes the first character of the comment: "<?xml>"
      // gives a comment with the data "?xml".
      startComment({});
      state_ = TState::BogusComment;
      return p;
    default:
      parseError("invalid-first-character-of-tag-name");
      // The data state consumed the "<" without emitting it, so it has to be given back here. For
      // "a < b", "<" is emitted now and the space is read again as ordinary text.
      emitCharacters("<");
      state_ = TState::Data;
      return p;
  }
}

// 13.2.5.7 End tag open state
const char* TokenizerMachine::endTagOpen(const char* p, const char*) {
  if (is(*p, kAlpha)) {
    startTag(true);
    state_ = TState::TagName;
    return p;
  }
  // "</>" produces no token at all, only the error.
  if (*p == '>') {
    parseError("missing-end-tag-name");
    state_ = TState::Data;
    return p + 1;
  }
  parseError("invalid-first-character-of-tag-name");
  startComment({});
  state_ = TState::BogusComment;
  return p;
}

// 13.2.5.8 Tag name state
const char* TokenizerMachine::tagName(const char* p, const char* end) {
  const char* stop = findTagNameEnd(p, end);
  // The part of the name at hand is appended before the check for the end of the piece. With "<di"
  // and then "v>", the state stays TagName and the second call completes "div" in the same tag_.
  growLowered(tag_->name, p, static_cast<std::size_t>(stop - p));
  if (stop == end) return stop;
  switch (*stop) {
    case '/':
      state_ = TState::SelfClosingStartTag;
      break;
    case '>':
      // The state is set before emitTag because the receiver may change it while it handles the
      // tag, for example to read a title as RCDATA. In the other order that choice would be
      // overwritten.
      state_ = TState::Data;
      emitTag();
      break;
    case '\0':
      return growNullReplacements(stop, end, tag_->name);
    default:  // tab, LF, FF, space
      state_ = TState::BeforeAttributeName;
      return attributes(stop + 1, end);
  }
  return stop + 1;
}

// The before attribute name state (13.2.5.32), taking the common shapes of
// attributes in one loop: name="value", name='value', name=value and a bare
// name, apart by white space, up to ">". Whatever else comes (and the end of
// the piece) goes to the state functions, in the state that the standard's
// machine is in at that character.
const char* TokenizerMachine::attributes(const char* p, const char* end) {
  for (;;) {
    // On each pass state_ is BeforeAttributeName here: the callers set it, and so do both ways
    // back to the top of the loop. Returning at the end of the piece therefore needs no further
    // bookkeeping.
    p = skipAll(p, end, kSpace);
    if (p == end) return p;
    char c = *p;
    if (c == '>') {
      state_ = TState::Data;
      emitTag();
      return p + 1;
    }
    if (c == '/' || c == '=') return beforeAttributeName(p, end);

    // 13.2.5.33 Attribute name state
    startAttribute();
    state_ = TState::AttributeName;
    const char* stop = findAttrNameEnd(p, end);
    growLowered(attributeNameText(), p, static_cast<std::size_t>(stop - p));
    // The name may go on in the next piece, so it is not finished yet. attributeName then appends
    // to the same attribute.
    if (stop == end) return stop;
    c = *stop;
    // Left over are "/", NULL, quotes and "<". The run before stop is already stored, so
    // attributeName starts with an empty run and deals with that one character.
    if (c != '=' && c != '>' && !is(c, kSpace)) return attributeName(stop, end);
    finishAttributeName();
    if (c == '>') {
      state_ = TState::Data;
      emitTag();
      return stop + 1;
    }
    if (c != '=') {
      // 13.2.5.34 After attribute name state
      state_ = TState::AfterAttributeName;
      p = skipAll(stop, end, kSpace);
      if (p == end) return p;
      c = *p;
      if (c == '>' || c == '/') return afterAttributeName(p, end);
      // In "a b=1" the character after the space is "b", so "a" is complete without a value. In "a
      // = 1" it is "=", and stop moves up to it so that the value code below skips it just as it
      // does in "a=1".
      if (c != '=') {
        state_ = TState::BeforeAttributeName;  // another attribute starts here
        continue;
      }
      stop = p;
    }

    // 13.2.5.35 Before attribute value state
    state_ = TState::BeforeAttributeValue;
    p = skipAll(stop + 1, end, kSpace);
    if (p == end) return p;
    c = *p;
    if (c == '>') return beforeAttributeValue(p, end);
    if (c == '"' || c == '\'') {
      // 13.2.5.36-37 Attribute value (double-quoted, single-quoted) states
      state_ = c == '"' ? TState::AttributeValueDoubleQuoted : TState::AttributeValueSingleQuoted;
      ++p;
      // Only the matching quote closes the value, so "it's" in double quotes stays whole. The
      // search also stops at "&" and NULL, which attributeValueQuoted handles, telling the kind of
      // quote from state_.
      stop = c == '"' ? findDoubleQuotedEnd(p, end) : findSingleQuotedEnd(p, end);
      grow(attributeValue(), p, static_cast<std::size_t>(stop - p));
      if (stop == end) return stop;
      if (*stop != c) return attributeValueQuoted(stop, end);
      // 13.2.5.39 After attribute value (quoted) state
      state_ = TState::AfterAttributeValueQuoted;
      p = stop + 1;
      if (p == end) return p;
      c = *p;
    } else {
      // 13.2.5.38 Attribute value (unquoted) state
      state_ = TState::AttributeValueUnquoted;
      stop = findUnquotedEnd(p, end);
      grow(attributeValue(), p, static_cast<std::size_t>(stop - p));
      if (stop == end) return stop;
      p = stop;
      c = *p;
      // Characters such as "=" or "&" inside the value end the fast path. For "href=a=b", "a" is
      // stored already and attributeValueUnquoted continues at the second "=".
      if (c != '>' && !is(c, kSpace)) return attributeValueUnquoted(p, end);
    }
    if (c == '>') {
      state_ = TState::Data;
      emitTag();
      return p + 1;
    }
    // Only a quoted value gets here with something other than white space, as in a="1"b or a="1"/,
    // since the unquoted branch has returned for such characters.
    if (!is(c, kSpace)) return afterAttributeValueQuoted(p, end);
    state_ = TState::BeforeAttributeName;
    ++p;
  }
}

// 13.2.5.32 Before attribute name state
const char* TokenizerMachine::beforeAttributeName(const char* p, const char* end) {
  p = skipAll(p, end, kSpace);
  if (p == end) return p;
  switch (*p) {
    case '/':
    // Neither character is consumed and no attribute is started, so "<br />" gains no empty
    // attribute; the after attribute name state decides what they mean.
    case '>':
      state_ = TState::AfterAttributeName;
      return p;
    case '=':
      parseError("unexpected-equals-sign-before-attribute-name");
      startAttribute();
      // A leading "=" is part of the name: "<a =b>" has an attribute named "=b". It must be
      // consumed here, because the attribute name state would take it as the end of the name.
      growByte(attributeNameText(), '=');
      state_ = TState::AttributeName;
      return p + 1;
    default:
      startAttribute();
      state_ = TState::AttributeName;
      return p;
  }
}

// 13.2.5.33 Attribute name state
const char* TokenizerMachine::attributeName(const char* p, const char* end) {
  const char* stop = findAttrNameEnd(p, end);
  growLowered(attributeNameText(), p, static_cast<std::size_t>(stop - p));
  if (stop == end) return stop;
  switch (*stop) {
    case '=':
      finishAttributeName();
      state_ = TState::BeforeAttributeValue;
      return stop + 1;
    case '\0':
      return growNullReplacements(stop, end, attributeNameText());
    case '"':
    case '\'':
    case '<':
      parseError("unexpected-character-in-attribute-name");
      // The character is kept despite the error and the state does not change, so the name simply
      // continues after it.
      growByte(attributeNameText(), *stop);
      return stop + 1;
    default:  // white space, "/", ">"
      finishAttributeName();
      state_ = TState::AfterAttributeName;
      return stop;
  }
}

// 13.2.5.34 After attribute name state
const char* TokenizerMachine::afterAttributeName(const char* p, const char* end) {
  p = skipAll(p, end, kSpace);
  if (p == end) return p;
  switch (*p) {
    case '/':
      state_ = TState::SelfClosingStartTag;
      return p + 1;
    case '=':
      state_ = TState::BeforeAttributeValue;
      return p + 1;
    case '>':
      state_ = TState::Data;
      emitTag();
      return p + 1;
    default:
      // The previous attribute ends without a value, and p is not advanced because this character
      // belongs to the new name.
      startAttribute();
      state_ = TState::AttributeName;
      return p;
  }
}

// 13.2.5.35 Before attribute value state
const char* TokenizerMachine::beforeAttributeValue(const char* p, const char* end) {
  p = skipAll(p, end, kSpace);
  if (p == end) return p;
  switch (*p) {
    case '"':
      state_ = TState::AttributeValueDoubleQuoted;
      return p + 1;
    case '\'':
      state_ = TState::AttributeValueSingleQuoted;
      return p + 1;
    case '>':
      // "<a b=>" still emits its tag, with the value of b left empty.
      parseError("missing-attribute-value");
      state_ = TState::Data;
      emitTag();
      return p + 1;
    default:
      state_ = TState::AttributeValueUnquoted;
      return p;
  }
}

// 13.2.5.36 Attribute value (double-quoted) state and 13.2.5.37 attribute
// value (single-quoted) state
const char* TokenizerMachine::attributeValueQuoted(const char* p, const char* end) {
  // state_ must be one of the two quoted states on entry: anything but the double-quoted one is
  // searched for a single quote.
  const bool doubleQuoted = state_ == TState::AttributeValueDoubleQuoted;
  const char* stop = doubleQuoted ? findDoubleQuotedEnd(p, end) : findSingleQuotedEnd(p, end);
  std::string& value = attributeValue();
  grow(value, p, static_cast<std::size_t>(stop - p));
  if (stop == end) return stop;
  switch (*stop) {
    case '&':
      return toCharacterReference(stop + 1, end);
    case '\0':
      return growNullReplacements(stop, end, value);
    default:  // the closing quote
      state_ = TState::AfterAttributeValueQuoted;
      break;
  }
  return stop + 1;
}

// 13.2.5.38 Attribute value (unquoted) state
const char* TokenizerMachine::attributeValueUnquoted(const char* p, const char* end) {
  const char* stop = findUnquotedEnd(p, end);
  std::string& value = attributeValue();
  grow(value, p, static_cast<std::size_t>(stop - p));
  if (stop == end) return stop;
  switch (*stop) {
    case '&':
      return toCharacterReference(stop + 1, end);
    case '>':
      state_ = TState::Data;
      emitTag();
      break;
    case '\0':
      return growNullReplacements(stop, end, value);
    case '"':
    case '\'':
    case '<':
    case '=':
    case '`':
      // The error does not end the value: "href=a=b" is stored as "a=b".
      parseError("unexpected-character-in-unquoted-attribute-value");
      growByte(value, *stop);
      break;
    default:  // white space
      state_ = TState::BeforeAttributeName;
      break;
  }
  return stop + 1;
}

// 13.2.5.39 After attribute value (quoted) state
const char* TokenizerMachine::afterAttributeValueQuoted(const char* p, const char*) {
  const char c = *p;
  if (is(c, kSpace)) {
    state_ = TState::BeforeAttributeName;
    return p + 1;
  }
  switch (c) {
    case '/':
      state_ = TState::SelfClosingStartTag;
      return p + 1;
    case '>':
      state_ = TState::Data;
      emitTag();
      return p + 1;
    default:
      // The character is read again as the start of the next attribute, so a="1"b="2" yields both
      // a and b.
      parseError("missing-whitespace-between-attributes");
      state_ = TState::BeforeAttributeName;
      return p;
  }
}

// 13.2.5.40 Self-closing start tag state
const char* TokenizerMachine::selfClosingStartTag(const char* p, const char*) {
  if (*p == '>') {
    // The flag must be set before the tag is handed over, and only a "/" directly before ">" sets
    // it: "<br/ >" is not self-closing.
    tag_->selfClosing = true;
    state_ = TState::Data;
    emitTag();
    return p + 1;
  }
  // The stray "/" is dropped and acts like white space: "<a/b>" has an attribute b.
  parseError("unexpected-solidus-in-tag");
  state_ = TState::BeforeAttributeName;
  return p;
}

}  // namespace reporow::html
