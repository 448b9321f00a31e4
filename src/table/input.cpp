// reporow-table's input lines: trimming, skipping, the address in a row, and
// where a line was read.
#include "table/input.h"

#include <string>
#include <string_view>

#include "reporow/text.h"
#include "row/steps.h"
#include "table/cells.h"
#include "table/list_line.h"

namespace reporow::table {

namespace {

// White space around an address: blanks, tabs, line ends, VT and FF.
std::string_view trimmed(std::string_view text) { return text::ascii::trim(text, " \t\r\n\v\f"); }

// The first header line, however its cells are padded.
bool isHeaderLine(std::string_view line) {
  static const std::vector<std::string_view> kNames = cellsOf(headerLine1());
  return cellsOf(line) == kNames;
}

// Where the name of a row's first cell "[name](" ends: the first "](" whose
// "]" no backslash escapes (a backslash escapes the byte after it, another
// backslash included).
std::size_t endOfName(std::string_view cell) {
  for (std::size_t at = 1; at + 1 < cell.size(); ++at) {
    if (cell[at] == '\\') {
      ++at;
    } else if (cell[at] == ']' && cell[at + 1] == '(') {
      return at;
    }
  }
  return std::string_view::npos;
}

// The ADDRESS of a row that opens with "| [name](ADDRESS) |": the link's
// destination as the row holds it, the address that the link points at.
std::optional<std::string_view> addressOfRow(std::string_view line) {
  std::string_view cell = trimmed(line.substr(1));
  if (cell.empty() || cell.front() != '[') return std::nullopt;
  std::size_t open = endOfName(cell);
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view rest = cell.substr(open + 2);
  // The address runs to the ")" that closes the cell: the next non-blank is "|".
  for (std::size_t close = rest.find(')'); close != std::string_view::npos;
       close = rest.find(')', close + 1)) {
    std::size_t next = rest.find_first_not_of(" \t", close + 1);
    // Blanks around the destination are no part of it, as Markdown reads a link.
    if (next != std::string_view::npos && rest[next] == '|') return trimmed(rest.substr(0, close));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> addressOfLine(std::string_view line) {
  line = trimmed(line);
  if (line.empty() || line.front() == '#') return std::nullopt;
  if (line.front() == '|') {
    if (std::optional<std::string_view> address = addressOfRow(line)) return address;
    if (isHeaderLine(line) || isDelimiterRow(cellsOf(line))) return std::nullopt;
  }
  return addressOfListLine(line);
}

std::optional<std::string_view> addressOfTableRow(std::string_view line) {
  line = trimmed(line);
  if (line.empty() || line.front() != '|') return std::nullopt;
  return addressOfRow(line);
}

bool isTableHeaderLine(std::string_view line) { return isHeaderLine(trimmed(line)); }

std::string shownName(std::string_view name) {
  return name == "-" ? "(standard input)" : text::escapeControls(name);
}

std::string placeOf(std::span<const std::string> sources, std::uint32_t source, std::size_t line) {
  std::string place;
  if (sources.size() > 1) place = shownName(sources[source]) + ':';
  place += std::to_string(line);
  return place;
}

std::string placeOf(std::span<const std::string> sources, const InputLine& line) {
  return placeOf(sources, line.source, line.line);
}

}  // namespace reporow::table
