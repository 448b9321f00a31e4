// reporow-table's aligned output.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "row/steps.h"
#include "table/align.h"

namespace reporow::table {
namespace {

// The aligned lines, each with its line end.
std::string alignTable(const std::vector<std::string_view>& lines) {
  std::string text;
  for (const std::string& line : alignLines(lines)) text += line + "\n";
  return text;
}

TEST(AlignTable, PadsByDisplayWidthAndWidensTheDelimiters) {
  const std::vector<std::string_view> lines = {
      headerLine1(),
      headerLine2(),
      "| [a](u) | \xE4\xBD\x9C\xE4\xB8\x9A\xE5\xB7\xA5\xE5\x85\xB7 | p | l | m |",  // 8 columns
      "| [bb](uu) | cafe\xCC\x81 | p2 | l | m |",  // a combining mark takes none
      "| [c](u) | x \\| y | p | l | m |",          // an escaped pipe splits no cell
  };
  EXPECT_EQ(alignTable(lines),
            // The delimiters are never narrowed: the first column keeps its ten dashes.
            "| Name       | Description | Popularity   | Language     | Metadata     |\n"
            "| ---------- | :---------- | :----------: | :----------: | :----------: |\n"
            "| [a](u)     | \xE4\xBD\x9C\xE4\xB8\x9A\xE5\xB7\xA5\xE5\x85\xB7    "
            "| p            | l            | m            |\n"
            "| [bb](uu)   | cafe\xCC\x81        | p2           | l            | m            |\n"
            "| [c](u)     | x \\| y      | p            | l            | m            |\n");
}

TEST(AlignTable, LinesThatAreNoTableLineStayAsTheyAre) {
  const std::vector<std::string_view> lines = {"| a | bbb |", "| x\ny | z |", "| cc | d | extra |"};
  EXPECT_EQ(alignTable(lines),
            "| a  | bbb |\n"
            "| x\ny | z |\n"
            "| cc | d   | extra |\n");
}

}  // namespace
}  // namespace reporow::table
