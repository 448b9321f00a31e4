// 13.2.6.4.1-3: the "initial", "before html" and "before head" insertion modes,
// and quirks mode from the DOCTYPE.
#include <array>
#include <string_view>

#include "reporow/text.h"
#include "tree_builder.h"

namespace reporow::html {

namespace {

using text::ascii::equalsIgnoringCase;
using text::ascii::startsWithIgnoringCase;

// Matched at the start of the public identifier, ignoring case. Each entry ends in "//" so that
// any language suffix is accepted: "-//W3C//DTD HTML 3.2//EN" matches the entry without "EN". The
// array size must equal the number of entries, since a larger one leaves empty strings at the end
// and every identifier starts with an empty prefix.
constexpr std::array<std::string_view, 55> kQuirksPublicPrefixes = {
    "+//Silmaril//dtd html Pro v0r11 19970101//",
    "-//AS//DTD HTML 3.0 asWedit + extensions//",
    "-//AdvaSoft Ltd//DTD HTML 3.0 asWedit + extensions//",
    "-//IETF//DTD HTML 2.0 Level 1//",
    "-//IETF//DTD HTML 2.0 Level 2//",
    "-//IETF//DTD HTML 2.0 Strict Level 1//",
    "-//IETF//DTD HTML 2.0 Strict Level 2//",
    "-//IETF//DTD HTML 2.0 Strict//",
    "-//IETF//DTD HTML 2.0//",
    "-//IETF//DTD HTML 2.1E//",
    "-//IETF//DTD HTML 3.0//",
    "-//IETF//DTD HTML 3.2 Final//",
    "-//IETF//DTD HTML 3.2//",
    "-//IETF//DTD HTML 3//",
    "-//IETF//DTD HTML Level 0//",
    "-//IETF//DTD HTML Level 1//",
    "-//IETF//DTD HTML Level 2//",
    "-//IETF//DTD HTML Level 3//",
    "-//IETF//DTD HTML Strict Level 0//",
    "-//IETF//DTD HTML Strict Level 1//",
    "-//IETF//DTD HTML Strict Level 2//",
    "-//IETF//DTD HTML Strict Level 3//",
    "-//IETF//DTD HTML Strict//",
    "-//IETF//DTD HTML//",
    "-//Metrius//DTD Metrius Presentational//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 2.0 Tables//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 3.0 Tables//",
    "-//Netscape Comm. Corp.//DTD HTML//",
    "-//Netscape Comm. Corp.//DTD Strict HTML//",
    "-//O'Reilly and Associates//DTD HTML 2.0//",
    "-//O'Reilly and Associates//DTD HTML Extended 1.0//",
    "-//O'Reilly and Associates//DTD HTML Extended Relaxed 1.0//",
    "-//SQ//DTD HTML 2.0 HoTMetaL + extensions//",
    "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
    "-//SoftQuad//DTD HoTMetaL PRO 4.0::19971010::extensions to HTML 4.0//",
    "-//Spyglass//DTD HTML 2.0 Extended//",
    "-//Sun Microsystems Corp.//DTD HotJava HTML//",
    "-//Sun Microsystems Corp.//DTD HotJava Strict HTML//",
    "-//W3C//DTD HTML 3 1995-03-24//",
    "-//W3C//DTD HTML 3.2 Draft//",
    "-//W3C//DTD HTML 3.2 Final//",
    "-//W3C//DTD HTML 3.2//",
    "-//W3C//DTD HTML 3.2S Draft//",
    "-//W3C//DTD HTML 4.0 Frameset//",
    "-//W3C//DTD HTML 4.0 Transitional//",
    "-//W3C//DTD HTML Experimental 19960712//",
    "-//W3C//DTD HTML Experimental 970421//",
    "-//W3C//DTD W3 HTML//",
    "-//W3O//DTD W3 HTML 3.0//",
    "-//WebTechs//DTD Mozilla HTML 2.0//",
    "-//WebTechs//DTD Mozilla HTML//",
};

// The order of the tests matters: the quirks cases return first, then limited quirks, and whatever
// remains is no-quirks. A plain html DOCTYPE without identifiers skips every identifier test and
// gets NoQuirks. The has flags are consulted as well as the strings, because a missing identifier
// and an empty one can give different results.
QuirksMode quirksModeOf(const DoctypeToken& d) {
  std::string_view publicId = d.hasPublicId ? std::string_view(d.publicId) : std::string_view();
  std::string_view systemId = d.hasSystemId ? std::string_view(d.systemId) : std::string_view();
  if (d.forceQuirks || !d.hasName || d.name != "html") return QuirksMode::Quirks;
  if (d.hasPublicId) {
    // These three are compared as whole strings. As a prefix, "HTML" would also catch longer
    // identifiers.
    if (equalsIgnoringCase(publicId, "-//W3O//DTD W3 HTML Strict 3.0//EN//") ||
        equalsIgnoringCase(publicId, "-/W3C/DTD HTML 4.0 Transitional/EN") ||
        equalsIgnoringCase(publicId, "HTML")) {
      return QuirksMode::Quirks;
    }
    for (std::string_view prefix : kQuirksPublicPrefixes) {
      if (startsWithIgnoringCase(publicId, prefix)) return QuirksMode::Quirks;
    }
  }
  if (d.hasSystemId &&
      equalsIgnoringCase(systemId, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")) {
    return QuirksMode::Quirks;
  }
  if (d.hasPublicId) {
    bool html401 = startsWithIgnoringCase(publicId, "-//W3C//DTD HTML 4.01 Frameset//") ||
                   startsWithIgnoringCase(publicId, "-//W3C//DTD HTML 4.01 Transitional//");
    // For HTML 4.01 Frameset and Transitional the system identifier decides: without one the
    // result is Quirks, with one it is LimitedQuirks. The XHTML 1.0 pair below gives LimitedQuirks
    // either way.
    if (html401 && !d.hasSystemId) return QuirksMode::Quirks;
    if (startsWithIgnoringCase(publicId, "-//W3C//DTD XHTML 1.0 Frameset//") ||
        startsWithIgnoringCase(publicId, "-//W3C//DTD XHTML 1.0 Transitional//") ||
        (html401 && d.hasSystemId)) {
      return QuirksMode::LimitedQuirks;
    }
  }
  return QuirksMode::NoQuirks;
}

// The end tags "before html" and "before head" treat as anything else; they
// ignore any other.
bool isHeadBodyHtmlOrBr(Tag tag) {
  return tag == Tag::Head || tag == Tag::Body || tag == Tag::Html || tag == Tag::Br;
}

}  // namespace

// 13.2.6.4.1 The "initial" insertion mode.
Step TreeBuilder::initial(Token& token) {
  switch (token.type) {
    case TokenType::Characters:
      if (takeLeadingWhitespace(token)) return done();  // ignored
      break;
    case TokenType::Comment:
      // No element is open yet, so the comment goes directly under the document. The mode does not
      // change, so a DOCTYPE after a comment still sets the quirks mode.
      insertCommentAt(token.text, DomBuilder::root(document_));
      return done();
    case TokenType::Doctype: {
      const DoctypeToken& d = *token.doctype;
      MutableNode* doctype = DomBuilder::newDoctype(arena_, d.name, d.publicId, d.systemId);
      DomBuilder::insert(*DomBuilder::root(document_), *doctype, nullptr);
      quirks_ = quirksModeOf(d);
      mode_ = Mode::BeforeHtml;
      return done();
    }
    default:
      break;
  }
  // Anything else: no DOCTYPE, so quirks mode.
  quirks_ = QuirksMode::Quirks;
  // The token itself is not used up; beforeHtml handles it next. Having left this mode, the parser
  // ignores a DOCTYPE that comes later, and the quirks mode stays as set.
  return reprocessIn(Mode::BeforeHtml);
}

// 13.2.6.4.2 The "before html" insertion mode.
Step TreeBuilder::beforeHtml(Token& token) {
  switch (token.type) {
    case TokenType::Doctype:
      return done();
    case TokenType::Comment:
      insertCommentAt(token.text, DomBuilder::root(document_));
      return done();
    case TokenType::Characters:
      if (takeLeadingWhitespace(token)) return done();
      break;
    case TokenType::StartTag:
      if (token.tag == Tag::Html) {
        // The element is created and attached to the document by hand, as the stack is still empty
        // and there is no current node to insert into. Pushing it gives the later modes their
        // first current node.
        MutableNode* html = createElementForToken(token, Namespace::HTML);
        DomBuilder::insert(*DomBuilder::root(document_), *html, nullptr);
        pushOpen(html, id(Tag::Html));
        mode_ = Mode::BeforeHead;
        return done();
      }
      break;
    case TokenType::EndTag:
      // A stray end tag such as that of p is dropped without creating anything, while that of body
      // falls through and causes the html element to be made.
      if (!isHeadBodyHtmlOrBr(token.tag)) return done();
      break;
    default:
      break;
  }
  // Made without a token, so it gets no attributes. Like the tagged case it must be both inserted
  // under the document and pushed before "before head" runs, since that mode inserts into the
  // current node.
  MutableNode* html =
      DomBuilder::newElement(arena_, Namespace::HTML, static_cast<std::uint16_t>(Tag::Html),
                             tagName(Tag::Html), nullptr, 0);
  DomBuilder::insert(*DomBuilder::root(document_), *html, nullptr);
  pushOpen(html, id(Tag::Html));
  return reprocessIn(Mode::BeforeHead);
}

// 13.2.6.4.3 The "before head" insertion mode.
Step TreeBuilder::beforeHead(Token& token) {
  switch (token.type) {
    case TokenType::Characters:
      if (takeLeadingWhitespace(token)) return done();
      break;
    case TokenType::Comment:
      insertComment(token.text);
      return done();
    case TokenType::Doctype:
      return done();
    case TokenType::StartTag:
      // The html element already exists by now, so a second html start tag is left to the in body
      // rules and does not create another.
      if (token.tag == Tag::Html) return useRules(Mode::InBody);
      if (token.tag == Tag::Head) {
        // head_ is kept beyond the life of the stack entry: afterHead pushes this same node back
        // when a late head-only tag such as title arrives.
        head_ = insertHtmlElement(token);
        mode_ = Mode::InHead;
        return done();
      }
      break;
    case TokenType::EndTag:
      if (!isHeadBodyHtmlOrBr(token.tag)) return done();
      break;
    default:
      break;
  }
  // The head is made even when the source has none. For input that starts with a p tag, beforeHtml
  // makes html, this line makes head, inHead pops it, afterHead inserts body, and only then do the
  // in body rules see the p.
  head_ = insertHtmlElementNamed(Tag::Head);
  return reprocessIn(Mode::InHead);
}

}  // namespace reporow::html
