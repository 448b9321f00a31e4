// The tag table and the category table of 13.2.4.2 and 13.2.6.3.
#include "tags.h"

#include <array>
#include <string_view>

namespace reporow::html {

namespace {

// Turns tag names into Tag values and (namespace, tag) pairs into category bits. The names and the
// enum expand from the same macro list, so a Tag's number is also its index in the name and
// category tables; the empty first name belongs to Tag::Unknown. The HTML categories are worked
// out at compile time, whereas the hash table behind lookupTag is filled on its first call and
// only read afterwards.
constexpr std::array<std::string_view, kTagCount> kTagNames = {"",
#define REPOROW_TAG_NAME(e, n) n,
                                                               REPOROW_HTML_TAGS(REPOROW_TAG_NAME)
#undef REPOROW_TAG_NAME
};

using namespace category;

// List item scope and button scope stop at everything plain scope stops at, so the three bits are
// set together; table scope has its own shorter list.
constexpr std::uint16_t kDefaultScope = kScopeBoundary | kListItemBoundary | kButtonBoundary;

// Categories of HTML elements, indexed by Tag.
constexpr std::array<std::uint16_t, kTagCount> buildHtmlCategories() {
  std::array<std::uint16_t, kTagCount> table{};
  // This includes the slot of Tag::Unknown, so an HTML element with an unlisted name still counts
  // as an HTML element and has no other category.
  for (auto& bits : table) bits = kHtmlElement;
  auto add = [&table](std::initializer_list<Tag> tags, std::uint16_t bits) {
    for (Tag tag : tags) table[static_cast<std::size_t>(tag)] |= bits;
  };
  // The list of special elements (HTML part).
  add({Tag::Address,    Tag::Applet,   Tag::Area,       Tag::Article,  Tag::Aside,   Tag::Base,
       Tag::Basefont,   Tag::Bgsound,  Tag::Blockquote, Tag::Body,     Tag::Br,      Tag::Button,
       Tag::Caption,    Tag::Center,   Tag::Col,        Tag::Colgroup, Tag::Dd,      Tag::Details,
       Tag::Dir,        Tag::Div,      Tag::Dl,         Tag::Dt,       Tag::Embed,   Tag::Fieldset,
       Tag::Figcaption, Tag::Figure,   Tag::Footer,     Tag::Form,     Tag::Frame,   Tag::Frameset,
       Tag::H1,         Tag::H2,       Tag::H3,         Tag::H4,       Tag::H5,      Tag::H6,
       Tag::Head,       Tag::Header,   Tag::Hgroup,     Tag::Hr,       Tag::Html,    Tag::Iframe,
       Tag::Img,        Tag::Input,    Tag::Keygen,     Tag::Li,       Tag::Link,    Tag::Listing,
       Tag::Main,       Tag::Marquee,  Tag::Menu,       Tag::Meta,     Tag::Nav,     Tag::Noembed,
       Tag::Noframes,   Tag::Noscript, Tag::Object,     Tag::Ol,       Tag::P,       Tag::Param,
       Tag::Plaintext,  Tag::Pre,      Tag::Script,     Tag::Search,   Tag::Section, Tag::Select,
       Tag::Source,     Tag::Style,    Tag::Summary,    Tag::Table,    Tag::Tbody,   Tag::Td,
       Tag::Template,   Tag::Textarea, Tag::Tfoot,      Tag::Th,       Tag::Thead,   Tag::Title,
       Tag::Tr,         Tag::Track,    Tag::Ul,         Tag::Wbr,      Tag::Xmp},
      kSpecial | kLiStop);
  // These must follow the bulk add above, which gave kLiStop to every special element; clearing it
  // earlier would be undone.
  table[static_cast<std::size_t>(Tag::Address)] &= ~kLiStop;
  table[static_cast<std::size_t>(Tag::Div)] &= ~kLiStop;
  table[static_cast<std::size_t>(Tag::P)] &= ~kLiStop;
  add({Tag::A, Tag::B, Tag::Big, Tag::Code, Tag::Em, Tag::Font, Tag::I, Tag::Nobr, Tag::S,
       Tag::Small, Tag::Strike, Tag::Strong, Tag::Tt, Tag::U},
      kFormatting);
  add({Tag::Applet, Tag::Caption, Tag::Html, Tag::Table, Tag::Td, Tag::Th, Tag::Marquee,
       Tag::Object, Tag::Template},
      kDefaultScope);
  // An ol or ul hides an outer li from list item scope only: with li, ul, span open, the li is
  // still in plain scope.
  add({Tag::Ol, Tag::Ul}, kListItemBoundary);
  add({Tag::Button}, kButtonBoundary);
  add({Tag::Html, Tag::Table, Tag::Template}, kTableBoundary);
  add({Tag::Select, Tag::Td, Tag::Th, Tag::Tr, Tag::Tbody, Tag::Thead, Tag::Tfoot, Tag::Caption,
       Tag::Colgroup, Tag::Table, Tag::Template, Tag::Head, Tag::Body, Tag::Frameset, Tag::Html},
      kResetMode);
  add({Tag::Dd, Tag::Dt, Tag::Li, Tag::Optgroup, Tag::Option, Tag::P, Tag::Rb, Tag::Rp, Tag::Rt,
       Tag::Rtc},
      kImpliedEnd | kImpliedEndThorough);
  // The tags of the previous call have both bits, so the thorough set contains the ordinary one
  // and adds these table parts.
  add({Tag::Caption, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr},
      kImpliedEndThorough);
  return table;
}

constexpr std::array<std::uint16_t, kTagCount> kHtmlCategories = buildHtmlCategories();

}  // namespace

// Open addressing over a power-of-two table with FNV-1a: the tokenizer hands
// every tag name through here.
namespace {

// Must stay a power of two for the masking, and larger than the number of tags, since both probe
// loops end only at an empty slot.
constexpr std::size_t kSlots = 512;

std::uint32_t hashName(std::string_view name) {
  std::uint32_t h = 2166136261u;
  // The cast keeps bytes above 127 from being sign-extended into the upper bits of the hash.
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

struct TagTable {
  std::array<std::uint16_t, kSlots> slots{};  // Tag values, 0 for empty
  TagTable() {
    // Starts at 1 because a slot value of 0 means empty.
    for (std::size_t i = 1; i < kTagCount; ++i) {
      std::size_t at = hashName(kTagNames[i]) & (kSlots - 1);
      while (slots[at] != 0) at = (at + 1) & (kSlots - 1);
      slots[at] = static_cast<std::uint16_t>(i);
    }
  }
};

}  // namespace

Tag lookupTag(std::string_view name) {
  static const TagTable table;
  // The longest listed name, "annotation-xml", has 14 characters, so longer input is turned away
  // without hashing; a longer name added to the list needs this limit raised.
  if (name.empty() || name.size() > 14) return Tag::Unknown;
  std::size_t at = hashName(name) & (kSlots - 1);
  while (table.slots[at] != 0) {
    // Different names can share a run of slots, so the name itself is compared. The match is
    // exact: "DIV" is not found, "div" is.
    if (kTagNames[table.slots[at]] == name) return static_cast<Tag>(table.slots[at]);
    at = (at + 1) & (kSlots - 1);
  }
  return Tag::Unknown;
}

std::string_view tagName(Tag tag) { return kTagNames[static_cast<std::size_t>(tag)]; }

// The same tag can differ by namespace: an SVG title is a scope boundary and an HTML title is not.
// Foreign elements never get kHtmlElement, and those not listed here get 0. The listed ones lack
// kTableBoundary, so table scope looks straight through them.
std::uint16_t categoriesOf(Namespace ns, Tag tag) {
  switch (ns) {
    case Namespace::HTML:
      return kHtmlCategories[static_cast<std::size_t>(tag)];
    case Namespace::MathML:
      switch (tag) {
        case Tag::Mi:
        case Tag::Mo:
        case Tag::Mn:
        case Tag::Ms:
        case Tag::Mtext:
        case Tag::AnnotationXml:
          return kSpecial | kLiStop | kDefaultScope;
        default:
          return 0;
      }
    case Namespace::SVG:
      switch (tag) {
        case Tag::ForeignObject:
        case Tag::Desc:
        case Tag::Title:
          return kSpecial | kLiStop | kDefaultScope;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

}  // namespace reporow::html
