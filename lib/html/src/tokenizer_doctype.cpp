// DOCTYPE states (13.2.5.53-68).
#include "tokenizer_char_class.h"
#include "tokenizer_machine.h"

namespace reporow::html {

using namespace charclass;

// 13.2.5.53 DOCTYPE state
const char* TokenizerMachine::doctype(const char* p, const char*) {
  // Each path leads to the same next state, so it is set before the character is looked at. A ">"
  // is left in place without an error here: for "<!DOCTYPE>" beforeDoctypeName sees it and reports
  // the missing name instead.
  state_ = TState::BeforeDoctypeName;
  if (is(*p, kSpace)) return p + 1;
  if (*p != '>') parseError("missing-whitespace-before-doctype-name");
  return p;
}

// 13.2.5.54 Before DOCTYPE name state
const char* TokenizerMachine::beforeDoctypeName(const char* p, const char* end) {
  // When the piece ends within white space, the state stays and no token has been started.
  // finish() counts on that: for this state it calls startDoctype itself.
  p = skipAll(p, end, kSpace);
  if (p == end) return p;
  // Called only once a character other than white space is at hand, so white space cut across
  // several pieces still starts the token once.
  startDoctype();
  if (*p == '>') {
    parseError("missing-doctype-name");
    doctype_.forceQuirks = true;
    state_ = TState::Data;
    emitDoctype();
    return p + 1;
  }
  doctype_.hasName = true;
  // The first character of the name is taken here, so hasName goes with a name that has at least
  // one character. A single NUL is replaced by hand; any that follow are handled as a run in
  // doctypeName.
  if (*p == '\0') {
    parseError("unexpected-null-character");
    grow(doctype_.name, kReplacementCharacter);
  } else {
    growByte(doctype_.name, toLower(*p));
  }
  state_ = TState::DoctypeName;
  return p + 1;
}

// 13.2.5.55 DOCTYPE name state
const char* TokenizerMachine::doctypeName(const char* p, const char* end) {
  // Takes the run up to ">", NUL or white space in one step, lower-cased, so "HTML" is stored as
  // "html". If the piece ends first, the state is kept and the next piece goes on growing the same
  // name.
  const char* stop = findDoctypeNameEnd(p, end);
  growLowered(doctype_.name, p, static_cast<std::size_t>(stop - p));
  if (stop == end) return stop;
  switch (*stop) {
    case '>':
      state_ = TState::Data;
      emitDoctype();
      break;
    case '\0':
      // Returns the end of the NUL run with the state unchanged, so the rest of the name is read
      // by another call of this function.
      return growNullReplacements(stop, end, doctype_.name);
    default:  // white space
      state_ = TState::AfterDoctypeName;
      break;
  }
  return stop + 1;
}

// 13.2.5.56 After DOCTYPE name state
const char* TokenizerMachine::afterDoctypeName(const char* p, const char* end) {
  p = skipAll(p, end, kSpace);
  if (p == end) return p;
  if (*p == '>') {
    state_ = TState::Data;
    emitDoctype();
    return p + 1;
  }
  // lookahead_ still holds the seven letters matched by markupDeclarationOpen. Without the clear,
  // the first letter pushed would make eight characters that begin neither keyword. It has to
  // happen here and not in afterDoctypeNameKeyword, which may be entered again halfway through a
  // word.
  lookahead_.clear();
  state_ = TState::AfterDoctypeNameKeyword;
  return p;
}

// The "anything else" branch of 13.2.5.56: looks for "PUBLIC" or "SYSTEM" in
// any case, one character at a time so that the word may span pieces.
const char* TokenizerMachine::afterDoctypeNameKeyword(const char* p, const char* end) {
  // With "PUB" at the end of one piece and "LIC" at the start of the next, the first call leaves
  // "pub" in lookahead_ and keeps the state, and the second call completes the word.
  while (p < end) {
    lookahead_.push_back(toLower(*p++));
    const std::string_view seen = lookahead_;
    const bool maybePublic = std::string_view("public").starts_with(seen);
    const bool maybeSystem = std::string_view("system").starts_with(seen);
    // Both keywords have six letters, so a prefix of that length is the whole word. The two differ
    // in their first letter, so at most one of the flags is set.
    if (seen.size() == 6 && (maybePublic || maybeSystem)) {
      state_ = maybePublic ? TState::AfterDoctypePublicKeyword : TState::AfterDoctypeSystemKeyword;
      return p;
    }
    // For "PUBLISH" the letters up to "publi" still fit, and the "S" makes "publis", which fits
    // neither word. Stepping back one is always within this piece, as that character was taken
    // from it in this same round.
    if (!maybePublic && !maybeSystem) {
      // The bogus DOCTYPE state ignores the letters held before the last
      // character, so only that one is reconsumed.
      parseError("invalid-character-sequence-after-doctype-name");
      doctype_.forceQuirks = true;
      state_ = TState::BogusDoctype;
      return p - 1;
    }
  }
  return p;
}

// 13.2.5.57 After DOCTYPE public keyword state, 13.2.5.63 after DOCTYPE system
// keyword state
const char* TokenizerMachine::afterDoctypeKeyword(const char* p, const char*) {
  const bool isPublic = state_ == TState::AfterDoctypePublicKeyword;
  const char c = *p;
  if (is(c, kSpace)) {
    state_ =
        isPublic ? TState::BeforeDoctypePublicIdentifier : TState::BeforeDoctypeSystemIdentifier;
    return p + 1;
  }
  // The quote is reported but still opens the identifier, so PUBLIC"x" yields the same identifier
  // as PUBLIC "x", without setting force-quirks.
  if (c == '"' || c == '\'') {
    parseError(isPublic ? "missing-whitespace-after-doctype-public-keyword"
                        : "missing-whitespace-after-doctype-system-keyword");
  }
  // The state must be set before the call, because beforeDoctypeIdentifier reads it to tell public
  // from system. The range passed is just the one character, which is known not to be white space,
  // so the call settles it at once and cannot stop at its end.
  state_ = isPublic ? TState::BeforeDoctypePublicIdentifier : TState::BeforeDoctypeSystemIdentifier;
  return beforeDoctypeIdentifier(p, p + 1);
}

// 13.2.5.58 Before DOCTYPE public identifier state, 13.2.5.64 before DOCTYPE
// system identifier state
const char* TokenizerMachine::beforeDoctypeIdentifier(const char* p, const char* end) {
  const bool isPublic = state_ == TState::BeforeDoctypePublicIdentifier;
  p = skipAll(p, end, kSpace);
  if (p == end) return p;
  switch (*p) {
    case '"':
    case '\'':
      if (isPublic) {
        // The flag is kept apart from the text so that PUBLIC "" counts as an identifier that is
        // present but empty, unlike one that was never given.
        doctype_.hasPublicId = true;
        doctype_.publicId.clear();
        // Beginning this part ends the one before it, such as the name, so the identifier must not
        // be grown before this call. The kind of quote seen here picks the state, which decides
        // what quote will close it.
        beginPart(TokenPart::DoctypeIdentifier, doctype_.publicId);
        state_ = *p == '"' ? TState::DoctypePublicIdentifierDoubleQuoted
                           : TState::DoctypePublicIdentifierSingleQuoted;
      } else {
        doctype_.hasSystemId = true;
        doctype_.systemId.clear();
        beginPart(TokenPart::DoctypeIdentifier, doctype_.systemId);
        state_ = *p == '"' ? TState::DoctypeSystemIdentifierDoubleQuoted
                           : TState::DoctypeSystemIdentifierSingleQuoted;
      }
      return p + 1;
    case '>':
      parseError(isPublic ? "missing-doctype-public-identifier"
                          : "missing-doctype-system-identifier");
      doctype_.forceQuirks = true;
      state_ = TState::Data;
      emitDoctype();
      return p + 1;
    // The character is not consumed. bogusDoctype looks at it again, so a NUL here is also
    // reported there.
    default:
      parseError(isPublic ? "missing-quote-before-doctype-public-identifier"
                          : "missing-quote-before-doctype-system-identifier");
      doctype_.forceQuirks = true;
      state_ = TState::BogusDoctype;
      return p;
  }
}

// 13.2.5.59-60 DOCTYPE public identifier (double-quoted, single-quoted) states,
// 13.2.5.65-66 DOCTYPE system identifier (double-quoted, single-quoted) states
const char* TokenizerMachine::doctypeIdentifierQuoted(const char* p, const char* end) {
  // One function serves four states: the state tells both which identifier grows and which quote
  // closes it. The other kind of quote is ordinary text.
  const bool isPublic = state_ == TState::DoctypePublicIdentifierDoubleQuoted ||
                        state_ == TState::DoctypePublicIdentifierSingleQuoted;
  const bool doubleQuoted = state_ == TState::DoctypePublicIdentifierDoubleQuoted ||
                            state_ == TState::DoctypeSystemIdentifierDoubleQuoted;
  std::string& id = isPublic ? doctype_.publicId : doctype_.systemId;
  const char* stop = doubleQuoted ? findDoubleQuotedIdEnd(p, end) : findSingleQuotedIdEnd(p, end);
  grow(id, p, static_cast<std::size_t>(stop - p));
  if (stop == end) return stop;
  switch (*stop) {
    case '\0':
      return growNullReplacements(stop, end, id);
    // A ">" ends the whole DOCTYPE even inside quotes, and the text read so far is kept: PUBLIC
    // "abc> emits the public identifier "abc" with force-quirks set.
    case '>':
      parseError(isPublic ? "abrupt-doctype-public-identifier"
                          : "abrupt-doctype-system-identifier");
      doctype_.forceQuirks = true;
      state_ = TState::Data;
      emitDoctype();
      break;
    default:  // the closing quote
      state_ =
          isPublic ? TState::AfterDoctypePublicIdentifier : TState::AfterDoctypeSystemIdentifier;
      break;
  }
  return stop + 1;
}

// 13.2.5.61 After DOCTYPE public identifier state
const char* TokenizerMachine::afterDoctypePublicIdentifier(const char* p, const char*) {
  const char c = *p;
  if (is(c, kSpace)) {
    state_ = TState::BetweenDoctypePublicAndSystemIdentifiers;
    return p + 1;
  }
  if (c == '"' || c == '\'') {
    parseError("missing-whitespace-between-doctype-public-and-system-identifiers");
  }
  // As in afterDoctypeKeyword, the next state's function is run on this one character, which is
  // not white space, so one of its switch branches decides the outcome.
  state_ = TState::BetweenDoctypePublicAndSystemIdentifiers;
  return betweenDoctypePublicAndSystemIdentifiers(p, p + 1);
}

// 13.2.5.62 Between DOCTYPE public and system identifiers state
const char* TokenizerMachine::betweenDoctypePublicAndSystemIdentifiers(const char* p,
                                                                       const char* end) {
  p = skipAll(p, end, kSpace);
  if (p == end) return p;
  switch (*p) {
    // The system identifier is optional after a public one, so ending here is no error and leaves
    // force-quirks alone.
    case '>':
      state_ = TState::Data;
      emitDoctype();
      return p + 1;
    case '"':
    case '\'':
      doctype_.hasSystemId = true;
      doctype_.systemId.clear();
      beginPart(TokenPart::DoctypeIdentifier, doctype_.systemId);
      state_ = *p == '"' ? TState::DoctypeSystemIdentifierDoubleQuoted
                         : TState::DoctypeSystemIdentifierSingleQuoted;
      return p + 1;
    default:
      parseError("missing-quote-before-doctype-system-identifier");
      doctype_.forceQuirks = true;
      state_ = TState::BogusDoctype;
      return p;
  }
}

// 13.2.5.67 After DOCTYPE system identifier state
const char* TokenizerMachine::afterDoctypeSystemIdentifier(const char* p, const char* end) {
  p = skipAll(p, end, kSpace);
  if (p == end) return p;
  if (*p == '>') {
    state_ = TState::Data;
    emitDoctype();
    return p + 1;
  }
  // Unlike the other DOCTYPE errors, this one leaves the force-quirks flag alone.
  parseError("unexpected-character-after-doctype-system-identifier");
  // The token already has all it will get; it is emitted later, when bogusDoctype reaches ">" or
  // finish() runs.
  state_ = TState::BogusDoctype;
  return p;
}

// 13.2.5.68 Bogus DOCTYPE state
const char* TokenizerMachine::bogusDoctype(const char* p, const char* end) {
  // The text skipped is not stored anywhere. A NUL is reported and passed over one at a time with
  // the state unchanged, so only ">" emits the token that the earlier states built.
  const char* stop = findBogusEnd(p, end);
  if (stop == end) return stop;
  if (*stop == '>') {
    state_ = TState::Data;
    emitDoctype();
  } else {
    parseError("unexpected-null-character");
  }
  return stop + 1;
}

}  // namespace reporow::html
