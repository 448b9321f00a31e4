// reporow-table's aligned output: every column's cells padded so that the
// pipes of all lines line up, as Markdown linters' table rules want.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reporow::table {

// The lines of the table made of `lines` (each without its line end),
// aligned, each without its line end. A cell is written as "| " + its text +
// blanks up to the column's display width + " "; in a delimiter row the
// dashes are widened to the column's width, keeping their colons. A line that
// is not one table line (it does not start and end with a pipe, or holds a
// line break) is written as it is and measured in no column.
std::vector<std::string> alignLines(std::span<const std::string_view> lines);

}  // namespace reporow::table
