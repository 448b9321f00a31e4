// End of input: the "EOF" entry of every state, applied until one of them
// emits the end-of-file token. States whose EOF entry is "reconsume in" some
// other state move there and go round again.
#include "tokenizer_machine.h"

namespace reporow::html {

// Settles whatever the current state has left pending when the input ends, then emits the
// end-of-file token. A case that returns has emitted that token; a case that breaks has moved on,
// so that the next round applies the new state's entry. Text that was consumed but held back, such
// as "<" or "]]", is emitted before the move. For instance, "&#" in data goes to the decimal start
// state, then back to data through returnState_, and ends there.
void TokenizerMachine::finish() {
  // After stop() nothing more reaches the sink from here, not even the end-of-file token.
  if (finished_) return;
  for (;;) {
    switch (state_) {
      case TState::Data:
      case TState::RCDATA:
      case TState::RAWTEXT:
      case TState::ScriptData:
      case TState::PLAINTEXT:
        emitEndOfFile();
        return;

      case TState::TagOpen:
        parseError("eof-before-tag-name");
        emitCharacters("<");
        emitEndOfFile();
        return;
      case TState::EndTagOpen:
        parseError("eof-before-tag-name");
        emitCharacters("</");
        emitEndOfFile();
        return;

      case TState::RcdataLessThanSign:
      case TState::RawtextLessThanSign:
      case TState::ScriptDataLessThanSign:
      case TState::ScriptDataEscapedLessThanSign:
        emitCharacters("<");
        // The assignment reads the old state first. An escaped script goes back to its escaped
        // state, whose entry then reports the unfinished comment-like text.
        state_ = state_ == TState::ScriptDataEscapedLessThanSign ? TState::ScriptDataEscaped
                                                                 : textStateOf(state_);
        break;
      case TState::RcdataEndTagOpen:
      case TState::RawtextEndTagOpen:
      case TState::ScriptDataEndTagOpen:
      case TState::ScriptDataEscapedEndTagOpen:
        emitCharacters("</");
        state_ = textStateOf(state_);
        break;
      case TState::RcdataEndTagName:
      case TState::RawtextEndTagName:
      case TState::ScriptDataEndTagName:
      case TState::ScriptDataEscapedEndTagName:
        // The input "</scr" matched no full end tag, so it comes out as text: first the "</", then
        // the letters collected in temporary_.
        emitCharacters("</");
        emitCharacters(temporary_);
        state_ = textStateOf(state_);
        break;

      // An escape that has only begun falls back to plain script data, which ends without an
      // error. A double escape that has only begun falls back to the escaped state, which does
      // report one.
      case TState::ScriptDataEscapeStart:
      case TState::ScriptDataEscapeStartDash:
        state_ = TState::ScriptData;
        break;
      case TState::ScriptDataEscaped:
      case TState::ScriptDataEscapedDash:
      case TState::ScriptDataEscapedDashDash:
      case TState::ScriptDataDoubleEscaped:
      case TState::ScriptDataDoubleEscapedDash:
      case TState::ScriptDataDoubleEscapedDashDash:
        parseError("eof-in-script-html-comment-like-text");
        emitEndOfFile();
        return;
      case TState::ScriptDataDoubleEscapeStart:
        state_ = TState::ScriptDataEscaped;
        break;
      case TState::ScriptDataDoubleEscapedLessThanSign:
      case TState::ScriptDataDoubleEscapeEnd:
        state_ = TState::ScriptDataDoubleEscaped;
        break;

      // The tag being built is dropped.
      case TState::TagName:
      case TState::BeforeAttributeName:
      case TState::AttributeName:
      case TState::AfterAttributeName:
      case TState::BeforeAttributeValue:
      case TState::AttributeValueDoubleQuoted:
      case TState::AttributeValueSingleQuoted:
      case TState::AttributeValueUnquoted:
      case TState::AfterAttributeValueQuoted:
      case TState::SelfClosingStartTag:
        parseError("eof-in-tag");
        emitEndOfFile();
        return;

      case TState::BogusComment:
        emitComment();
        emitEndOfFile();
        return;
      // What was held while looking for a keyword becomes the comment's data: "<!DOC" gives a
      // comment "DOC". The bogus comment entry then emits it without a second error.
      case TState::MarkupDeclarationOpen:
        parseError("incorrectly-opened-comment");
        startComment(lookahead_);
        state_ = TState::BogusComment;
        break;
      // The "<" and "!" of these states were already added to comment_ when they were read, so
      // only the state has to change.
      case TState::CommentStart:
      case TState::CommentLessThanSign:
      case TState::CommentLessThanSignBang:
        state_ = TState::Comment;
        break;
      case TState::CommentLessThanSignBangDash:
        state_ = TState::CommentEndDash;
        break;
      case TState::CommentLessThanSignBangDashDash:
        state_ = TState::CommentEnd;
        break;
      // Dashes and a "!" that might have been part of the closing "-->" exist only as the state
      // and are left out of the data: both "<!--a-" and "<!--a--!" give the comment "a".
      case TState::CommentStartDash:
      case TState::Comment:
      case TState::CommentEndDash:
      case TState::CommentEnd:
      case TState::CommentEndBang:
        parseError("eof-in-comment");
        emitComment();
        emitEndOfFile();
        return;

      // In these two states beforeDoctypeName has not yet started a token, so it is started here.
      // The later DOCTYPE states keep the one they have been filling.
      case TState::Doctype:
      case TState::BeforeDoctypeName:
        parseError("eof-in-doctype");
        startDoctype();
        doctype_.forceQuirks = true;
        emitDoctype();
        emitEndOfFile();
        return;
      // A partial keyword such as "PUB" is treated like a wrong one: this error stands in place of
      // eof-in-doctype, and the bogus DOCTYPE entry emits the token.
      case TState::AfterDoctypeNameKeyword:
        parseError("invalid-character-sequence-after-doctype-name");
        doctype_.forceQuirks = true;
        state_ = TState::BogusDoctype;
        break;
      case TState::DoctypeName:
      case TState::AfterDoctypeName:
      case TState::AfterDoctypePublicKeyword:
      case TState::BeforeDoctypePublicIdentifier:
      case TState::DoctypePublicIdentifierDoubleQuoted:
      case TState::DoctypePublicIdentifierSingleQuoted:
      case TState::AfterDoctypePublicIdentifier:
      case TState::BetweenDoctypePublicAndSystemIdentifiers:
      case TState::AfterDoctypeSystemKeyword:
      case TState::BeforeDoctypeSystemIdentifier:
      case TState::DoctypeSystemIdentifierDoubleQuoted:
      case TState::DoctypeSystemIdentifierSingleQuoted:
      case TState::AfterDoctypeSystemIdentifier:
        parseError("eof-in-doctype");
        doctype_.forceQuirks = true;
        emitDoctype();
        emitEndOfFile();
        return;
      // The error was reported on the way into this state, and force-quirks keeps the value it was
      // given there.
      case TState::BogusDoctype:
        emitDoctype();
        emitEndOfFile();
        return;

      case TState::CdataSection:
        parseError("eof-in-cdata");
        emitEndOfFile();
        return;
      // The brackets might have begun "]]>" and were held back, so they are emitted as text before
      // the section's own entry reports the error.
      case TState::CdataSectionBracket:
        emitCharacters("]");
        state_ = TState::CdataSection;
        break;
      case TState::CdataSectionEnd:
        emitCharacters("]]");
        state_ = TState::CdataSection;
        break;

      case TState::CharacterReference:
        flushCharacterReference("&");
        state_ = returnState_;
        break;
      // The -1 says that no character follows. The loop relies on this call, as on
      // numericCharacterReferenceEnd below, to move state_ on.
      case TState::NamedCharacterReference:
        resolveNamedCharacterReference(-1);
        break;
      case TState::AmbiguousAmpersand:
        state_ = returnState_;
        break;
      case TState::NumericCharacterReference:
        state_ = TState::DecimalCharacterReferenceStart;
        break;
      case TState::HexadecimalCharacterReferenceStart:
      case TState::DecimalCharacterReferenceStart:
        parseError("absence-of-digits-in-numeric-character-reference");
        flushUnconsumedReference();
        state_ = returnState_;
        break;
      // The digits read so far still count: "&#65" is reported for its missing semicolon and
      // yields "A".
      case TState::HexadecimalCharacterReference:
      case TState::DecimalCharacterReference:
        parseError("missing-semicolon-after-character-reference");
        numericCharacterReferenceEnd();
        break;
    }
  }
}

}  // namespace reporow::html
