// Text content states (13.2.5.1-5), the less-than sign and end tag states of
// RCDATA, RAWTEXT and script data (13.2.5.9-17, 24-25), and CDATA sections
// (13.2.5.69-71).
#include "tokenizer_char_class.h"
#include "tokenizer_machine.h"

namespace reporow::html {

using namespace charclass;

// 13.2.5.1 Data state
const char* TokenizerMachine::data(const char* p, const char* end) {
  const char* stop = findDataEnd(p, end);
  if (stop != p) {
    emitCharacters({p, static_cast<std::size_t>(stop - p)});
    if (stop == end || state_ != TState::Data) return stop;
  }
  switch (*stop) {
    case '&':  // U+0026 AMPERSAND
      return toCharacterReference(stop + 1, end);
    case '<':  // U+003C LESS-THAN SIGN
      // The tag open state's commonest case, a letter, goes straight on.
      if (end - stop >= 2 && is(stop[1], kAlpha)) {
        startTag(false);
        state_ = TState::TagName;
        return tagName(stop + 1, end);
      }
      if (end - stop >= 3 && stop[1] == '/' && is(stop[2], kAlpha)) {
        startTag(true);
        state_ = TState::TagName;
        return tagName(stop + 2, end);
      }
      state_ = TState::TagOpen;
      break;
    default: {  // U+0000 NULL, emitted as it is: the whole run at once
      const char* run = skipNulls(stop, end);
      const auto count = static_cast<std::size_t>(run - stop);
      parseErrors("unexpected-null-character", count);
      emitCharacters({stop, count});
      return run;
    }
  }
  return stop + 1;
}

// 13.2.5.2 RCDATA state
const char* TokenizerMachine::rcdata(const char* p, const char* end) {
  const char* stop = findDataEnd(p, end);
  if (stop != p) {
    emitCharacters({p, static_cast<std::size_t>(stop - p)});
    if (stop == end || state_ != TState::RCDATA) return stop;
  }
  switch (*stop) {
    case '&':
      return toCharacterReference(stop + 1, end);
    case '<':
      state_ = TState::RcdataLessThanSign;
      break;
    default:  // U+0000 NULL
      return emitNullReplacements(stop, end);
  }
  return stop + 1;
}

// 13.2.5.3 RAWTEXT state, 13.2.5.4 script data state
const char* TokenizerMachine::rawtext(const char* p, const char* end) {
  const TState self = state_;
  const char* stop = findRawEnd(p, end);
  if (stop != p) {
    emitCharacters({p, static_cast<std::size_t>(stop - p)});
    if (stop == end || state_ != self) return stop;
  }
  if (*stop != '<') return emitNullReplacements(stop, end);  // U+0000 NULL
  state_ = self == TState::RAWTEXT ? TState::RawtextLessThanSign : TState::ScriptDataLessThanSign;
  return stop + 1;
}

// 13.2.5.5 PLAINTEXT state
const char* TokenizerMachine::plaintext(const char* p, const char* end) {
  const char* stop = findByte(p, end, '\0');
  if (stop != p) {
    emitCharacters({p, static_cast<std::size_t>(stop - p)});
    if (stop == end) return stop;
  }
  return emitNullReplacements(stop, end);
}

// 13.2.5.9 RCDATA less-than sign state, 13.2.5.12 RAWTEXT less-than sign
// state, 13.2.5.15 script data less-than sign state
const char* TokenizerMachine::textLessThanSign(const char* p, const char*) {
  if (*p == '/') {
    temporary_.clear();
    state_ = state_ == TState::RcdataLessThanSign    ? TState::RcdataEndTagOpen
             : state_ == TState::RawtextLessThanSign ? TState::RawtextEndTagOpen
                                                     : TState::ScriptDataEndTagOpen;
    return p + 1;
  }
  if (*p == '!' && state_ == TState::ScriptDataLessThanSign) {
    state_ = TState::ScriptDataEscapeStart;
    emitCharacters("<!");
    return p + 1;
  }
  emitCharacters("<");
  state_ = textStateOf(state_);
  return p;
}

// 13.2.5.10 RCDATA end tag open state, 13.2.5.13 RAWTEXT end tag open state,
// 13.2.5.16 script data end tag open state, 13.2.5.24 script data escaped end
// tag open state
const char* TokenizerMachine::textEndTagOpen(const char* p, const char*) {
  if (is(*p, kAlpha)) {
    startTag(true);
    switch (state_) {
      case TState::RcdataEndTagOpen:
        state_ = TState::RcdataEndTagName;
        break;
      case TState::RawtextEndTagOpen:
        state_ = TState::RawtextEndTagName;
        break;
      case TState::ScriptDataEndTagOpen:
        state_ = TState::ScriptDataEndTagName;
        break;
      default:
        state_ = TState::ScriptDataEscapedEndTagName;
        break;
    }
    return p;
  }
  emitCharacters("</");
  state_ = textStateOf(state_);
  return p;
}

// 13.2.5.11 RCDATA end tag name state, 13.2.5.14 RAWTEXT end tag name state,
// 13.2.5.17 script data end tag name state, 13.2.5.25 script data escaped end
// tag name state.
// A name longer than the last start tag's can no longer be appropriate, so its
// characters are given back as text at once instead of being held (the
// letters at hand straight from the input).
const char* TokenizerMachine::textEndTagName(const char* p, const char* end) {
  const char* stop = skipAll(p, end, kAlpha);
  const auto letters = static_cast<std::size_t>(stop - p);
  std::string_view unheld;
  if (tag_->name.size() + letters <= lastStartTag_.size()) {
    temporary_.append(p, letters);
    appendLowered(tag_->name, p, letters);
    if (stop == end) return stop;
    const char c = *stop;
    if ((is(c, kSpace) || c == '/' || c == '>') && tag_->name == lastStartTag_) {
      if (c == '>') {
        state_ = TState::Data;
        emitTag();
      } else {
        state_ = c == '/' ? TState::SelfClosingStartTag : TState::BeforeAttributeName;
      }
      return stop + 1;
    }
  } else {
    unheld = {p, letters};
  }
  // Anything else: give the characters back and reconsume in the text state.
  emitCharacters("</");
  emitCharacters(temporary_);
  if (!unheld.empty()) emitCharacters(unheld);
  state_ = textStateOf(state_);
  return stop;
}

// 13.2.5.69 CDATA section state. U+0000 NULL is left to the tree builder.
const char* TokenizerMachine::cdataSection(const char* p, const char* end) {
  const char* stop = findByte(p, end, ']');
  if (stop != p) emitCharacters({p, static_cast<std::size_t>(stop - p)});
  if (stop == end) return stop;
  state_ = TState::CdataSectionBracket;
  return stop + 1;
}

// 13.2.5.70 CDATA section bracket state
const char* TokenizerMachine::cdataSectionBracket(const char* p, const char*) {
  if (*p == ']') {
    state_ = TState::CdataSectionEnd;
    return p + 1;
  }
  emitCharacters("]");
  state_ = TState::CdataSection;
  return p;
}

// 13.2.5.71 CDATA section end state
const char* TokenizerMachine::cdataSectionEnd(const char* p, const char*) {
  switch (*p) {
    case ']':
      emitCharacters("]");
      return p + 1;
    case '>':
      state_ = TState::Data;
      return p + 1;
    default:
      emitCharacters("]]");
      state_ = TState::CdataSection;
      return p;
  }
}

}  // namespace reporow::html
