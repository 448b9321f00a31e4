// Script data escape states (13.2.5.18-31): the "<!--" escapes of script text
// and the double escapes inside them. The script data state itself and its
// less-than sign and end tag states are shared with RCDATA and RAWTEXT
// (tokenizer_text.cpp).
#include "tokenizer_char_class.h"
#include "tokenizer_machine.h"

namespace reporow::html {

using namespace charclass;

// 13.2.5.18 Script data escape start state, 13.2.5.19 script data escape
// start dash state: the two dashes of "<!--", one each.
const char* TokenizerMachine::scriptDataEscapeStart(const char* p, const char*) {
  if (*p == '-') {
    state_ = state_ == TState::ScriptDataEscapeStart ? TState::ScriptDataEscapeStartDash
                                                     : TState::ScriptDataEscapedDashDash;
    emitCharacters("-");
    return p + 1;
  }
  state_ = TState::ScriptData;
  return p;
}

// "<" in escaped text or after its dashes. Only the double escaped states
// emit it at once; the escaped one holds it for a possible end tag.
void TokenizerMachine::toEscapedLessThanSign(bool doubly) {
  if (doubly) {
    state_ = TState::ScriptDataDoubleEscapedLessThanSign;
    emitCharacters("<");
  } else {
    state_ = TState::ScriptDataEscapedLessThanSign;
  }
}

// 13.2.5.20 Script data escaped state, 13.2.5.27 script data double escaped
// state. They differ only in the states they go to and in that the double
// escaped one emits the "<" at once.
const char* TokenizerMachine::scriptDataEscapedText(const char* p, const char* end) {
  const bool doubly = state_ == TState::ScriptDataDoubleEscaped;
  const TState self = state_;
  const char* stop = findEscapedEnd(p, end);
  if (stop != p) {
    emitCharacters({p, static_cast<std::size_t>(stop - p)});
    if (stop == end || state_ != self) return stop;
  }
  switch (*stop) {
    case '-':
      state_ = doubly ? TState::ScriptDataDoubleEscapedDash : TState::ScriptDataEscapedDash;
      emitCharacters("-");
      break;
    case '<':
      toEscapedLessThanSign(doubly);
      break;
    default:  // U+0000 NULL
      return emitNullReplacements(stop, end);
  }
  return stop + 1;
}

// 13.2.5.21 Script data escaped dash state, 13.2.5.22 script data escaped dash
// dash state, 13.2.5.28 script data double escaped dash state, 13.2.5.29
// script data double escaped dash dash state. Anything but "-", "<" and (after
// two dashes) ">" is handled exactly as the escaped text state handles it.
const char* TokenizerMachine::scriptDataEscapedDashes(const char* p, const char*) {
  const bool doubly = state_ == TState::ScriptDataDoubleEscapedDash ||
                      state_ == TState::ScriptDataDoubleEscapedDashDash;
  const bool dashDash = state_ == TState::ScriptDataEscapedDashDash ||
                        state_ == TState::ScriptDataDoubleEscapedDashDash;
  switch (*p) {
    case '-':
      state_ = doubly ? TState::ScriptDataDoubleEscapedDashDash : TState::ScriptDataEscapedDashDash;
      emitCharacters("-");
      return p + 1;
    case '<':
      toEscapedLessThanSign(doubly);
      return p + 1;
    case '>':
      if (dashDash) {
        state_ = TState::ScriptData;
        emitCharacters(">");
        return p + 1;
      }
      [[fallthrough]];
    default:
      state_ = doubly ? TState::ScriptDataDoubleEscaped : TState::ScriptDataEscaped;
      return p;
  }
}

// 13.2.5.23 Script data escaped less-than sign state
const char* TokenizerMachine::scriptDataEscapedLessThanSign(const char* p, const char*) {
  if (*p == '/') {
    temporary_.clear();
    state_ = TState::ScriptDataEscapedEndTagOpen;
    return p + 1;
  }
  emitCharacters("<");
  if (is(*p, kAlpha)) {
    temporary_.clear();
    state_ = TState::ScriptDataDoubleEscapeStart;
  } else {
    state_ = TState::ScriptDataEscaped;
  }
  return p;
}

// 13.2.5.26 Script data double escape start state and 13.2.5.31 script data
// double escape end state: the letters are text, and also collected (only as
// many as "script" has, plus one) to compare with "script".
namespace {
const char* collectScriptWord(const char* p, const char* end, std::string& word) {
  const char* stop = skipAll(p, end, kAlpha);
  for (const char* q = p; q < stop && word.size() <= 6; ++q) word.push_back(toLower(*q));
  return stop;
}
}  // namespace

// The two differ only in which way a "script" word goes.
const char* TokenizerMachine::scriptDataDoubleEscapeBoundary(const char* p, const char* end) {
  const bool starting = state_ == TState::ScriptDataDoubleEscapeStart;
  const TState outside = starting ? TState::ScriptDataEscaped : TState::ScriptDataDoubleEscaped;
  const char* stop = collectScriptWord(p, end, temporary_);
  if (stop != p) {
    emitCharacters({p, static_cast<std::size_t>(stop - p)});
    if (stop == end) return stop;
  }
  const char c = *stop;
  if (is(c, kSpace) || c == '/' || c == '>') {
    const TState inside = starting ? TState::ScriptDataDoubleEscaped : TState::ScriptDataEscaped;
    state_ = temporary_ == "script" ? inside : outside;
    emitCharacters({stop, 1});
    return stop + 1;
  }
  state_ = outside;
  return stop;
}

// 13.2.5.30 Script data double escaped less-than sign state
const char* TokenizerMachine::scriptDataDoubleEscapedLessThanSign(const char* p, const char*) {
  if (*p == '/') {
    temporary_.clear();
    state_ = TState::ScriptDataDoubleEscapeEnd;
    emitCharacters("/");
    return p + 1;
  }
  state_ = TState::ScriptDataDoubleEscaped;
  return p;
}

}  // namespace reporow::html
