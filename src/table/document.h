// reporow-table's Markdown document reader: which lines of a document are rows
// of a table made by these tools, and which lines make up such a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace reporow::table {

// Reads a document line by line and says what each line is. A table made by
// these tools opens with their header line and a delimiter row (each indented
// by at most three blanks) and goes on while lines so indented start with "|";
// its rows are the lines whose first cell is "[name](ADDRESS)". Lines inside
// a fenced code block (``` or ~~~, by CommonMark's rules for fences), an HTML
// comment or a <pre>, <script>, <style> or <textarea> block are never part of
// a table.
class DocumentReader {
 public:
  struct Line {
    bool row = false;          // the line is a row of the table
    std::string_view address;  // a row's ADDRESS, a view into the line
    std::size_t indent = 0;    // a table line's (or header line's) bytes before its "|"
    std::uint32_t table = 0;   // the table the line is in, numbered from 1; 0 for none
    // The line is a table's delimiter row, so the line before it, its header,
    // is in `table` as well.
    bool opensTable = false;
  };

  // What `line` (without its line end) is, given the lines read before it.
  Line read(std::string_view line);

  // Whether the line just read is a header line that opens a table when a
  // delimiter row follows it: the next line's read says.
  bool mayOpenTable() const { return headerCells_ > 0; }

 private:
  // Whether `line` is the fence that closes the fenced code block.
  bool closesFence(std::string_view line) const;
  // Opens a fenced code block or raw HTML block at `line`; whether it did.
  bool opensCodeBlock(std::string_view line);
  // Follows the HTML comments that open and close in a line outside tables.
  void followComments(std::string_view line);

  // The fenced code block the lines are in: its fence character (none: '\0'),
  // the length of its opening fence, and the column its list item's text
  // starts at (0 when it opened outside a list item's first line).
  char fence_ = '\0';
  std::size_t fenceLength_ = 0;
  std::size_t fenceItemColumn_ = 0;
  std::string rawHtmlEnd_;  // "</pre>" and the like, when inside such a block
  bool inComment_ = false;
  std::uint32_t table_ = 0;      // the table the lines are in
  std::uint32_t lastTable_ = 0;  // the last table's number
  std::size_t headerCells_ = 0;  // the previous line's cells, when it is a header line
};

}  // namespace reporow::table
