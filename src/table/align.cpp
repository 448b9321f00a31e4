// Aligning a Markdown table's columns.
#include "table/align.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "reporow/text.h"
#include "table/cells.h"

namespace reporow::table {

namespace {

// Aligns a table in two passes: the first splits and measures every line while keeping the widest
// cell of each column, the second writes the lines padded to those widths, which are final only
// once all lines are seen. Cells stay views into the caller's texts until they are copied out.
struct Line {
  std::string_view text;
  std::vector<std::string_view> cells;  // empty: written as it is
  std::vector<std::size_t> widths;      // each cell's display width
  bool delimiter = false;
};

Line split(std::string_view text) {
  Line line{text, {}, {}, false};
  if (text.find('\n') != std::string_view::npos) return line;
  line.cells = cellsOf(text);
  for (std::string_view cell : line.cells) line.widths.push_back(text::displayWidth(cell));
  line.delimiter = isDelimiterRow(line.cells);
  return line;
}

// A delimiter cell widened to `width`, its colons kept at the ends.
void appendDelimiter(std::string& out, std::string_view cell, std::size_t width) {
  bool left = cell.front() == ':';
  bool right = cell.size() > 1 && cell.back() == ':';
  // Delimiter cells are measured like others, so the width is at least this cell's own and the
  // subtraction cannot wrap: ":---:" in a column 8 wide gets 6 dashes.
  std::size_t dashes = width - (left ? 1 : 0) - (right ? 1 : 0);
  if (left) out += ':';
  out.append(dashes, '-');
  if (right) out += ':';
}

}  // namespace

std::vector<std::string> alignLines(std::span<const std::string_view> texts) {
  std::vector<Line> lines;
  lines.reserve(texts.size());
  std::vector<std::size_t> widths;
  for (std::string_view text : texts) {
    lines.push_back(split(text));
    const Line& line = lines.back();
    // Rows may differ in length: a longer one adds columns, a shorter one is later written with
    // just its own cells.
    if (widths.size() < line.cells.size()) widths.resize(line.cells.size(), 0);
    for (std::size_t column = 0; column < line.cells.size(); ++column) {
      widths[column] = std::max(widths[column], line.widths[column]);
    }
  }
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const Line& line : lines) {
    std::string& text = out.emplace_back();
    if (line.cells.empty()) {
      text = line.text;
      continue;
    }
    text.reserve(line.text.size() + line.text.size() / 4);
    text += '|';
    for (std::size_t column = 0; column < line.cells.size(); ++column) {
      std::string_view cell = line.cells[column];
      text += ' ';
      if (line.delimiter) {
        appendDelimiter(text, cell, widths[column]);
      } else {
        text += cell;
        // Counted in display columns, not bytes; the column's width is the maximum, so this is
        // never negative.
        text.append(widths[column] - line.widths[column], ' ');
      }
      text += " |";
    }
  }
  return out;
}

}  // namespace reporow::table
