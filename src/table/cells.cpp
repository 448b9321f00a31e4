// Splitting a Markdown table line into its cells.
#include "table/cells.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "reporow/text.h"

namespace reporow::table {

// Cuts a table line into cells that are views into the caller's text, and tells from such cells
// whether they form a delimiter row.
std::vector<std::string_view> cellsOf(std::string_view line) {
  std::vector<std::string_view> cells;
  // A lone "|" would pass as both ends, so two bytes are the least.
  if (line.size() < 2 || line.front() != '|' || line.back() != '|' ||
      (line.size() > 2 && line[line.size() - 2] == '\\')) {
    return cells;
  }
  std::string_view inner = line.substr(1, line.size() - 2);
  std::size_t start = 0;
  for (std::size_t at = 0; at <= inner.size(); ++at) {
    // The extra step at inner.size() closes the last cell, so "||" gives one empty cell.
    if (at == inner.size() || (inner[at] == '|' && (at == 0 || inner[at - 1] != '\\'))) {
      cells.push_back(text::ascii::trim(inner.substr(start, at - start), " \t"));
      start = at + 1;
    }
  }
  return cells;
}

bool isDelimiterCell(std::string_view cell) {
  if (!cell.empty() && cell.front() == ':') cell.remove_prefix(1);
  if (!cell.empty() && cell.back() == ':') cell.remove_suffix(1);
  // ":" and "::" are empty by now and fail.
  return !cell.empty() && cell.find_first_not_of('-') == std::string_view::npos;
}

bool isDelimiterRow(std::span<const std::string_view> cells) {
  // all_of holds for no cells, so a line cellsOf turned down needs the empty check.
  return !cells.empty() && std::ranges::all_of(cells, isDelimiterCell);
}

}  // namespace reporow::table
