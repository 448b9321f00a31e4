// The cells of a Markdown table line, as table readers split it.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace reporow::table {

// The cells of "| a | b |", each trimmed of blanks and tabs, split at every
// pipe that no backslash escapes; empty when the line does not start and end
// with a pipe.
std::vector<std::string_view> cellsOf(std::string_view line);

// A delimiter cell: dashes, with an optional colon at either end.
bool isDelimiterCell(std::string_view cell);

// The delimiter row under a table's header: cells, each a delimiter cell.
bool isDelimiterRow(std::span<const std::string_view> cells);

}  // namespace reporow::table
