// Deep and pathological documents: the parser, the tree and its teardown must
// cope with nesting bounded by memory alone (run under ASan, a recursion over
// the depth would overflow the stack), and the shapes that make naive scope
// checks quadratic must still build the tree the standard prescribes.
#include <gtest/gtest.h>

#include <string>

#include "tree_test_util.h"

namespace reporow::html::testing {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// <name a0 a1 ... a(n-1)>
std::string manyAttributes(std::string_view name, std::size_t n) {
  std::string out = "<";
  out += name;
  for (std::size_t i = 0; i < n; ++i) {
    out += " a";
    out += std::to_string(i);
  }
  out += '>';
  return out;
}

// Fed in 64 KiB pieces, as a page arrives.
Document parseInPieces(const std::string& input, bool keepText) {
  ParserOptions options;
  if (!keepText) options.keepTextOnlyIn = {"title"};
  Parser parser(options);
  for (std::size_t at = 0; at < input.size(); at += 65536) {
    parser.feed(std::string_view(input).substr(at, 65536));
  }
  return parser.finish();
}

TEST(TreeDeep, MillionNestedDivsThenTitle) {
  constexpr std::size_t kDepth = 1000000;
  Document document = parseInPieces(repeat("<div>", kDepth) + "<title>found</title>", false);
  // html > body > div^n > title > text
  EXPECT_EQ(maxDepth(*document.root()), kDepth + 4);
  const Node* title = findElement(*document.root(), "title");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(title->firstChild(), nullptr);
  EXPECT_EQ(title->firstChild()->data(), "found");
  EXPECT_EQ(title->parent()->name(), "div");
}

struct DeepShape {
  const char* name;
  std::string input;
  std::size_t minDepth;  // the nesting the standard builds for it
};

class TreeDeepShapes : public ::testing::TestWithParam<DeepShape> {};

TEST_P(TreeDeepShapes, BuildsTheDeepTreeAndFindsTheTitle) {
  const DeepShape& shape = GetParam();
  Document document = parseInPieces(shape.input + "<title>t</title>", false);
  EXPECT_GE(maxDepth(*document.root()), shape.minDepth);
  const Node* title = findElement(*document.root(), "title");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(title->firstChild(), nullptr);
  EXPECT_EQ(title->firstChild()->data(), "t");
}

constexpr std::size_t kN = 100000;

INSTANTIATE_TEST_SUITE_P(
    Shapes, TreeDeepShapes,
    ::testing::Values(
        DeepShape{"NestedListItems", repeat("<ul><li>", kN), 2 * kN},
        DeepShape{"NestedTables", repeat("<table><tr><td>", kN), 4 * kN},
        DeepShape{"UnclosedBold", repeat("<b>", kN), kN},
        DeepShape{"ParagraphThenDivs", "<p>" + repeat("<div>", kN), kN},
        // Each </span> and </b> is an "any other end tag" over the deep stack.
        DeepShape{"StrayEndTagsOverDeepStack", repeat("<div>", kN) + repeat("</span></b>", kN), kN},
        // Each </i> looks for an i after the last marker among n b elements.
        DeepShape{"FormattingClosedByMismatchedEndTags", repeat("<b>", kN) + repeat("</i>", kN),
                  kN},
        // Each </b> runs the adoption agency with a deep stack above.
        DeepShape{"AdoptionAgencyUnderDeepStack", "<b>" + repeat("<div>", kN) + repeat("</b>", 8),
                  kN},
        DeepShape{"NestedSvg", "<svg>" + repeat("<g>", kN) + repeat("</x>", kN) + "</svg>", kN},
        DeepShape{"TablesInDeepDivs", repeat("<div>", kN) + repeat("<table></table>", kN), kN},
        DeepShape{"ListItemsInDeepDivs", repeat("<div>", kN) + repeat("<li>", kN), kN},
        DeepShape{"NestedTemplates", repeat("<template>", kN), kN},
        // Each html start tag merges into an html element with n attributes.
        DeepShape{"RepeatedHtmlStartTags", manyAttributes("html", kN) + repeat("<html a1 z>", kN),
                  2}),
    [](const ::testing::TestParamInfo<DeepShape>& info) { return std::string(info.param.name); });

// The #340 shape: Noah's Ark keeps three of each family open, and every
// "x</b>" reopens the i elements closed by the previous one.
TEST(TreeDeep, MisnestedFormattingReopensThreePerFamily) {
  constexpr std::size_t kN = 20000;
  Document document =
      parseInPieces(repeat("<b k>", kN) + repeat("<i k>", kN) + repeat("x</b>", kN), true);
  const Node* body = findElement(*document.root(), "body");
  ASSERT_NE(body, nullptr);
  EXPECT_GE(maxDepth(*body), 2 * kN);
}

}  // namespace
}  // namespace reporow::html::testing
