#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "row/steps.h"

namespace reporow {
namespace {

constexpr std::string_view kBase = REPOROW_BADGE_BASE;

// The expected rows below are written out with the default badge origin.
bool defaultBadgeBase() { return kBase == "https://img.shields.io"; }

TEST(MarkdownHeader, LinesAreExact) {
  EXPECT_EQ(headerLine1(), "| Name | Description | Popularity | Language | Metadata |");
  EXPECT_EQ(headerLine1().size(), 57u);
  EXPECT_EQ(headerLine2(),
            "| ---------- | :---------- | :----------: | :----------: | :----------: |");
  EXPECT_EQ(headerLine2().size(), 73u);
}

struct RowCase {
  std::string label;
  std::string name, repourl, desc, path;
  std::string row;
};

TEST(MarkdownRow, PiecesGoInUnchanged) {
  if (!defaultBadgeBase()) GTEST_SKIP() << "built with another badge origin";
  using namespace std::string_literals;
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
       "| [repo](https://h/o/repo) | a | b\nc\r\nd"
       " | ![](https://img.shields.io/github/stars/o/repo)"
       " | ![](https://img.shields.io/github/languages/top/o/repo)"
       " | ![](https://img.shields.io/github/repo-size/o/repo)"
       "<br>![](https://img.shields.io/github/license/o/repo)"
       " <br> ![](https://img.shields.io/github/forks/o/repo)"
       " <br> ![](https://img.shields.io/github/watchers/o/repo) |"},
      {"markdown in every piece", "r]e)p[o", "http://h/o/r](x)", "[x](y) ![]()", "/o/r](x)",
       "| [r]e)p[o](http://h/o/r](x)) | [x](y) ![]()"
       " | ![](https://img.shields.io/github/stars/o/r](x))"
       " | ![](https://img.shields.io/github/languages/top/o/r](x))"
       " | ![](https://img.shields.io/github/repo-size/o/r](x))"
       "<br>![](https://img.shields.io/github/license/o/r](x))"
       " <br> ![](https://img.shields.io/github/forks/o/r](x))"
       " <br> ![](https://img.shields.io/github/watchers/o/r](x)) |"},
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
      {"escapes kept in the link, decoded in the badges", "r po", "https://h/owner%2Fr%20po", "d",
       "/owner/r po",
       "| [r po](https://h/owner%2Fr%20po) | d"
       " | ![](https://img.shields.io/github/stars/owner/r po)"
       " | ![](https://img.shields.io/github/languages/top/owner/r po)"
       " | ![](https://img.shields.io/github/repo-size/owner/r po)"
       "<br>![](https://img.shields.io/github/license/owner/r po)"
       " <br> ![](https://img.shields.io/github/forks/owner/r po)"
       " <br> ![](https://img.shields.io/github/watchers/owner/r po) |"},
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
    SCOPED_TRACE(c.label);
    EXPECT_EQ(composeRow(c.name, c.repourl, c.desc, c.path), c.row);
  }
}

}  // namespace
}  // namespace reporow
