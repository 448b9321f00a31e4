#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "reporow.h"

namespace reporow {
namespace {

constexpr std::string_view kBase = REPOROW_BADGE_BASE;

// The three badge cells for a repository path, spelled out.
std::string badgeCells(const std::string& path) {
  const std::string base(kBase);
  return " | ![](" + base + "/github/stars" + path + ") | ![](" + base + "/github/languages/top" +
         path + ") | ![](" + base + "/github/repo-size" + path + ")<br>![](" + base +
         "/github/license" + path + ") <br> ![](" + base + "/github/forks" + path + ") <br> ![](" +
         base + "/github/watchers" + path + ") |";
}

TEST(MarkdownHeader, LinesAreExact) {
  EXPECT_EQ(headerLine1(), "| Name | Description | Popularity | Language | Metadata |");
  EXPECT_EQ(headerLine1().size(), 57u);
  EXPECT_EQ(headerLine2(),
            "| ---------- | :---------- | :----------: | :----------: | :----------: |");
  EXPECT_EQ(headerLine2().size(), 73u);
}

TEST(MarkdownRow, OrdinaryRepositoryByteForByte) {
  if (kBase != "https://img.shields.io") GTEST_SKIP() << "built with another badge origin";
  EXPECT_EQ(composeRow("repo", "https://github.com/owner/repo", "A tool", "/owner/repo"),
            "| [repo](https://github.com/owner/repo) | A tool"
            " | ![](https://img.shields.io/github/stars/owner/repo)"
            " | ![](https://img.shields.io/github/languages/top/owner/repo)"
            " | ![](https://img.shields.io/github/repo-size/owner/repo)"
            "<br>![](https://img.shields.io/github/license/owner/repo)"
            " <br> ![](https://img.shields.io/github/forks/owner/repo)"
            " <br> ![](https://img.shields.io/github/watchers/owner/repo) |");
}

struct RowCase {
  std::string label;
  std::string name, repourl, desc, path;
};

TEST(MarkdownRow, PiecesGoInUnchanged) {
  const std::vector<RowCase> cases = {
      {"bar and line breaks in the description", "repo", "https://h/o/repo", "a | b\nc\r\nd",
       "/o/repo"},
      {"markdown in every piece", "r]e)p[o", "http://h/o/r](x)", "[x](y) ![]()", "/o/r](x)"},
      {"trailing slash", "repo", "https://h/owner/repo/", "d", "/owner/repo/"},
      {"deep path", "repo", "https://h/owner/repo/tree/main", "d", "/owner/repo/tree/main"},
      {"query and fragment only in the link", "repo", "https://h/owner/repo?tab=readme#top", "d",
       "/owner/repo"},
      {"escapes kept in the link, decoded in the badges", "r po", "https://h/owner%2Fr%20po", "d",
       "/owner/r po"},
      {"the fallback description", "repo", "https://h/o/repo", "asdf", "/o/repo"},
      {"all empty", "", "", "", ""},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(composeRow(c.name, c.repourl, c.desc, c.path),
              "| [" + c.name + "](" + c.repourl + ") | " + c.desc + badgeCells(c.path));
  }
}

TEST(MarkdownRow, BytesOutsideUtf8AndNulPassThrough) {
  using namespace std::string_literals;
  std::string desc = "\xff\0\xc3\xa9"s;
  std::string row = composeRow("n", "u", desc, "/p");
  EXPECT_EQ(row, "| [n](u) | " + desc + badgeCells("/p"));
}

}  // namespace
}  // namespace reporow
