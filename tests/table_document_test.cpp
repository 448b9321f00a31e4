// reporow-table's Markdown document reader: which lines are rows of a table
// made by these tools, and which are never rows (code blocks, comments,
// other tables).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "table/document.h"

namespace reporow::table {
namespace {

constexpr std::string_view kHeader = "| Name | Description | Popularity | Language | Metadata |";
constexpr std::string_view kDelimiter = "| --- | :--- | :---: | :---: | :---: |";

// Each line as the reader sees it: "R1" a row of table 1, "T1" another line
// of table 1, "." a line of no table.
std::vector<std::string> kinds(const std::vector<std::string>& lines) {
  DocumentReader reader;
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    DocumentReader::Line read = reader.read(line);
    if (read.opensTable) out.back() = "T" + std::to_string(read.table);  // its header
    if (read.table == 0) {
      out.emplace_back(".");
    } else {
      out.push_back((read.row ? "R" : "T") + std::to_string(read.table));
    }
  }
  return out;
}

// Documents, and what each of their lines is.
struct Case {
  std::vector<std::string> lines;
  std::vector<std::string> kinds;
};

void expectKinds(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(kinds(c.lines), c.kinds) << c.lines.front();
}

std::string row(std::string_view address) {
  return "| [r](" + std::string(address) + ") | d | ![](s) | ![](l) | ![](m) |";
}

TEST(DocumentReader, RowsOfTheToolsTablesOnly) {
  const std::string h(kHeader);
  const std::string d(kDelimiter);
  expectKinds({
      // Two tables, with prose, a blank line and a hand-written line between.
      {{"# Tools", h, d, row("a"), "| hand | made |", "", "text", h, d, row("b")},
       {".", "T1", "T1", "R1", "T1", ".", ".", "T2", "T2", "R2"}},
      // Padded as -align pads it, indented up to three blanks, trailing blanks.
      {{"   | Name   | Description | Popularity | Language | Metadata |  ",
        "   | ------ | :---------- | :--------: | :------: | :------: |", "  " + row("a") + " "},
       {"T1", "T1", "R1"}},
      // Four blanks make code; a header without its delimiter row is no table;
      // another table's rows are none of ours.
      {{"    " + h, "    " + d, "    " + row("a")}, {".", ".", "."}},
      {{h, row("a")}, {".", "."}},
      {{"| Name | Link |", "| --- | --- |", "| [docs](https://h/docs) | x |"}, {".", ".", "."}},
      // The delimiter row must have the header's cells.
      {{h, "| --- | --- |", row("a")}, {".", ".", "."}},
      // A table ends at the first line that does not start with a pipe.
      {{h, d, row("a"), "text", row("b")}, {"T1", "T1", "R1", ".", "."}},
  });
}

TEST(DocumentReader, NeverInsideCodeBlocksOrComments) {
  const std::string h(kHeader);
  const std::string d(kDelimiter);
  expectKinds({
      // A fence closes only with its own character, at least as long.
      {{"````md", h, d, row("a"), "```", "~~~~", "````", h, d, row("b")},
       {".", ".", ".", ".", ".", ".", ".", "T1", "T1", "R1"}},
      {{"~~~", h, d, row("a"), "~~~ not a closing fence", "~~~~  ", h, d, row("b")},
       {".", ".", ".", ".", ".", ".", "T1", "T1", "R1"}},
      // Indented up to three blanks, in a list item, and never closed.
      {{"   ```", h, d, row("a"), "   ```", h, d, row("b")},
       {".", ".", ".", ".", ".", "T1", "T1", "R1"}},
      {{"- ```", "  " + h, "  " + d, "  " + row("a"), "  ```", h, d, row("b")},
       {".", ".", ".", ".", ".", "T1", "T1", "R1"}},
      {{"1. ```", "   " + h, "text that ends the list item", h, d, row("b")},
       {".", ".", ".", "T1", "T1", "R1"}},
      {{"```", h, d, row("a")}, {".", ".", ".", "."}},
      // Backticks in the info string make inline code, not a fence.
      {{"``` a ` b", h, d, row("a")}, {".", "T1", "T1", "R1"}},
      // HTML comments, on lines of their own or after text; whole ones in a
      // line and ones in code spans open nothing.
      {{"<!--", h, d, row("a"), "-->", h, d, row("b")},
       {".", ".", ".", ".", ".", "T1", "T1", "R1"}},
      {{"text <!-- from here", h, d, row("a"), "to here --> <!-- and again", row("b"), "-->", h, d,
        row("c")},
       {".", ".", ".", ".", ".", ".", ".", "T1", "T1", "R1"}},
      {{"<!-- one --> `<!--` <!---> <!-->", h, d, row("a")}, {".", "T1", "T1", "R1"}},
      {{"\\<!-- escaped", h, d, row("a")}, {".", "T1", "T1", "R1"}},
      // A "<!--" inside a table's cell opens nothing: cells are read one by one.
      {{h, d, "| [r](a) | <!-- | x | y | z |", row("b")}, {"T1", "T1", "R1", "R1"}},
      // Raw HTML blocks whose text is never Markdown.
      {{"<pre>", h, d, row("a"), "</PRE>", h, d, row("b")},
       {".", ".", ".", ".", ".", "T1", "T1", "R1"}},
      {{"<details>", "", h, d, row("a"), "", "</details>"}, {".", ".", "T1", "T1", "R1", ".", "."}},
  });
}

TEST(DocumentReader, ARowsAddressAndIndent) {
  DocumentReader reader;
  reader.read(std::string(kHeader));
  EXPECT_TRUE(reader.mayOpenTable());
  DocumentReader::Line delimiter = reader.read(std::string(kDelimiter));
  EXPECT_TRUE(delimiter.opensTable);
  EXPECT_FALSE(reader.mayOpenTable());
  std::string line = "  " + row("https://h/o/r") + "  ";
  DocumentReader::Line read = reader.read(line);
  EXPECT_TRUE(read.row);
  EXPECT_EQ(read.address, "https://h/o/r");
  EXPECT_EQ(read.indent, 2u);
}

}  // namespace
}  // namespace reporow::table
