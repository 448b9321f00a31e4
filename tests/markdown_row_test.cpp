/*
 * Checks the exact bytes of the Markdown table: its two header lines, whole rows, and the escapes
 * used in cells and links. Rows are made in two ways, as one string by composeRow and as batches
 * of views by forEachRowBatch over rowPieces, and the batch tests hold the two to the same text.
 * The escape test likewise compares the size foretold, the answer on whether text needs any
 * change, and the bytes written. The last tests use very long descriptions, to show when a row
 * stays in one batch and how large a batch may grow.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "row/steps.h"

namespace reporow {
namespace {

// Set when the tests are built, so a build with another badge origin skips the test that spells
// the origin out and still runs the others.
constexpr std::string_view kBase = REPOROW_BADGE_BASE;

// The expected rows below are written out with the default badge origin.
bool defaultBadgeBase() { return kBase == "https://img.shields.io"; }

// The sizes are stated apart from the text, so that a header edited in both places still fails
// until its length is counted again. Neither line carries a line end.
TEST(MarkdownHeader, LinesAreExact) {
  EXPECT_EQ(headerLine1(), "| Name | Description | Popularity | Language | Metadata |");
  EXPECT_EQ(headerLine1().size(), 57u);
  EXPECT_EQ(headerLine2(),
            "| ---------- | :---------- | :----------: | :----------: | :----------: |");
  EXPECT_EQ(headerLine2().size(), 73u);
}

// The four inputs stand in the order composeRow takes them. `path` is given apart from `repourl`
// because the link is made from the one and the badges from the other, and a case may let them
// differ.
struct RowCase {
  std::string label;
  std::string name, repourl, desc, path;
  std::string row;
};

TEST(MarkdownRow, PiecesInTheirPlaces) {
  // The expected rows contain the origin literally, so with another one every case would fail
  // without telling anything about the row.
  if (!defaultBadgeBase()) GTEST_SKIP() << "built with another badge origin";
  using namespace std::string_literals;
  // The link keeps the address's own escapes, while the badges encode the decoded path: "r%20po"
  // stays so in the link, and the path "r po" becomes "r%20po" in the badges. A query or fragment
  // shows only in the link. In cell text a CR LF pair is one blank, so "a | b\nc\r\nd" becomes "a
  // \| b c d". With all pieces empty the cells remain, and the badge addresses end without a
  // slash. The `s` suffix in the case with NUL keeps the bytes after it, which a plain literal
  // would lose when made into a string.
  const std::vector<RowCase> cases = {
      {"an ordinary repository", "repo", "https://github.com/owner/repo", "A tool", "/owner/repo",
       "| [repo](https://github.com/owner/repo) | A tool"
       " | ![](https://img.shields.io/github/stars/owner/repo)"
       " | ![](https://img.shields.io/github/languages/top/owner/repo)"
       " | ![](https://img.shields.io/github/repo-size/owner/repo)"
       "<br>![](https://img.shields.io/github/license/owner/repo)"
       " <br> ![](https://img.shields.io/github/forks/owner/repo)"
       " <br> ![](https://img.shields.io/github/watchers/owner/repo) |"},
      {"bar and line breaks in the description", "repo", "https://h/o/repo", "a | b\nc\r\nd",
       "/o/repo",
       "| [repo](https://h/o/repo) | a \\| b c d"
       " | ![](https://img.shields.io/github/stars/o/repo)"
       " | ![](https://img.shields.io/github/languages/top/o/repo)"
       " | ![](https://img.shields.io/github/repo-size/o/repo)"
       "<br>![](https://img.shields.io/github/license/o/repo)"
       " <br> ![](https://img.shields.io/github/forks/o/repo)"
       " <br> ![](https://img.shields.io/github/watchers/o/repo) |"},
      {"markdown in every piece", "r]e)p[o", "http://h/o/r](x)", "[x](y) ![]()", "/o/r](x)",
       "| [r\\]e)p\\[o](http://h/o/r]%28x%29) | \\[x\\](y) !\\[\\]()"
       " | ![](https://img.shields.io/github/stars/o/r]%28x%29)"
       " | ![](https://img.shields.io/github/languages/top/o/r]%28x%29)"
       " | ![](https://img.shields.io/github/repo-size/o/r]%28x%29)"
       "<br>![](https://img.shields.io/github/license/o/r]%28x%29)"
       " <br> ![](https://img.shields.io/github/forks/o/r]%28x%29)"
       " <br> ![](https://img.shields.io/github/watchers/o/r]%28x%29) |"},
      {"trailing slash", "repo", "https://h/owner/repo/", "d", "/owner/repo/",
       "| [repo](https://h/owner/repo/) | d"
       " | ![](https://img.shields.io/github/stars/owner/repo/)"
       " | ![](https://img.shields.io/github/languages/top/owner/repo/)"
       " | ![](https://img.shields.io/github/repo-size/owner/repo/)"
       "<br>![](https://img.shields.io/github/license/owner/repo/)"
       " <br> ![](https://img.shields.io/github/forks/owner/repo/)"
       " <br> ![](https://img.shields.io/github/watchers/owner/repo/) |"},
      {"deep path", "repo", "https://h/owner/repo/tree/main", "d", "/owner/repo/tree/main",
       "| [repo](https://h/owner/repo/tree/main) | d"
       " | ![](https://img.shields.io/github/stars/owner/repo/tree/main)"
       " | ![](https://img.shields.io/github/languages/top/owner/repo/tree/main)"
       " | ![](https://img.shields.io/github/repo-size/owner/repo/tree/main)"
       "<br>![](https://img.shields.io/github/license/owner/repo/tree/main)"
       " <br> ![](https://img.shields.io/github/forks/owner/repo/tree/main)"
       " <br> ![](https://img.shields.io/github/watchers/owner/repo/tree/main) |"},
      {"query and fragment only in the link", "repo", "https://h/owner/repo?tab=readme#top", "d",
       "/owner/repo",
       "| [repo](https://h/owner/repo?tab=readme#top) | d"
       " | ![](https://img.shields.io/github/stars/owner/repo)"
       " | ![](https://img.shields.io/github/languages/top/owner/repo)"
       " | ![](https://img.shields.io/github/repo-size/owner/repo)"
       "<br>![](https://img.shields.io/github/license/owner/repo)"
       " <br> ![](https://img.shields.io/github/forks/owner/repo)"
       " <br> ![](https://img.shields.io/github/watchers/owner/repo) |"},
      {"escapes kept in the link, decoded in the badges", "r+po", "https://h/owner%2Fr%2Bpo", "d",
       "/owner/r+po",
       "| [r+po](https://h/owner%2Fr%2Bpo) | d"
       " | ![](https://img.shields.io/github/stars/owner/r+po)"
       " | ![](https://img.shields.io/github/languages/top/owner/r+po)"
       " | ![](https://img.shields.io/github/repo-size/owner/r+po)"
       "<br>![](https://img.shields.io/github/license/owner/r+po)"
       " <br> ![](https://img.shields.io/github/forks/owner/r+po)"
       " <br> ![](https://img.shields.io/github/watchers/owner/r+po) |"},
      {"a blank re-encoded in the badges", "r po", "https://h/owner/r%20po", "d", "/owner/r po",
       "| [r po](https://h/owner/r%20po) | d"
       " | ![](https://img.shields.io/github/stars/owner/r%20po)"
       " | ![](https://img.shields.io/github/languages/top/owner/r%20po)"
       " | ![](https://img.shields.io/github/repo-size/owner/r%20po)"
       "<br>![](https://img.shields.io/github/license/owner/r%20po)"
       " <br> ![](https://img.shields.io/github/forks/owner/r%20po)"
       " <br> ![](https://img.shields.io/github/watchers/owner/r%20po) |"},
      {"pipes, blanks and line breaks in every piece", "n|] x\n", "http://h/o/n|]%20x (y)",
       "d|<\r\nx", "/o/n|] x\n (y)",
       "| [n\\|\\] x ](http://h/o/n%7C]%20x%20%28y%29) | d\\|\\< x"
       " | ![](https://img.shields.io/github/stars/o/n%7C]%20x%0A%20%28y%29)"
       " | ![](https://img.shields.io/github/languages/top/o/n%7C]%20x%0A%20%28y%29)"
       " | ![](https://img.shields.io/github/repo-size/o/n%7C]%20x%0A%20%28y%29)"
       "<br>![](https://img.shields.io/github/license/o/n%7C]%20x%0A%20%28y%29)"
       " <br> ![](https://img.shields.io/github/forks/o/n%7C]%20x%0A%20%28y%29)"
       " <br> ![](https://img.shields.io/github/watchers/o/n%7C]%20x%0A%20%28y%29) |"},
      {"the fallback description", "repo", "https://h/o/repo", "asdf", "/o/repo",
       "| [repo](https://h/o/repo) | asdf"
       " | ![](https://img.shields.io/github/stars/o/repo)"
       " | ![](https://img.shields.io/github/languages/top/o/repo)"
       " | ![](https://img.shields.io/github/repo-size/o/repo)"
       "<br>![](https://img.shields.io/github/license/o/repo)"
       " <br> ![](https://img.shields.io/github/forks/o/repo)"
       " <br> ![](https://img.shields.io/github/watchers/o/repo) |"},
      {"all empty", "", "", "", "",
       "| []() | "
       " | ![](https://img.shields.io/github/stars)"
       " | ![](https://img.shields.io/github/languages/top)"
       " | ![](https://img.shields.io/github/repo-size)"
       "<br>![](https://img.shields.io/github/license)"
       " <br> ![](https://img.shields.io/github/forks)"
       " <br> ![](https://img.shields.io/github/watchers) |"},
      {"bytes outside UTF-8 and NUL", "n", "u", "\xff\0\xc3\xa9"s, "/p",
       "| [n](u) | \xff\0\xc3\xa9"
       " | ![](https://img.shields.io/github/stars/p)"
       " | ![](https://img.shields.io/github/languages/top/p)"
       " | ![](https://img.shields.io/github/repo-size/p)"
       "<br>![](https://img.shields.io/github/license/p)"
       " <br> ![](https://img.shields.io/github/forks/p)"
       " <br> ![](https://img.shields.io/github/watchers/p) |"s},
  };
  for (const RowCase& c : cases) {
    // Names the case in a failure, since all of them share one assertion.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(composeRow(c.name, c.repourl, c.desc, c.path), c.row);
  }
}

// Each escape, and the bytes around it that stay as they are.
TEST(MarkdownRow, CellTextAndLinkDestinationEscapes) {
  using namespace std::string_literals;
  // Each mode treats the same byte in its own way. In cell text, backslash, pipe, square brackets
  // and "<" get a backslash, so `a\b\|c` grows from 6 bytes to 9: the backslash before the pipe is
  // doubled and the pipe gets one of its own. A line break there becomes one blank, and "\n\r\n"
  // becomes two. A link destination writes both bytes of CR LF as %0D%0A, encodes 0x7F, and leaves
  // 0x80 and square brackets alone.
  const struct {
    std::string text;
    Escaping escaping;
    std::string escaped;
  } cases[] = {
      {"GitHub - o/r", Escaping::CellText, "GitHub - o/r"},
      {"fast | simple", Escaping::CellText, "fast \\| simple"},
      {"a\\b\\|c", Escaping::CellText, "a\\\\b\\\\\\|c"},
      {"see [here](https://x.invalid/p) and ![img](i.png)", Escaping::CellText,
       "see \\[here\\](https://x.invalid/p) and !\\[img\\](i.png)"},
      {"<img src=x onerror=alert(1)>", Escaping::CellText, "\\<img src=x onerror=alert(1)>"},
      {"one\r\ntwo\rthree\nfour\n\r\n", Escaping::CellText, "one two three four  "},
      {"\r", Escaping::CellText, " "},
      // Emphasis, code, entities' text, other controls and bytes beyond ASCII stay.
      {"*em* `code` &lt; :+1: \t\x01\xff\0\xc2\xb7"s, Escaping::CellText,
       "*em* `code` &lt; :+1: \t\x01\xff\0\xc2\xb7"s},
      {"https://h/o/r?q=a&b=c#top%20x", Escaping::LinkDestination, "https://h/o/r?q=a&b=c#top%20x"},
      {"/o/r x(1)<2>\\|", Escaping::LinkDestination, "/o/r%20x%281%29%3C2%3E%5C%7C"},
      {"\x00\x1f\x7f\x80[]\xc3\xa9"s, Escaping::LinkDestination, "%00%1F%7F\x80[]\xc3\xa9"},
      {"\r\n\t", Escaping::LinkDestination, "%0D%0A%09"},
      {"a|b", Escaping::None, "a|b"},
      {"", Escaping::CellText, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The size is worked out without writing, so it must agree with what escapeInto writes below.
    EXPECT_EQ(escapedSize(c.text, c.escaping), c.escaped.size());
    // Equal length is not enough to count as unchanged: "\r" becomes a single blank, one byte for
    // one byte, and must still be reported as changed.
    EXPECT_EQ(writtenAsIs(c.text, c.escaping), c.text == c.escaped);
    // Room for the case where each byte grows to the longest escape. The value escapeInto returns
    // then cuts the string to what was written; had it returned too much, the "?" filling would
    // show in the comparison.
    std::string out(c.text.size() * kMaxEscapedBytesPerByte, '?');
    out.resize(escapeInto(c.text, c.escaping, out.data()));
    EXPECT_EQ(out, c.escaped);
  }
}

// The row after its description: the three badge cells for `path`.
std::string badgesOf(std::string_view path) {
  // With the other pieces empty the row starts with the 9 bytes "| []() | ", which are cut off.
  // What is left begins with the blank and pipe that close the description cell, so it can be put
  // straight after an expected description.
  return composeRow("", "", "", path).substr(std::string_view("| []() | ").size());
}

// What forEachRowBatch hands over, joined.
std::string joined(const RowPieces& pieces, std::string_view lineEnd,
                   std::vector<std::size_t>* batchSizes = nullptr) {
  std::string text;
  // The parts are views, so their bytes are copied into `text` inside the callback, while the
  // batch is at hand. Each batch's size is summed over its parts, and the line end counts towards
  // the batch that carries it.
  forEachRowBatch(pieces, lineEnd, [&](RowBatch batch) {
    std::size_t size = 0;
    for (std::string_view part : batch) size += part.size();
    if (batchSizes != nullptr) batchSizes->push_back(size);
    for (std::string_view part : batch) text += part;
  });
  return text;
}

TEST(MarkdownRow, ARowWithoutEscapesIsOneBatchOfViews) {
  // 1,048,576 bytes, far past the limit that the next test sets for a batch: text that needs no
  // escape is handed over as it lies in memory, and so is not cut.
  const std::string desc(1 << 20, 'd');
  const RowPieces pieces = rowPieces("repo", "https://h/o/repo", desc, "/o/repo");
  int batches = 0;
  forEachRowBatch(pieces, "\n", [&](RowBatch batch) {
    ++batches;
    // One part for each piece and one for the line end. The assertion leaves the callback on a
    // mismatch, before the batch is indexed.
    ASSERT_EQ(batch.size(), pieces.size() + 1);
    EXPECT_EQ(batch[5].data(), desc.data());  // the description itself, not a copy
    EXPECT_EQ(batch.back(), "\n");
  });
  EXPECT_EQ(batches, 1);
  // The same bytes as the row made in one string, which has no line end of its own.
  EXPECT_EQ(joined(pieces, "\n"), composeRow("repo", "https://h/o/repo", desc, "/o/repo") + "\n");
}

TEST(MarkdownRow, AHugeEscapedDescriptionGoesInBoundedBatches) {
  // CR LF pairs at every offset, so that some fall where a batch is cut.
  for (std::string_view before : {"", "x", "xy"}) {
    SCOPED_TRACE(before.size());
    // Moving the text by 0, 1 and 2 bytes is enough: the CR LF pairs start every third byte, so
    // between them the three runs put a pair at each offset.
    std::string desc(before), expected(before);
    for (int i = 0; i < 100'000; ++i) {
      // Six bytes become six, since each added backslash makes up for a CR LF pair that shrinks to
      // one blank. The description is thus about 600,000 bytes before and after. A pair split
      // between two batches must still give one blank; two would make the row longer than
      // expected.
      desc += "|\r\n[\r\n";
      expected += "\\| \\[ ";
    }
    std::vector<std::size_t> sizes;
    const RowPieces pieces = rowPieces("repo", "https://h/o/repo", desc, "/o/repo");
    const std::string row = joined(pieces, "\n", &sizes);
    // The description is checked against text built by hand, without the escaping code. The badges
    // come from composeRow, whose cells the earlier test spells out.
    EXPECT_EQ(row, "| [repo](https://h/o/repo) | " + expected + badgesOf("/o/repo") + "\n");
    EXPECT_EQ(composeRow("repo", "https://h/o/repo", desc, "/o/repo") + "\n", row);
    // Shows that the row was really cut; a single batch of 600,000 bytes would also pass the
    // comparison of the text.
    EXPECT_GT(sizes.size(), 10u);
    // The limit is 65,536 bytes of escaped text and 1,024 for the rest of the row, 66,560 in all,
    // however long the description is.
    for (std::size_t size : sizes) EXPECT_LE(size, 64u * 1024 + 1024);  // and the row's own text
  }
}

}  // namespace
}  // namespace reporow
