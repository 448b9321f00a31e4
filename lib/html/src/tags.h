// Interned tag names and the categories the tree builder asks about (13.2.4.2,
// 13.2.6.3): every name the tree-construction rules mention gets a Tag, and a
// (namespace, tag) pair maps to a set of category bits.
#pragma once

#include <cstdint>
#include <string_view>

#include "reporow/html/parser.h"

namespace reporow::html {

// X(enumerator, "name"): the lower-case names the rules mention, HTML, MathML
// and SVG alike (SVG names by their lower-cased token form, e.g. foreignobject).
// (Kept by hand, several names a line.)
// clang-format off
#define REPOROW_HTML_TAGS(X)                                                                   \
  X(A, "a") X(Address, "address") X(AnnotationXml, "annotation-xml") X(Applet, "applet")        \
  X(Area, "area") X(Article, "article") X(Aside, "aside") X(B, "b") X(Base, "base")              \
  X(Basefont, "basefont") X(Bgsound, "bgsound") X(Big, "big") X(Blockquote, "blockquote")        \
  X(Body, "body") X(Br, "br") X(Button, "button") X(Caption, "caption") X(Center, "center")      \
  X(Code, "code") X(Col, "col") X(Colgroup, "colgroup") X(Dd, "dd") X(Desc, "desc")              \
  X(Details, "details") X(Dialog, "dialog") X(Dir, "dir") X(Div, "div") X(Dl, "dl")              \
  X(Dt, "dt") X(Em, "em") X(Embed, "embed") X(Fieldset, "fieldset")                             \
  X(Figcaption, "figcaption") X(Figure, "figure") X(Font, "font") X(Footer, "footer")           \
  X(ForeignObject, "foreignobject") X(Form, "form") X(Frame, "frame") X(Frameset, "frameset")    \
  X(H1, "h1") X(H2, "h2") X(H3, "h3") X(H4, "h4") X(H5, "h5") X(H6, "h6") X(Head, "head")        \
  X(Header, "header") X(Hgroup, "hgroup") X(Hr, "hr") X(Html, "html") X(I, "i")                 \
  X(Iframe, "iframe") X(Image, "image") X(Img, "img") X(Input, "input") X(Keygen, "keygen")      \
  X(Li, "li") X(Link, "link") X(Listing, "listing") X(Main, "main") X(Malignmark, "malignmark")  \
  X(Marquee, "marquee") X(Math, "math") X(Menu, "menu") X(Meta, "meta") X(Mglyph, "mglyph")      \
  X(Mi, "mi") X(Mn, "mn") X(Mo, "mo") X(Ms, "ms") X(Mtext, "mtext") X(Nav, "nav")                \
  X(Nobr, "nobr") X(Noembed, "noembed") X(Noframes, "noframes") X(Noscript, "noscript")          \
  X(Object, "object") X(Ol, "ol") X(Optgroup, "optgroup") X(Option, "option") X(P, "p")          \
  X(Param, "param") X(Plaintext, "plaintext") X(Pre, "pre") X(Rb, "rb") X(Rp, "rp")              \
  X(Rt, "rt") X(Rtc, "rtc") X(Ruby, "ruby") X(S, "s") X(Script, "script") X(Search, "search")    \
  X(Section, "section") X(Select, "select") X(Small, "small") X(Source, "source")               \
  X(Span, "span") X(Strike, "strike") X(Strong, "strong") X(Style, "style") X(Sub, "sub")        \
  X(Summary, "summary") X(Sup, "sup") X(Svg, "svg") X(Table, "table") X(Tbody, "tbody")          \
  X(Td, "td") X(Template, "template") X(Textarea, "textarea") X(Tfoot, "tfoot") X(Th, "th")      \
  X(Thead, "thead") X(Title, "title") X(Tr, "tr") X(Track, "track") X(Tt, "tt") X(U, "u")        \
  X(Ul, "ul") X(Var, "var") X(Wbr, "wbr") X(Xmp, "xmp")
// clang-format on

enum class Tag : std::uint16_t {
  Unknown = 0,
#define REPOROW_TAG_ENUM(e, n) e,
  REPOROW_HTML_TAGS(REPOROW_TAG_ENUM)
#undef REPOROW_TAG_ENUM
      Count
};

constexpr std::size_t kTagCount = static_cast<std::size_t>(Tag::Count);

// The tag of a lower-case name, Tag::Unknown for names the rules never mention.
Tag lookupTag(std::string_view name);
// The name of a known tag ("" for Tag::Unknown).
std::string_view tagName(Tag tag);

// Category bits of an element, by namespace and (lower-cased) tag.
namespace category {
constexpr std::uint16_t kSpecial = 1u << 0;             // 13.2.4.2 "special"
constexpr std::uint16_t kFormatting = 1u << 1;          // 13.2.4.2 "formatting"
constexpr std::uint16_t kScopeBoundary = 1u << 2;       // "has an element in scope"
constexpr std::uint16_t kListItemBoundary = 1u << 3;    // "... in list item scope"
constexpr std::uint16_t kButtonBoundary = 1u << 4;      // "... in button scope"
constexpr std::uint16_t kTableBoundary = 1u << 5;       // "... in table scope"
constexpr std::uint16_t kLiStop = 1u << 6;              // special but not address, div, p
constexpr std::uint16_t kResetMode = 1u << 7;           // named by "reset the insertion mode"
constexpr std::uint16_t kImpliedEnd = 1u << 8;          // "generate implied end tags"
constexpr std::uint16_t kImpliedEndThorough = 1u << 9;  // "... thoroughly"
constexpr std::uint16_t kHtmlElement = 1u << 10;        // in the HTML namespace
// Set on a stack entry, never by categoriesOf: a MathML annotation-xml element
// whose encoding attribute made it an HTML integration point.
constexpr std::uint16_t kHtmlIntegrationPoint = 1u << 11;
}  // namespace category

std::uint16_t categoriesOf(Namespace ns, Tag tag);

// Start tags that several modes hand on as one set.
// base, basefont, bgsound, link, meta, noframes, script, style, template and
// title: "in body", "after head" and "in template" process them using the
// rules for "in head".
constexpr bool isInHeadStartTag(Tag tag) {
  switch (tag) {
    case Tag::Base:
    case Tag::Basefont:
    case Tag::Bgsound:
    case Tag::Link:
    case Tag::Meta:
    case Tag::Noframes:
    case Tag::Script:
    case Tag::Style:
    case Tag::Template:
    case Tag::Title:
      return true;
    default:
      return false;
  }
}

// caption, col, colgroup, tbody, td, tfoot, th, thead and tr, the parts of a
// table: as start tags they close a caption ("in caption") or a cell ("in
// cell"); "in body" ignores them as start tags and "in table" as end tags.
constexpr bool isTablePartTag(Tag tag) {
  switch (tag) {
    case Tag::Caption:
    case Tag::Col:
    case Tag::Colgroup:
    case Tag::Tbody:
    case Tag::Td:
    case Tag::Tfoot:
    case Tag::Th:
    case Tag::Thead:
    case Tag::Tr:
      return true;
    default:
      return false;
  }
}

}  // namespace reporow::html
