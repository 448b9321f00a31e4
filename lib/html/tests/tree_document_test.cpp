// Document-level behaviour the conformance suite does not show: quirks mode
// from the DOCTYPE, the scripting flag, ParserOptions::keepTextOnlyIn,
// and the parts of the Node interface the dumps do not use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shared_suite.h"
#include "tree_test_util.h"

namespace reporow::html::testing {
namespace {

struct QuirksCase {
  const char* input;
  QuirksMode expected;
};

TEST(TreeDocument, QuirksModeFromTheDoctype) {
  const QuirksCase cases[] = {
      {"<!DOCTYPE html>", QuirksMode::NoQuirks},
      {"<!doctype HTML SYSTEM \"about:legacy-compat\">", QuirksMode::NoQuirks},
      {"", QuirksMode::Quirks},
      {"<p>no doctype", QuirksMode::Quirks},
      {"<!DOCTYPE foo>", QuirksMode::Quirks},
      {"<!DOCTYPE>", QuirksMode::Quirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", QuirksMode::Quirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"x\">",
       QuirksMode::LimitedQuirks},
      {"<!DOCTYPE html PUBLIC \"-//w3c//dtd xhtml 1.0 transitional//en\" \"x\">",
       QuirksMode::LimitedQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", QuirksMode::NoQuirks},
      {"<!DOCTYPE html PUBLIC \"html\">", QuirksMode::Quirks},
      {"<!DOCTYPE html SYSTEM \"http://www.ibm.com/data/dtd/v11/IBMXHTML1-transitional.dtd\">",
       QuirksMode::Quirks},
      {"<!DOCTYPE html PUBLIC \"-//IETF//DTD HTML 2.0//EN\">", QuirksMode::Quirks},
  };
  for (const QuirksCase& c : cases) {
    EXPECT_EQ(parseWhole(c.input).quirksMode(), c.expected) << c.input;
  }
}

// In quirks mode a table does not close an open p.
TEST(TreeDocument, QuirksModeKeepsTablesInParagraphs) {
  Document quirks = parseWhole("<p><table>");
  Document standard = parseWhole("<!DOCTYPE html><p><table>");
  EXPECT_EQ(findElement(*quirks.root(), "table")->parent()->name(), "p");
  EXPECT_EQ(findElement(*standard.root(), "table")->parent()->name(), "body");
}

TEST(TreeDocument, ScriptingFlagDecidesNoscript) {
  const char* input = "<head><noscript><title>x</title></noscript></head>";
  ParserOptions on;
  ParserOptions off;
  off.scripting = false;
  // Scripting on: raw text, so the title is only text.
  Document withScripting = parseWhole(input, on);
  EXPECT_EQ(findElement(*withScripting.root(), "title"), nullptr);
  EXPECT_EQ(findElement(*withScripting.root(), "noscript")->firstChild()->data(),
            "<title>x</title>");
  // Scripting off: "in head noscript"; the title start tag leaves the noscript.
  Document without = parseWhole(input, off);
  const Node* title = findElement(*without.root(), "title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->parent()->name(), "head");
}

// A long run of U+0000 NULL, taken at once, is dropped in body text and
// becomes as many U+FFFD in a title and in foreign content.
TEST(TreeDocument, NulRunsAreDroppedOrReplacedWhole) {
  const std::string nuls(3000, '\0');
  std::string replaced;
  for (std::size_t i = 0; i < nuls.size(); ++i) replaced += "\xEF\xBF\xBD";
  struct Case {
    std::string input;
    const char* element;  // whose first child holds the text
    std::string text;
  };
  const Case cases[] = {
      {"<body>a" + nuls + "b</body>", "body", "ab"},
      {"<title>" + nuls + "</title>", "title", replaced},
      {"<svg><g>" + nuls + "</g></svg>", "g", replaced},
      {"<table><tr><td>" + nuls + "x</td></tr></table>", "td", "x"},
  };
  for (const Case& c : cases) {
    Document document = parseWhole(c.input);
    const Node* element = findElement(*document.root(), c.element);
    ASSERT_NE(element, nullptr) << c.element;
    ASSERT_NE(element->firstChild(), nullptr) << c.element;
    EXPECT_EQ(element->firstChild()->data(), c.text) << c.element;
    EXPECT_EQ(element->firstChild(), element->lastChild()) << c.element;
  }
}

TEST(TreeDocument, KeepTextOnlyInTitleKeepsShapeAndTitleTextOnly) {
  const char* inputs[] = {
      "<!DOCTYPE html><html><head><title>A: b</title><!--c--></head><body>text<p>more</p>",
      "<svg><title>svg <!--note--> title</title></svg>tail",
      "<svg><title><table>x<tr>y</table></title></svg>",
      "a<table>b<tr>c</tr>d</table>e",
      "<b>1<p>2</b>3</p>",
      "<title>one</title><title>two</title>",
  };
  ParserOptions dropping;
  dropping.keepTextOnlyIn = {"title"};
  for (const char* input : inputs) {
    Document kept = parseWhole(input);
    Document dropped = parseWhole(input, dropping);
    EXPECT_EQ(outline(*dropped.root(), false), outline(*kept.root(), false)) << input;
    // Text and comments keep their data exactly when their parent is a title.
    std::string keptOutline = outline(*kept.root());
    std::string droppedOutline = outline(*dropped.root());
    const Node* title = findElement(*dropped.root(), "title");
    const Node* keptTitle = findElement(*kept.root(), "title");
    if (title != nullptr && title->firstChild() != nullptr) {
      EXPECT_EQ(title->firstChild()->data(), keptTitle->firstChild()->data()) << input;
    }
    EXPECT_EQ(droppedOutline.find("text"), std::string::npos) << input;
    EXPECT_EQ(droppedOutline.find("more"), std::string::npos) << input;
    EXPECT_EQ(droppedOutline.find("tail"), std::string::npos) << input;
  }
}

// The kept elements are named by their local names, in any namespace, and
// only text and comments directly inside them keep their data.
TEST(TreeDocument, KeepTextOnlyInNamesTheElementsWhoseTextIsKept) {
  struct Case {
    const char* input;
    std::vector<std::string> keep;
    const char* expected;  // the outline with data
  };
  const Case cases[] = {
      {"a<p>b<!--c--><i>d</i></p><pre>e</pre>",
       {"p", "pre"},
       "<html> <head> <body> \"\" <p> \"b\" <!--c--> <i> \"\" <pre> \"e\""},
      {"<svg><foreignObject>x</foreignObject><desc>y</desc></svg>",
       {"foreignObject"},
       "<html> <head> <body> <svg svg> <svg foreignObject> \"x\" <svg desc> \"\""},
      {"<svg><foreignObject>x</foreignObject></svg>",
       {"foreignobject"},
       "<html> <head> <body> <svg svg> <svg foreignObject> \"\""},
      // Table text: all white space lands in the table, other text in the
      // formatting element that reconstruction recreates before the table.
      {"<table>\t\t<tr>", {"table"}, "<html> <head> <body> <table> \"\t\t\" <tbody> <tr>"},
      {"<p><b></p><table>abc", {"b"}, "<html> <head> <body> <p> <b> <b> \"abc\" <table>"},
  };
  for (const Case& c : cases) {
    ParserOptions options;
    options.keepTextOnlyIn = c.keep;
    Document document = parseWhole(c.input, options);
    // The outline on one line: each node after a single space.
    std::string line;
    for (char ch : outline(*document.root())) {
      if (ch == '\n') {
        line += ' ';
      } else if (ch != ' ' || (!line.empty() && line.back() != ' ')) {
        line += ch;
      }
    }
    EXPECT_EQ(line, std::string(c.expected) + " ") << c.input;
  }
}

// Without keepAttributes only formatting elements keep attributes, which the
// Noah's Ark clause compares and reconstruction and the adoption agency copy;
// the tree's shape and title are those of a full parse, with or without all
// text.
void expectLeanParsesKeepShapeAndTitle(const std::vector<std::string>& inputs) {
  ParserOptions command;
  command.keepTextOnlyIn = {"title"};
  command.keepAttributes = false;
  ParserOptions textOnly;
  textOnly.keepAttributes = false;
  for (const std::string& input : inputs) {
    std::string head = input.substr(0, 60);
    Document full = parseWhole(input);
    std::string shape = outline(*full.root(), false);
    const Node* fullTitle = findElement(*full.root(), "title");
    for (const ParserOptions& options : {command, textOnly}) {
      Document lean = parseWhole(input, options);
      EXPECT_EQ(outline(*lean.root(), false), shape) << head;
      const Node* title = findElement(*lean.root(), "title");
      ASSERT_EQ(title == nullptr, fullTitle == nullptr) << head;
      if (title != nullptr && title->firstChild() != nullptr) {
        EXPECT_EQ(title->firstChild()->data(), fullTitle->firstChild()->data()) << head;
      }
    }
  }
}

TEST(TreeDocument, KeepAttributesFalseKeepsShapeAndTitle) {
  const std::vector<std::string> inputs = {
      "<p><b x=1 y=2><b y=2 x=1><b x=1 y=3><b y=2 x=1><b x=1 y=2></p>z",
      "<a href=1><a href=1><a href=2><div>x</a>y</div>",
      "<b id=1>x<div id=2>y</b>z</div><i c=d><p>q</i>",
      "<table><input type=hidden><input type=HIDDEN x=1><input type=text></table>",
      "<math><annotation-xml encoding=text/html><div>x</div></annotation-xml></math>",
      "<math><annotation-xml encoding=other><div>x</div></annotation-xml></math>",
      "<svg><font color=red>x</font><font>y</font></svg>",
      "<html a=1><body c=4><html a=2 b=3><body c=5 d=6><title t=1>T: x</title>",
      "<nobr a=1>1<nobr a=1>2<table><nobr a=1>3</table>",
  };
  expectLeanParsesKeepShapeAndTitle(inputs);
  // Only the formatting element keeps its attributes.
  ParserOptions textOnly;
  textOnly.keepAttributes = false;
  Document lean = parseWhole("<div id=a><b id=b>x</b><html lang=en>", textOnly);
  EXPECT_EQ(outline(*lean.root()),
            "<html>\n  <head>\n  <body>\n    <div>\n      <b id=\"b\">\n        \"x\"\n");
}

TEST(TreeDocument, KeepAttributesFalseKeepsShapeAndTitleOfTheSavedPages) {
  const std::filesystem::path dir = std::filesystem::path(REPOROW_SHARED_DIR) / "pages";
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error))
    REPOROW_SKIP_MISSING_SHARED("saved pages " << dir);
  std::vector<std::string> pages;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".html") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    pages.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  if (pages.empty()) REPOROW_SKIP_MISSING_SHARED("saved pages (*.html) in " << dir);
  expectLeanParsesKeepShapeAndTitle(pages);
}

TEST(TreeDocument, NodeLinksAndAttributes) {
  Document document = parseWhole(
      "<!DOCTYPE html PUBLIC \"p\" \"s\"><div id=a class=b>x</div><svg xlink:href=h viewbox=v>");
  const Node* doctype = document.root()->firstChild();
  ASSERT_EQ(doctype->kind(), NodeKind::Doctype);
  EXPECT_EQ(doctype->name(), "html");
  EXPECT_EQ(doctype->publicId(), "p");
  EXPECT_EQ(doctype->systemId(), "s");
  const Node* div = findElement(*document.root(), "div");
  ASSERT_EQ(div->attributeCount(), 2u);
  EXPECT_EQ(div->attribute(0).name, "id");
  EXPECT_EQ(div->attribute(1).value, "b");
  EXPECT_EQ(div->ns(), Namespace::HTML);
  const Node* svg = div->nextSibling();
  ASSERT_NE(svg, nullptr);
  EXPECT_EQ(svg->previousSibling(), div);
  EXPECT_EQ(svg->ns(), Namespace::SVG);
  Attribute href = svg->attribute(0);
  EXPECT_EQ(href.ns, Namespace::XLink);
  EXPECT_EQ(href.prefix, "xlink");
  EXPECT_EQ(href.name, "href");
  EXPECT_EQ(svg->attribute(1).name, "viewBox");
  const Node* body = div->parent();
  EXPECT_EQ(body->firstChild(), div);
  EXPECT_EQ(body->lastChild(), svg);
  EXPECT_EQ(body->parent()->parent(), document.root());
}

// Later html and body start tags add only the attributes the element lacks.
TEST(TreeDocument, RepeatedHtmlAndBodyStartTagsMergeAttributes) {
  Document document =
      parseWhole("<html a=1><body c=4><html a=2 b=3><body c=5 d=6><html e=7 b=8><body>x");
  EXPECT_EQ(outline(*document.root()),
            "<html a=\"1\" b=\"3\" e=\"7\">\n"
            "  <head>\n"
            "  <body c=\"4\" d=\"6\">\n"
            "    \"x\"\n");
}

// Noah's Ark: of four formatting elements with the same tag and attributes (in
// any order) only the last three stay in the list, so only three reopen.
TEST(TreeDocument, NoahsArkKeepsThreeOfAFamily) {
  auto reopened = [](const char* input) {
    Document document = parseWhole(input);
    const Node* p = findElement(*document.root(), "p");
    std::size_t depth = 0;
    for (const Node* n = p->nextSibling(); n != nullptr && n->kind() == NodeKind::Element;
         n = n->firstChild()) {
      ++depth;
    }
    return depth;
  };
  EXPECT_EQ(reopened("<p><b x=1 y=2><b y=2 x=1><b x=1 y=2><b y=2 x=1></p>z"), 3u);
  EXPECT_EQ(reopened("<p><b x=1 y=2><b y=2 x=1><b x=1 y=3><b y=2 x=1></p>z"), 4u);
  EXPECT_EQ(reopened("<p><b><b><b><b><b></p>z"), 3u);
  EXPECT_EQ(reopened("<p><b><i><b><i><b><i><b><i></p>z"), 6u);
}

TEST(TreeDocument, FragmentNodesBecomeChildrenOfTheRoot) {
  Document cell = parseFragment("<caption><td>b", Namespace::HTML, "tr");
  EXPECT_EQ(outline(*cell.root()), "<td>\n  \"b\"\n");
  Document text = parseFragment("<b>x</title>y", Namespace::HTML, "title");
  EXPECT_EQ(outline(*text.root()), "\"<b>x</title>y\"\n");
  Document path = parseFragment("<p>x<circle/>", Namespace::SVG, "path");
  EXPECT_EQ(outline(*path.root()), "<p>\n  \"x\"\n  <circle>\n");
}

TEST(TreeDocument, MovedDocumentKeepsItsNodes) {
  Document first = parseWhole("<title>kept</title>");
  Document second = std::move(first);
  Document third = parseWhole("");
  third = std::move(second);
  EXPECT_EQ(findElement(*third.root(), "title")->firstChild()->data(), "kept");
  EXPECT_EQ(first.root(), nullptr);
  EXPECT_EQ(second.root(), nullptr);
}

TEST(TreeDocument, SecondFinishGivesAnEmptyDocument) {
  Parser parser;
  parser.feed("<title>a</title>");
  Document document = parser.finish();
  parser.feed("<title>b</title>");
  Document again = parser.finish();
  EXPECT_EQ(findElement(*document.root(), "title")->firstChild()->data(), "a");
  ASSERT_NE(again.root(), nullptr);
  EXPECT_EQ(again.root()->firstChild(), nullptr);
}

}  // namespace
}  // namespace reporow::html::testing
