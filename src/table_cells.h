// The cells of a Markdown table line, as table readers split it.
#pragma once

#include <string_view>
#include <vector>

namespace reporow::table {

// The cells of "| a | b |", each trimmed of blanks and tabs, split at every
// pipe that no backslash escapes; empty when the line does not start and end
// with a pipe.
std::vector<std::string_view> cellsOf(std::string_view line);

// A delimiter cell: dashes, with an optional colon at either end.
bool isDelimiterCell(std::string_view cell);

}  // namespace reporow::table
