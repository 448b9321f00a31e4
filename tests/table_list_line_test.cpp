// Lines of list input as people write them: list items, links, autolinks and
// comments give the address a reader of the Markdown would follow.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "table/input.h"
#include "table/list_line.h"

namespace reporow::table {
namespace {

TEST(ListLine, TheAddressOfEachForm) {
  const struct {
    std::string_view line;
    std::optional<std::string_view> address;
  } cases[] = {
      // List items: the first link, whatever marker opens them.
      {"- https://h/o/r", "https://h/o/r"},
      {"* https://h/o/r", "https://h/o/r"},
      {"+\thttps://h/o/r", "https://h/o/r"},
      {"1. https://h/o/r", "https://h/o/r"},
      {"12) https://h/o/r", "https://h/o/r"},
      {"- [name](https://h/o/r) - a note", "https://h/o/r"},
      {"- [name](https://h/o/r \"a title\")", "https://h/o/r"},
      {"- [name](<https://h/o/r>)", "https://h/o/r"},
      {"- [a (b) [c]](https://h/o/r_(x)) and [d](https://h/o/d)", "https://h/o/r_(x)"},
      {"- <https://h/o/r> is the one", "https://h/o/r"},
      {"- see https://h/o/r, a tool.", "https://h/o/r"},
      {"- (https://h/o/r)", "https://h/o/r"},
      {"- https://h/o/r_(x).", "https://h/o/r_(x)"},
      {"- https://h/o/r&amp;", "https://h/o/r"},
      {"- HTTPS://h/o/r", "HTTPS://h/o/r"},
      {"- [ ] https://h/o/r", "https://h/o/r"},  // a task list's box is no link
      // An image is no link, but a link may hold one.
      {"- ![logo](https://h/logo.png) [r](https://h/o/r)", "https://h/o/r"},
      {"- [![logo](https://h/logo.png)](https://h/o/r)", "https://h/o/r"},
      // An escaped bracket opens no link; the address after it is linked bare.
      {"- \\[not](https://h/o/x) https://h/o/r", "https://h/o/x"},
      // A list item without a link gives its text, without a comment.
      {"- owner/repo", "owner/repo"},
      {"- https-less # with a note", "https-less"},
      {"-", std::nullopt},
      {"- # only a note", std::nullopt},
      // Lines that open with a link or an autolink.
      {"[name](https://h/o/r)", "https://h/o/r"},
      {"[name](https://h/o/r) - a note", "https://h/o/r"},
      {"<https://h/o/r>", "https://h/o/r"},
      {"<not an autolink>", "<not an autolink>"},
      {"[name]( https://h/o/r )", "https://h/o/r"},
      {"[name](< https://h/o/r >)", "https://h/o/r"},
      {"[name](<>)", "[name](<>)"},                      // an empty destination is no address
      {"[name](https://h/o/r", "[name](https://h/o/r"},  // not closed: no link
      // Anything else is itself, without a comment.
      {"https://h/o/r # the one we use", "https://h/o/r"},
      {"https://h/o/r\t# a tab before it", "https://h/o/r"},
      {"https://h/o/r#readme", "https://h/o/r#readme"},
      {"---", "---"},
      {"-not-a-list-item", "-not-a-list-item"},
      {"prose with [a link](https://h/o/r)", "prose with [a link](https://h/o/r)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(addressOfListLine(c.line), c.address) << c.line;
  }
  // Through the reading of a whole line: trimmed, comments and tables first.
  EXPECT_EQ(addressOfLine("  - [r](https://h/o/r)  \r"), "https://h/o/r");
  EXPECT_EQ(addressOfLine("# - https://h/o/r"), std::nullopt);
}

TEST(ListLine, ALongLineOfOpenBracketsTakesLinearTime) {
  // Each "[" would scan to the end for its "]" and each "(" for its ")":
  // a megabyte of them must still be read at once.
  std::string line = "- " + std::string(1 << 19, '[') + std::string(1 << 19, '(');
  EXPECT_EQ(addressOfListLine(line), std::string_view(line).substr(2));
  std::string links = "- ";
  for (int i = 0; i < 100000; ++i) links += "[a](b ";
  EXPECT_EQ(addressOfListLine(links), std::string_view(links).substr(2, links.size() - 3));
}

}  // namespace
}  // namespace reporow::table
