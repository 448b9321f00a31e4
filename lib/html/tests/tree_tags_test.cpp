// The tag table against the standard's own lists: every Tag's name maps back
// to it, and the special and formatting categories are exactly the elements
// that 13.2.4.2 lists (read from the standard's text at test time).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "shared_suite.h"
#include "tags.h"

namespace reporow::html {
namespace {

// Walks the table by index from 1, leaving entry 0 out. `insert(...).second` is false when a name
// is already in the set, so two tags sharing a name fail here even if the lookup of one of them
// succeeds.
TEST(TreeTags, EveryTagNameLooksUpToItself) {
  std::set<std::string_view> names;
  for (std::size_t i = 1; i < kTagCount; ++i) {
    auto tag = static_cast<Tag>(i);
    std::string_view name = tagName(tag);
    EXPECT_EQ(lookupTag(name), tag) << name;
    EXPECT_TRUE(names.insert(name).second) << "duplicate " << name;
  }
  EXPECT_EQ(lookupTag(""), Tag::Unknown);
  EXPECT_EQ(lookupTag("DIV"), Tag::Unknown);  // the tokenizer lower-cases names
  // These two names begin with a complete tag name and go on past it, so a lookup that matched
  // only a prefix, or compared only the first characters of a long name, would fail here.
  EXPECT_EQ(lookupTag("divx"), Tag::Unknown);
  EXPECT_EQ(lookupTag("annotation-xml-long-name"), Tag::Unknown);
}

// The paragraph of 13.2.4.2 that starts with `heading` up to the blank line.
std::string paragraphAfter(const std::string& text, const std::string& heading) {
  // The result starts with the heading text itself, so callers still have to cut off the
  // introductory words. A heading that is not found gives an empty string, which the caller
  // asserts against.
  std::size_t at = text.find(heading);
  if (at == std::string::npos) return {};
  std::size_t end = text.find("\n\n", at);
  // With no blank line after the heading, `end` is npos; the count is then still huge and `substr`
  // clamps it to the rest of the text.
  return text.substr(at, end - at);
}

// The lower-case words (letters, digits, "-") of a list such as "a, b, and c".
std::set<std::string> wordsOf(std::string_view text) {
  std::set<std::string> words;
  std::string word;
  for (char c : text) {
    // A digit or hyphen can continue a word but not start one: "h1" and "annotation-xml" stay
    // whole. A capital ends a word, so "foreignObject" would give "foreign" and "bject"; only
    // lists of lower-case names can be passed.
    if ((c >= 'a' && c <= 'z') || (!word.empty() && ((c >= '0' && c <= '9') || c == '-'))) {
      word += c;
    } else {
      if (!word.empty() && word != "and") words.insert(word);
      word.clear();
    }
  }
  // The last word has no separator after it when the text ends in a letter, so it is added here.
  if (!word.empty() && word != "and") words.insert(word);
  return words;
}

std::string standardText() {
  // A file that cannot be opened is not reported: nothing is copied and the result is an empty
  // string, which the caller takes as "missing" and skips the test.
  std::ifstream in(std::string(REPOROW_SHARED_DIR) + "/html-standard/parsing.txt");
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

TEST(TreeTags, SpecialAndFormattingMatchTheStandardsLists) {
  std::string text = standardText();
  if (text.empty())
    REPOROW_SKIP_MISSING_SHARED(std::string(REPOROW_SHARED_DIR) + "/html-standard/parsing.txt");
  std::string special = paragraphAfter(text, "The following elements have varying levels");
  std::string formatting =
      paragraphAfter(text, "The following HTML elements are those that end up");
  // Without these two stops, a reworded heading would leave an empty paragraph, and the cuts below
  // would work on nothing.
  ASSERT_FALSE(special.empty());
  ASSERT_FALSE(formatting.empty());

  // "HTML's address, applet, ...; MathML mi, ...; and SVG foreignObject, ..."
  std::string htmlPart = special.substr(special.find("HTML's") + 6);
  // The list for HTML ends at the first semicolon; cutting there keeps the MathML and SVG names,
  // and the capital in "foreignObject", away from `wordsOf`.
  htmlPart = htmlPart.substr(0, htmlPart.find(';'));
  std::set<std::string> expected = wordsOf(htmlPart);
  ASSERT_GT(expected.size(), 80u);
  std::set<std::string> actual;
  for (std::size_t i = 1; i < kTagCount; ++i) {
    auto tag = static_cast<Tag>(i);
    if (categoriesOf(Namespace::HTML, tag) & category::kSpecial)
      actual.insert(std::string(tagName(tag)));
  }
  // Comparing whole sets catches both directions: an element the table lacks and one it marks
  // without being listed.
  EXPECT_EQ(actual, expected);

  for (std::string_view name : {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"}) {
    EXPECT_TRUE(categoriesOf(Namespace::MathML, lookupTag(name)) & category::kSpecial) << name;
    EXPECT_NE(special.find("MathML " + std::string(name)), std::string::npos) << name;
  }
  // Looked up in lower case, as the table spells its names. The text writes "foreignObject", so
  // these three are checked against the table only.
  for (std::string_view name : {"foreignobject", "desc", "title"}) {
    EXPECT_TRUE(categoriesOf(Namespace::SVG, lookupTag(name)) & category::kSpecial) << name;
  }
  // The category belongs to the pair of namespace and tag: `title` is special in SVG, yet not in
  // MathML.
  EXPECT_FALSE(categoriesOf(Namespace::SVG, Tag::Div) & category::kSpecial);
  EXPECT_FALSE(categoriesOf(Namespace::MathML, Tag::Title) & category::kSpecial);

  // The 9 is the length of "elements:"; without the skip, words of the introductory sentence would
  // count as element names.
  std::string formattingList = formatting.substr(formatting.find("elements:") + 9);
  std::set<std::string> expectedFormatting = wordsOf(formattingList);
  std::set<std::string> actualFormatting;
  for (std::size_t i = 1; i < kTagCount; ++i) {
    auto tag = static_cast<Tag>(i);
    if (categoriesOf(Namespace::HTML, tag) & category::kFormatting) {
      actualFormatting.insert(std::string(tagName(tag)));
    }
  }
  EXPECT_EQ(actualFormatting, expectedFormatting);
}

// Scope boundaries per kind, as 13.2.4.2 lists them.
TEST(TreeTags, ScopeBoundaries) {
  using namespace category;
  struct Row {
    Namespace ns;
    Tag tag;
    std::uint16_t expected;
  };
  // Has to stay a constant: `all | kTableBoundary` is an int, and the braces of `rows` accept its
  // narrowing to 16 bits only for constant values.
  const std::uint16_t all = kScopeBoundary | kListItemBoundary | kButtonBoundary;
  const Row rows[] = {
      {Namespace::HTML, Tag::Html, all | kTableBoundary},
      {Namespace::HTML, Tag::Table, all | kTableBoundary},
      {Namespace::HTML, Tag::Template, all | kTableBoundary},
      {Namespace::HTML, Tag::Td, all},
      {Namespace::HTML, Tag::Object, all},
      {Namespace::HTML, Tag::Ol, kListItemBoundary},
      {Namespace::HTML, Tag::Ul, kListItemBoundary},
      {Namespace::HTML, Tag::Button, kButtonBoundary},
      {Namespace::HTML, Tag::Div, 0},
      {Namespace::HTML, Tag::Select, 0},
      {Namespace::MathML, Tag::AnnotationXml, all},
      {Namespace::SVG, Tag::ForeignObject, all},
      {Namespace::SVG, Tag::Table, 0},  // an SVG table ends no table scope
  };
  // Drops category bits that are not boundaries, so an element that is special but bounds no scope
  // still compares equal to 0.
  const std::uint16_t mask = all | kTableBoundary;
  for (const Row& row : rows) {
    EXPECT_EQ(categoriesOf(row.ns, row.tag) & mask, row.expected) << tagName(row.tag);
  }
}

}  // namespace
}  // namespace reporow::html
