// ParserOptions::stopAtSettledTitle and ParserOptions::leanTokens: where tree
// construction stops, and what the tree holds of long tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reporow/html/token_sink.h"
#include "tree_test_util.h"

namespace reporow::html::testing {
namespace {

ParserOptions stoppingOptions() {
  ParserOptions options;
  options.keepTextOnlyIn = {"title"};
  options.stopAtSettledTitle = true;
  return options;
}

std::string firstTitleText(const Document& document) {
  const Node* title = findElement(*document.root(), "title");
  if (title == nullptr) return "(none)";
  const Node* child = title->firstChild();
  if (child == nullptr) return "(empty)";
  return std::string(child->kind() == NodeKind::Element ? child->name() : child->data());
}

TEST(SettledTitle, StopsOnlyOnceTheHeadsTitleIsClosed) {
  struct Case {
    const char* input;
    bool stops;
  };
  const Case cases[] = {
      {"<!DOCTYPE html><html><head><title>a: b</title></head><body><title>x</title>", true},
      {"<title>implied head</title><p>", true},
      {"<head></head><title>after the head</title><body>", true},
      {"<head><title></title><title>second</title>", true},
      {"<head><noscript><title>raw text</title></noscript><title>t</title>", true},
      {"<head><title>never closed", false},
      {"<body><title>in the body</title>", false},
      {"<head><template><title>in a template</title></template><title>t</title>", false},
      {"<svg><title>svg</title></svg><head><title>t</title>", false},
      {"<table><title>fostered</title></table>", false},
      {"<b><head><title>after b</title>", false},
  };
  for (const Case& c : cases) {
    Parser stopping(stoppingOptions());
    stopping.feed(c.input);
    EXPECT_EQ(stopping.stoppedAtTitle(), c.stops) << c.input;
    stopping.feed("<p>later");
    const Document stopped = stopping.finish();
    const Document full = parseWhole(std::string(c.input) + "<p>later");
    EXPECT_EQ(firstTitleText(stopped), firstTitleText(full)) << c.input;
    // Nothing past the head is built once stopped.
    EXPECT_EQ(findElement(*stopped.root(), "body") == nullptr, c.stops) << c.input;
  }
}

// Fragments have no head: the option does not apply.
TEST(SettledTitle, FragmentsAreParsedWhole) {
  const Document fragment =
      parseFragment("<title>a</title><p>b</p>", Namespace::HTML, "head", stoppingOptions());
  EXPECT_NE(findElement(*fragment.root(), "p"), nullptr);
}

// bytesHeld follows what the tree keeps: a long title's text (with the room it
// is given ahead as it grows), not the text the tree drops.
TEST(BytesHeld, CountsTheTextKeptNotTheTextDropped) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  Parser parser(ParserOptions{.keepTextOnlyIn = {"title"}});
  parser.feed("<html><head><title>");
  std::size_t start = parser.bytesHeld();
  EXPECT_LT(start, kMiB);
  const std::string piece(kMiB, 't');
  for (std::size_t fed = 1; fed <= 20; ++fed) {
    parser.feed(piece);
    EXPECT_GE(parser.bytesHeld(), fed * kMiB);
    EXPECT_LE(parser.bytesHeld(), 2 * fed * kMiB + start);
  }
  std::size_t withTitle = parser.bytesHeld();
  parser.feed("</title></head><body><p>");
  for (int i = 0; i < 20; ++i) parser.feed(std::string(kMiB, 'b'));
  EXPECT_LT(parser.bytesHeld(), withTitle + kMiB);
  const Document document = parser.finish();
  EXPECT_EQ(parser.bytesHeld(), 0u);
  EXPECT_EQ(firstTitleText(document).size(), 20 * kMiB);
}

ParserOptions leanOptions(bool keepAttributes = false) {
  ParserOptions options;
  options.keepTextOnlyIn = {"title"};
  options.keepAttributes = keepAttributes;
  options.leanTokens = true;
  return options;
}

std::string lowered(std::string text) {
  for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

TEST(LeanTokens, HoldLongPartsOnlyAsTheTreeUsesThem) {
  const std::string name(300, 'N');
  const std::string value(300, 'v');
  const std::string page = "<!DOCTYPE " + name + " PUBLIC \"" + value + "\"><" + name + " a=1>x</" +
                           name + "><b title=" + value + ">y</b><p title=" + value +
                           "><svg><title><" + name + ">";
  const Document lean = parseWhole(page, leanOptions());
  const Document full = parseWhole(page);

  // The doctype's fields are cut after what quirks mode compares.
  const Node* doctype = lean.root()->firstChild();
  ASSERT_EQ(doctype->kind(), NodeKind::Doctype);
  EXPECT_EQ(doctype->name(), lowered(name).substr(0, kLongPart));
  EXPECT_EQ(doctype->publicId(), value.substr(0, kLongPart));
  EXPECT_EQ(lean.quirksMode(), full.quirksMode());

  // A name no kept text can read is its digest form, and its end tag closes it.
  const Node* body = findElement(*lean.root(), "body");
  ASSERT_NE(body, nullptr);
  const Node* element = body->firstChild();
  EXPECT_EQ(element->name(), digestFormOf(lowered(name)));
  EXPECT_EQ(element->nextSibling()->name(), "b");
  // A formatting element's value is compared, so it is held as its digest form;
  // the p element's is not held at all.
  ASSERT_EQ(element->nextSibling()->attributeCount(), 1u);
  EXPECT_EQ(element->nextSibling()->attribute(0).value, digestFormOf(value));
  // In an SVG title an element's name may be the title: it is held whole.
  EXPECT_EQ(firstTitleText(lean), lowered(name));
  EXPECT_EQ(firstTitleText(lean), firstTitleText(full));

  // With attributes kept, their values are whole.
  const Document attributes = parseWhole(page, leanOptions(true));
  const Node* b = findElement(*attributes.root(), "b");
  ASSERT_EQ(b->attributeCount(), 1u);
  EXPECT_EQ(b->attribute(0).value, value);
}

// Where the tree compares long parts, it gets the same answers as from whole
// ones: the shapes match a full parse's (names compared by length, as the lean
// tree holds them differently).
TEST(LeanTokens, KeepTheTreesShape) {
  const std::string v(300, 'v');
  const std::string n(300, 'n');
  const std::vector<std::string> inputs = {
      // Noah's Ark counts formatting elements with equal attributes.
      "<p><b x=" + v + "1><b x=" + v + "2><b x=" + v + "1><b x=" + v + "1><b x=" + v + "2></p>x",
      // Long attribute names repeat on a tag: the first wins.
      "<b " + n + "=1 " + n + "=2 " + n + "x=3><p></b>y",
      // A long end tag name closes its start tag, in foreign content too.
      "<svg><" + n + "><g></" + n + ">z</svg><" + n + "><i></" + n + ">w",
      // Values that the rules read: an input's type, an annotation-xml's encoding.
      "<table><input type=\"hidden" + std::string(300, ' ') + "\"><tr>",
      "<math><annotation-xml encoding=\"text/html" + std::string(300, ' ') +
          "\"><div>d</div></annotation-xml></math>",
      // A long doctype public identifier still makes quirks mode (tables in p).
      "<!DOCTYPE html PUBLIC \"-//W3O//DTD W3 HTML 3.0//" + v + "\"><p><table>",
  };
  auto shape = [](const Document& document) {
    std::string out = outline(*document.root(), false);
    std::string kept;
    for (std::size_t at = 0; at < out.size();) {
      std::size_t end = out.find('\n', at);
      std::string line = out.substr(at, end - at);
      const std::size_t open = line.find('<');
      if (open != std::string::npos && (line.size() > kLongPart || line.find('\0') != line.npos)) {
        line = line.substr(0, open) + "<long>";
      }
      kept += line + "\n";
      at = end + 1;
    }
    return kept;
  };
  for (const std::string& input : inputs) {
    const Document full = parseWhole(input);
    const Document lean = parseWhole(input, leanOptions());
    EXPECT_EQ(shape(lean), shape(full)) << input.substr(0, 80);
    EXPECT_EQ(lean.quirksMode(), full.quirksMode()) << input.substr(0, 80);
  }
}

}  // namespace
}  // namespace reporow::html::testing
