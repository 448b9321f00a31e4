// reporow-table's input lines: what each kind of line gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "row/steps.h"
#include "table/input.h"

namespace reporow::table {
namespace {

TEST(TableInput, EachKindOfLine) {
  const std::string row =
      composeRow("repo", "https://github.com/owner/repo?tab=x", "A | tool (v2)", "/owner/repo");
  // A name that escapes "]", "[" and "\", and an address whose "(", ")",
  // "|" and blank are percent-encoded in the link.
  const std::string escaped =
      composeRow("[r](x)\\", "http://h/o/%5Br%5D(x) |", "d](e) |", "/o/[r](x) |");
  const struct {
    std::string line;
    std::optional<std::string_view> address;
  } cases[] = {
      {"https://github.com/owner/repo", "https://github.com/owner/repo"},
      {" \t https://h/o/r \r", "https://h/o/r"},
      {"", std::nullopt},
      {" \t\r", std::nullopt},
      {"# a comment", std::nullopt},
      {"  #indented comment", std::nullopt},
      {"not#a comment", "not#a comment"},
      // A row of a table made by these tools gives its address, whatever its
      // description holds.
      {row, "https://github.com/owner/repo?tab=x"},
      {escaped, "http://h/o/%5Br%5D%28x%29%20%7C"},
      {"| [a\\](b\\\\](http://h/o/r) | d |", "http://h/o/r"},
      {"| [r](http://h/o/r) | d |", "http://h/o/r"},
      {"|[r](http://h/o/(x)) |", "http://h/o/(x)"},
      {"| [r p](http://h/o/r%20p)   | padded by -align |", "http://h/o/r%20p"},
      {"| [r]( http://h/o/r ) | blanks around a hand-written destination |", "http://h/o/r"},
      // The header lines, as written and as -align pads them.
      {std::string(headerLine1()), std::nullopt},
      {std::string(headerLine2()), std::nullopt},
      {"| Name   | Description | Popularity | Language | Metadata |", std::nullopt},
      {"| ------ | :---------- | :--------: | :------: | :------: |", std::nullopt},
      // Other table lines are no header: they are taken as addresses, and fail
      // as such, visibly.
      {"| Name | Other |", "| Name | Other |"},
      {"| [no link] | x |", "| [no link] | x |"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(addressOfLine(c.line), c.address) << c.line;
  }
}

}  // namespace
}  // namespace reporow::table
