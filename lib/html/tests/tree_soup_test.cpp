// Random tag soup from the names the rules single out (formatting, table,
// select, template, foreign and integration-point elements): after every
// token the tree builder's incremental bookkeeping must equal a brute-force
// recomputation, and the tree must not depend on how the input is cut.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reporow/html/tokenizer.h"
#include "tree_builder.h"
#include "tree_test_util.h"

namespace reporow::html::testing {
namespace {

constexpr const char* kNames[] = {"a",
                                  "b",
                                  "i",
                                  "nobr",
                                  "font",
                                  "p",
                                  "div",
                                  "span",
                                  "table",
                                  "tr",
                                  "td",
                                  "th",
                                  "tbody",
                                  "caption",
                                  "colgroup",
                                  "col",
                                  "select",
                                  "option",
                                  "optgroup",
                                  "template",
                                  "svg",
                                  "math",
                                  "mi",
                                  "mtext",
                                  "annotation-xml",
                                  "foreignObject",
                                  "desc",
                                  "title",
                                  "li",
                                  "ul",
                                  "ol",
                                  "dd",
                                  "dt",
                                  "form",
                                  "button",
                                  "h1",
                                  "h2",
                                  "pre",
                                  "textarea",
                                  "object",
                                  "marquee",
                                  "applet",
                                  "ruby",
                                  "rt",
                                  "rtc",
                                  "input",
                                  "hr",
                                  "br",
                                  "image",
                                  "frameset",
                                  "frame",
                                  "body",
                                  "html",
                                  "head",
                                  "em",
                                  "code",
                                  "address",
                                  "g",
                                  "noscript",
                                  "style",
                                  "plaintext",
                                  "xmp",
                                  "keygen"};

std::string soup(std::mt19937& rng) {
  std::string input;
  int tokens = static_cast<int>(rng() % 80);
  for (int k = 0; k < tokens; ++k) {
    const char* name = kNames[rng() % std::size(kNames)];
    switch (rng() % 12) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        input += '<';
        input += name;
        if (rng() % 4 == 0) input += " color=x encoding=text/html";
        if (rng() % 5 == 0) input += " k=" + std::to_string(rng() % 3);
        if (rng() % 7 == 0) input += '/';
        input += '>';
        break;
      case 5:
      case 6:
      case 7:
        input += "</";
        input += name;
        input += '>';
        break;
      case 8:
        input += "x";
        break;
      case 9:
        input += " \n";
        break;
      case 10:
        input += std::string(1, '\0');
        break;
      default:
        input += "<!--c-->";
        break;
    }
  }
  return input;
}

// Forwards tokens to the builder and checks it after each one.
class CheckingSink final : public TokenSink {
 public:
  explicit CheckingSink(TreeBuilder& builder) : builder_(builder) {}
  void characters(std::string_view text) override {
    check((builder_.characters(text), "characters"));
  }
  void tag(TagToken& tag) override {
    builder_.tag(tag);
    check(tag.name.c_str());
  }
  void comment(std::string_view data) override { check((builder_.comment(data), "comment")); }
  void doctype(DoctypeToken& doctype) override { check((builder_.doctype(doctype), "doctype")); }
  void endOfFile() override { check((builder_.endOfFile(), "end of file")); }
  bool cdataAllowed() override { return builder_.cdataAllowed(); }
  std::string failure;

 private:
  void check(const char* after) {
    if (!failure.empty()) return;
    std::string problem = builder_.checkInvariants();
    if (!problem.empty()) failure = problem + " (after " + after + ")";
  }
  TreeBuilder& builder_;
};

class Control final : public TokenizerControl {
 public:
  explicit Control(Tokenizer& tokenizer) : tokenizer_(tokenizer) {}
  void switchTo(TokenizerState state) override { tokenizer_.switchTo(state); }

 private:
  Tokenizer& tokenizer_;
};

std::string checkedParse(const std::string& input, bool scripting, std::string& failure) {
  ParserOptions options;
  options.scripting = scripting;
  TreeBuilder builder(options);
  CheckingSink sink(builder);
  Tokenizer tokenizer(sink);
  Control control(tokenizer);
  builder.setTokenizer(&control);
  tokenizer.feed(input);
  tokenizer.finish();
  failure = sink.failure;
  Document document = builder.takeDocument();
  return outline(*document.root());
}

TEST(TreeSoup, BookkeepingMatchesBruteForceAfterEveryToken) {
  std::mt19937 rng(20240905);
  for (int round = 0; round < 1500; ++round) {
    std::string input = soup(rng);
    bool scripting = round % 2 == 0;
    std::string failure;
    std::string tree = checkedParse(input, scripting, failure);
    ASSERT_EQ(failure, "") << input;
    // Fed one byte at a time, the same tree.
    ParserOptions options;
    options.scripting = scripting;
    Parser parser(options);
    for (char c : input) parser.feed(std::string_view(&c, 1));
    Document bytewise = parser.finish();
    ASSERT_EQ(outline(*bytewise.root()), tree) << input;
  }
}

// The adoption agency under foreign content: the furthest block is an HTML
// element with SVG or MathML elements open above it, which then take the new
// formatting element as their nearest HTML element; and elements of both
// namespaces between the formatting element and the furthest block leave.
TEST(TreeSoup, AdoptionAgencyUnderForeignContent) {
  const char* inputs[] = {
      "<b><div><svg><g></b></g>x",
      "<b><div><svg><g><path></b></path></g>y",
      "<a><span><svg><g><p>z</a>",
      "<b><p><math><mrow></b></mrow>q",
      "<b><svg><g><div>r</b>s",
      "<i><b><span><svg><foreignObject><p></b></i>t",
      // An a element out of scope leaves the list and the stack from the middle.
      "<a>1<table><tr><a>2</a>3",
      "<a><svg><g><table><a>4",
      // A form element leaves the stack from the middle.
      "<form><div><span></form>5",
  };
  for (const char* input : inputs) {
    std::string failure;
    checkedParse(input, true, failure);
    EXPECT_EQ(failure, "") << input;
  }
}

TEST(TreeSoup, FragmentsInEveryContextParse) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string input = soup(rng);
    const char* context = kNames[round % std::size(kNames)];
    Namespace ns = round % 3 == 0   ? Namespace::SVG
                   : round % 3 == 1 ? Namespace::MathML
                                    : Namespace::HTML;
    Document fragment = parseFragment(input, ns, context);
    EXPECT_NE(fragment.root(), nullptr);
    // The fragment's nodes hang directly off the root; no html element stays.
    for (const Node* child = fragment.root()->firstChild(); child != nullptr;
         child = child->nextSibling()) {
      EXPECT_EQ(child->parent(), fragment.root());
    }
  }
}

}  // namespace
}  // namespace reporow::html::testing
