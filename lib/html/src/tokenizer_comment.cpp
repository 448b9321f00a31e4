// Markup declarations and comments (13.2.5.41-52).
#include "tokenizer_char_class.h"
#include "tokenizer_machine.h"

namespace reporow::html {

using namespace charclass;

namespace {

// Whether `text` is a prefix of `word` (case-insensitively when `word` is
// lower case and `anyCase` is set).
bool beginsWord(std::string_view text, std::string_view word, bool anyCase) {
  if (text.size() > word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = anyCase ? toLower(text[i]) : text[i];
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

// 13.2.5.41 Bogus comment state
const char* TokenizerMachine::bogusComment(const char* p, const char* end) {
  const char* stop = findBogusEnd(p, end);
  grow(comment_, p, static_cast<std::size_t>(stop - p));
  if (stop == end) return stop;
  if (*stop != '>') return growNullReplacements(stop, end, comment_);  // U+0000 NULL
  state_ = TState::Data;
  emitComment();
  return stop + 1;
}

// 13.2.5.42 Markup declaration open state. The characters are taken one at a
// time into lookahead_ until they match "--", "DOCTYPE" or "[CDATA[" or can no
// longer do so, so the decision may span pieces of input.
const char* TokenizerMachine::markupDeclarationOpen(const char* p, const char* end) {
  while (p < end) {
    lookahead_.push_back(*p++);
    if (lookahead_ == "--") {
      startComment({});
      state_ = TState::CommentStart;
      return p;
    }
    if (lookahead_.size() == 7 && beginsWord(lookahead_, "doctype", true)) {
      state_ = TState::Doctype;
      return p;
    }
    if (lookahead_ == "[CDATA[") {
      if (sink_.cdataAllowed()) {
        state_ = TState::CdataSection;
      } else {
        parseError("cdata-in-html-content");
        startComment(lookahead_);
        state_ = TState::BogusComment;
      }
      return p;
    }
    if (!beginsWord(lookahead_, "--", false) && !beginsWord(lookahead_, "doctype", true) &&
        !beginsWord(lookahead_, "[CDATA[", false)) {
      // Anything else: a bogus comment that starts here. The characters held
      // before the last one are all "-", letters or "[", which the bogus
      // comment state would append as they are; the last one is reconsumed.
      parseError("incorrectly-opened-comment");
      startComment(std::string_view(lookahead_).substr(0, lookahead_.size() - 1));
      state_ = TState::BogusComment;
      return p - 1;
    }
  }
  return p;
}

// 13.2.5.43 Comment start state, 13.2.5.44 comment start dash state
const char* TokenizerMachine::commentStart(const char* p, const char*) {
  const bool dash = state_ == TState::CommentStartDash;
  if (*p == '-') {
    state_ = dash ? TState::CommentEnd : TState::CommentStartDash;
    return p + 1;
  }
  if (*p == '>') {
    parseError("abrupt-closing-of-empty-comment");
    state_ = TState::Data;
    emitComment();
    return p + 1;
  }
  if (dash) growByte(comment_, '-');
  state_ = TState::Comment;
  return p;
}

// 13.2.5.45 Comment state
const char* TokenizerMachine::comment(const char* p, const char* end) {
  const char* stop = findCommentEnd(p, end);
  grow(comment_, p, static_cast<std::size_t>(stop - p));
  if (stop == end) return stop;
  switch (*stop) {
    case '<':
      growByte(comment_, '<');
      state_ = TState::CommentLessThanSign;
      break;
    case '-':
      state_ = TState::CommentEndDash;
      break;
    default:  // U+0000 NULL
      return growNullReplacements(stop, end, comment_);
  }
  return stop + 1;
}

// 13.2.5.46 Comment less-than sign state
const char* TokenizerMachine::commentLessThanSign(const char* p, const char*) {
  if (*p == '!') {
    growByte(comment_, '!');
    state_ = TState::CommentLessThanSignBang;
    return p + 1;
  }
  if (*p == '<') {
    growByte(comment_, '<');
    return p + 1;
  }
  state_ = TState::Comment;
  return p;
}

// 13.2.5.47 Comment less-than sign bang state, 13.2.5.48 comment less-than
// sign bang dash state: the two dashes of a "<!--" inside the comment.
const char* TokenizerMachine::commentLessThanSignBang(const char* p, const char*) {
  const bool bang = state_ == TState::CommentLessThanSignBang;
  if (*p == '-') {
    state_ = bang ? TState::CommentLessThanSignBangDash : TState::CommentLessThanSignBangDashDash;
    return p + 1;
  }
  state_ = bang ? TState::Comment : TState::CommentEndDash;
  return p;
}

// 13.2.5.49 Comment less-than sign bang dash dash state
const char* TokenizerMachine::commentLessThanSignBangDashDash(const char* p, const char*) {
  if (*p != '>') parseError("nested-comment");
  state_ = TState::CommentEnd;
  return p;
}

// 13.2.5.50 Comment end dash state
const char* TokenizerMachine::commentEndDash(const char* p, const char*) {
  if (*p == '-') {
    state_ = TState::CommentEnd;
    return p + 1;
  }
  growByte(comment_, '-');
  state_ = TState::Comment;
  return p;
}

// 13.2.5.51 Comment end state
const char* TokenizerMachine::commentEnd(const char* p, const char*) {
  switch (*p) {
    case '>':
      state_ = TState::Data;
      emitComment();
      return p + 1;
    case '!':
      state_ = TState::CommentEndBang;
      return p + 1;
    case '-':
      growByte(comment_, '-');
      return p + 1;
    default:
      grow(comment_, "--");
      state_ = TState::Comment;
      return p;
  }
}

// 13.2.5.52 Comment end bang state
const char* TokenizerMachine::commentEndBang(const char* p, const char*) {
  if (*p == '-') {
    grow(comment_, "--!");
    state_ = TState::CommentEndDash;
    return p + 1;
  }
  if (*p == '>') {
    parseError("incorrectly-closed-comment");
    state_ = TState::Data;
    emitComment();
    return p + 1;
  }
  grow(comment_, "--!");
  state_ = TState::Comment;
  return p;
}

}  // namespace reporow::html
