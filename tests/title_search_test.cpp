// The title search (traverse) on parsed documents, and the description step.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "reporow/html/parser.h"
#include "row/steps.h"

namespace {

using reporow::Title;
using reporow::html::Document;
using reporow::html::Node;
using reporow::html::NodeKind;
using reporow::html::Parser;
using reporow::html::ParserOptions;

// How a test parses a page: with everything kept, with only the titles' text,
// or as the command parses it (reporow::titleParserOptions()).
enum class Keep { All, TitleText, AsTheCommand };

// The command's own options are returned untouched. The other two modes turn scripting on
// themselves, because the noscript cases expect the content of noscript to be plain text and not
// elements.
ParserOptions optionsFor(Keep keep) {
  if (keep == Keep::AsTheCommand) return reporow::titleParserOptions();
  ParserOptions options;
  options.scripting = true;
  if (keep == Keep::TitleText) options.keepTextOnlyIn = {"title"};
  return options;
}

// Parses `page` (scripting on), fed in chunks of `chunk` bytes (0: whole).
Document parsePage(std::string_view page, Keep keep, std::size_t chunk = 0) {
  Parser parser(optionsFor(keep));
  if (chunk == 0) {
    parser.feed(page);
  } else {
    // substr() shortens the last piece to what is left. With chunks of 1 or 3 bytes, tags,
    // character references and multi-byte characters are cut in the middle, so the parser has to
    // carry its state from one feed() to the next.
    for (std::size_t at = 0; at < page.size(); at += chunk) parser.feed(page.substr(at, chunk));
  }
  return parser.finish();
}

struct TitleCase {
  const char* what;
  std::string_view page;
  // Kept apart from the text because an empty title counts as found: "<title></title>" expects
  // true with "", a page without a title false with "".
  bool found;
  std::string_view title;
};

// `page` is a std::string_view so that cases may hold NUL bytes.
using namespace std::string_view_literals;

// The first title element in document order decides, even when it is empty, and only its first
// child is read. So an SVG title holding "<b>bold</b> text" gives "b", the name of the child
// element, and one starting with a comment gives the comment's text. The cases that find nothing
// hold their title where the parser makes text of it or drops the tag.
const TitleCase kTitleCases[] = {
    {"plain title", "<html><head><title>Hello</title></head><body></body></html>", true, "Hello"},
    {"upper-case tags", "<HTML><HEAD><TITLE>Upper</TITLE></HEAD></HTML>", true, "Upper"},
    {"mixed-case end tag closes", "<title>a</TiTlE >b", true, "a"},
    {"other end tags do not close", "<title>a</titlex></p>b</title>", true, "a</titlex></p>b"},
    {"markup and comments are text", "<title><b>x</b><!--c--></title>", true, "<b>x</b><!--c-->"},
    {"character references", "<title>A &amp; B &lt;&#x41;&copy</title>", true, "A & B <A\xC2\xA9"},
    {"numeric colon reference makes the separator", "<title>Owner&#58; Desc</title>", true,
     "Owner: Desc"},
    {"named colon reference", "<title>Owner&colon; Desc</title>", true, "Owner: Desc"},
    {"CR LF and lone CR become LF", "<title>a\r\nb\rc</title>", true, "a\nb\nc"},
    {"NUL becomes U+FFFD", "<title>a\0b</title>"sv, true,
     "a\xEF\xBF\xBD"
     "b"},
    {"white space is kept", "<title>\n  spaced \t\n</title>", true, "\n  spaced \t\n"},
    {"never-closed title takes the rest", "<title>abc<p>def</p>\n", true, "abc<p>def</p>\n"},
    {"bytes pass through unchanged", "<title>\xE4\xBD\x9C\xE4\xB8\x9A \xFF\xFE</title>", true,
     "\xE4\xBD\x9C\xE4\xB8\x9A \xFF\xFE"},
    {"head title before body title", "<title>Head</title><body><title>Body</title>", true, "Head"},
    {"title after the head goes into the head", "<head></head><title>Late</title><body>", true,
     "Late"},
    {"title in the body", "<body><div><p>x<title>In body</title></p></div>", true, "In body"},
    {"first in document order", "<div><span><title>Deep</title></span></div><title>Next</title>",
     true, "Deep"},
    {"template in head", "<head><template><title>Tmpl</title></template></head>", true, "Tmpl"},
    {"SVG title text", "<body><svg><title>Icon</title></svg>", true, "Icon"},
    {"SVG title with an element first", "<body><svg><title><b>bold</b> text</title></svg>", true,
     "b"},
    {"SVG title with a comment first", "<body><svg><title><!--note-->t</title></svg>", true,
     "note"},
    {"MathML title", "<body><math><title>M</title></math>", true, "M"},
    {"empty title decides, search stops", "<title></title><body><title>Second</title>", true, ""},
    {"title tag at the end of the input", "<p>x</p><title>", true, ""},
    {"title in a comment", "<!-- <title>No</title> --><p>x", false, ""},
    {"title in script", "<script><title>No</title></script>", false, ""},
    {"title in style", "<style><title>No</title></style>", false, ""},
    {"title in textarea", "<body><textarea><title>No</title></textarea>", false, ""},
    {"title in xmp", "<body><xmp><title>No</title></xmp>", false, ""},
    {"title in iframe", "<body><iframe><title>No</title></iframe>", false, ""},
    {"title in noembed", "<body><noembed><title>No</title></noembed>", false, ""},
    {"title in noframes", "<body><noframes><title>No</title></noframes>", false, ""},
    {"title in plaintext", "<body><plaintext><title>No</title>", false, ""},
    {"title in head noscript (scripting on)", "<head><noscript><title>No</title></noscript>", false,
     ""},
    {"title in body noscript (scripting on)", "<body><noscript><title>No</title></noscript>", false,
     ""},
    {"title in select is dropped", "<body><select><title>No</title></select>", false, ""},
    {"title in frameset is dropped", "<frameset><title>No</title></frameset>", false, ""},
    {"no title", "<html><head></head><body><p>text</p></body></html>", false, ""},
    {"empty page", "", false, ""},
    {"JSON", "{\"title\": \"<not a tag>\"}", false, ""},
};

TEST(TraverseTest, FindsTheFirstTitleElementsFirstChild) {
  for (const TitleCase& c : kTitleCases) {
    // The search reads only the title's child, so dropping other text (or, as
    // the command does, stopping at a settled title) must not change the
    // result; nor may the places where the page is cut into chunks.
    bool agrees = true;
    // Three ways of keeping text times three chunk sizes make nine parses of each page, all with
    // the same expected result.
    for (Keep keep : {Keep::All, Keep::TitleText, Keep::AsTheCommand}) {
      for (std::size_t chunk : {0, 1, 3}) {
        // After the first disagreement the remaining combinations are skipped, so a broken case is
        // reported once and not up to nine times.
        if (!agrees) break;
        // The document needs a name to outlive the search: the title's text is a view into it, and
        // would dangle if the document were a temporary.
        const Document document = parsePage(c.page, keep, chunk);
        const Title title = reporow::traverse(*document.root());
        EXPECT_EQ(std::pair(title.found, title.text), std::pair(c.found, c.title))
            << c.what << " (keep " << static_cast<int>(keep) << ", chunk " << chunk << ")";
        agrees = title.found == c.found && title.text == c.title;
      }
    }
  }
}

// Walks the tree in document order without recursion or a stack, so depth costs no memory: first
// child if there is one, otherwise the next sibling of the nearest node on the way up that has
// one. The climb ends only at a node without a parent, so pass the root of a tree, as the tests
// here do.
const Node* findElement(const Node& root, std::string_view name) {
  const Node* node = &root;
  while (node != nullptr) {
    if (node->kind() == NodeKind::Element && node->name() == name) return node;
    if (node->firstChild() != nullptr) {
      node = node->firstChild();
      continue;
    }
    while (node != nullptr && node->nextSibling() == nullptr) node = node->parent();
    // A null node here means the climb has passed the top; the outer loop then ends and nothing
    // was found.
    if (node != nullptr) node = node->nextSibling();
  }
  return nullptr;
}

// The title sits in the second div, right after the subtree searched first. A search that climbed
// past its starting node would reach it from the p or from the first div.
TEST(TraverseTest, SearchesOnlyBelowTheGivenNode) {
  const Document document =
      parsePage("<body><div id=a><p>x</p></div><div><title>Outside</title></div>", Keep::All);
  const Node* p = findElement(*document.root(), "p");
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(reporow::traverse(*p).found);
  const Node* div = p->parent();
  ASSERT_NE(div, nullptr);
  EXPECT_FALSE(reporow::traverse(*div).found);
  // The page has no white space between the two divs, so the next sibling is the second div itself
  // and not a text node.
  ASSERT_NE(div->nextSibling(), nullptr);
  EXPECT_EQ(reporow::traverse(*div->nextSibling()).text, "Outside");
}

// With a million levels, one recursive call per level would be likely to exhaust the stack. This
// holds for parsing and for searching, and also for freeing the three documents when the test
// ends.
TEST(TraverseTest, CopesWithVeryDeepNesting) {
  constexpr std::size_t kDepth = 1'000'000;
  std::string divs;
  for (std::size_t i = 0; i < kDepth; ++i) divs += "<div>";

  // Down to a title at the bottom; up from the bottom to a title after it; up
  // from the bottom to the end of the search.
  const Document deep = parsePage(divs + "<title>deep</title>", Keep::AsTheCommand);
  EXPECT_EQ(reporow::traverse(*deep.root()).text, "deep");
  // The section's end tag closes all the open divs at once, which makes the title a sibling of the
  // section. To get there the search has to climb from the "x" through every div.
  const Document after =
      parsePage("<section>" + divs + "x</section><title>after</title>", Keep::AsTheCommand);
  EXPECT_EQ(reporow::traverse(*after.root()).text, "after");
  const Document none = parsePage(divs + "x", Keep::AsTheCommand);
  EXPECT_FALSE(reporow::traverse(*none.root()).found);
}

TEST(TitleSinkTest, FedInPiecesFindsTheTitleItsDocumentHolds) {
  // The sink parses as the chunks come; the title it hands back views into the
  // parsed page, which travels with it.
  const std::string page = "<html><head><title>Owner: " + std::string(200'000, 'd') +
                           "</title></head><body><p>rest</p></body></html>";
  for (std::size_t chunk : {1, 7, 4096}) {
    reporow::TitleSink sink;
    // Each piece is a temporary string that is gone after the call, so the sink must not keep
    // views into what it was fed.
    for (std::size_t at = 0; at < page.size(); at += chunk) sink.feed(page.substr(at, chunk));
    reporow::PageTitle parsed = sink.finish();
    // The view in title must stay valid when the page is moved, so the text it points to may not
    // change its address along with the PageTitle object.
    reporow::PageTitle moved = std::move(parsed);
    ASSERT_TRUE(moved.title.found) << chunk;
    EXPECT_EQ(moved.title.text, "Owner: " + std::string(200'000, 'd')) << chunk;
    // Compares addresses, not characters: searching the moved document again must lead to the very
    // same bytes, which shows that the title is a view into that document and not a copy.
    EXPECT_EQ(reporow::traverse(*moved.document.root()).text.data(), moved.title.text.data());
  }
}

TEST(TitleSinkTest, StopsParsingOnceTheHeadsTitleIsSettled) {
  // A head title settles the search: the rest of the page builds nothing (the
  // tree ends after the head), whatever it holds.
  reporow::TitleSink sink;
  // The meta element follows the title within the same piece, so its absence below shows that
  // building stops at the title's end tag and not just at the next call of feed().
  sink.feed("<html><head><title>Owner: settled</title><meta charset=utf-8>");
  // Feeding on after the title is settled stays allowed. The SVG title in this piece must not
  // replace the one already found.
  sink.feed("</head><body><svg><title>not this one</title></svg>" + std::string(100'000, 'x'));
  reporow::PageTitle page = sink.finish();
  EXPECT_EQ(page.title.text, "Owner: settled");
  EXPECT_EQ(findElement(*page.document.root(), "body"), nullptr);
  EXPECT_EQ(findElement(*page.document.root(), "meta"), nullptr);
}

// The separator is a colon followed by a space; a tab does not count, so "x:\tno: y" gives "y".
// The ending is dropped once, and the results fit dropping it before the separator is looked for:
// "o/r: \xC2\xB7 GitHub" first becomes "o/r:", which has no separator left and gives "". The other
// order would leave "\xC2\xB7 GitHub", which lacks the leading space of the ending.
TEST(DescriptionStepTest, TakesAllOfTheTitleAfterItsFirstSeparator) {
  const struct {
    std::string_view title;
    std::string_view desc;
  } cases[] = {
      {"GitHub - owner/repo: A tool.", "A tool."},
      {"X: A: B", "A: B"},
      {"GitHub - o/r: Tool: does things: well", "Tool: does things: well"},
      {": x", "x"},
      {"Only name: ", ""},
      {"no separator", ""},
      {"", ""},
      {"a:b: c", "c"},  // only a colon followed by a blank separates
      {"A: : B", ": B"},
      {"x:\tno: y", "y"},
      {" spaced : mid : ", "mid : "},
      {"line\n: break\n", "break\n"},
      // The code host's name at the end, and only that exact text, goes.
      {"GitHub - o/r: A tool. \xC2\xB7 GitHub", "A tool."},
      {"GitHub - o/r: A tool \xC2\xB7 GitHub \xC2\xB7 GitHub", "A tool \xC2\xB7 GitHub"},
      {"o/r: A \xC2\xB7 GitHub tool", "A \xC2\xB7 GitHub tool"},
      {"o/r: A tool \xC2\xB7 GitHub ", "A tool \xC2\xB7 GitHub "},
      {"o/r: A tool \xC2\xB7 GitLab", "A tool \xC2\xB7 GitLab"},
      {"o/r: A tool \xC2\xB7 github", "A tool \xC2\xB7 github"},
      {"o/r: A tool\xC2\xB7 GitHub", "A tool\xC2\xB7 GitHub"},
      {"kangax/html-minifier \xC2\xB7 GitHub", ""},
      {"o/r: \xC2\xB7 GitHub", ""},
      {"o/r \xC2\xB7 GitHub: x \xC2\xB7 GitHub", "x"},
  };
  for (const auto& c : cases) {
    const reporow::Description desc = reporow::descriptionStep(Title{c.title, true});
    EXPECT_EQ(desc.text, c.desc) << c.title;
    // An empty description from a title that was found is a valid result, so the fallback is not
    // used for "Only name: " or even for an empty title.
    EXPECT_FALSE(desc.fallback) << c.title;
    // The description is a part of the title, not a copy of it.
    EXPECT_TRUE(desc.text.empty() ||
                (desc.text.data() >= c.title.data() &&
                 desc.text.data() + desc.text.size() <= c.title.data() + c.title.size()))
        << c.title;
  }
}

// The found flag decides, not the text: the title here has a separator and would give "text" if it
// were looked at, but the fixed fallback text is returned.
TEST(DescriptionStepTest, NoTitleFallsBack) {
  const reporow::Description desc = reporow::descriptionStep(Title{"ignored: text", false});
  EXPECT_EQ(desc.text, "asdf");
  EXPECT_TRUE(desc.fallback);
}

}  // namespace
