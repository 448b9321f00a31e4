// reporow-table's input lines: the addresses to make rows of and, in Markdown
// documents, the lines around them, each remembering where it was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace reporow::table {

// The address a line of list input gives, a view into the line; none for a
// blank line, a comment ("#" first), or one of the two header lines of a
// table. A row of a table made by these tools gives the ADDRESS of its first
// cell "[name](ADDRESS)"; any other line gives what addressOfListLine takes
// from it (table/list_line.h).
std::optional<std::string_view> addressOfLine(std::string_view line);

// The ADDRESS of a row of a table made by these tools, "| [name](ADDRESS) |
// ...", blanks around it allowed; none for any other line.
std::optional<std::string_view> addressOfTableRow(std::string_view line);

// The first header line of a table made by these tools, however its cells
// are padded.
bool isTableHeaderLine(std::string_view line);

// What a line is to the run.
enum class LineKind : std::uint8_t {
  Address,    // a bare address: its row when the fetch succeeds, nothing when it fails
  Row,        // an existing row: the row fetched now, or `text` when the fetch fails
  Text,       // a line of a document that is no row: written as it is
  SourceEnd,  // no line: its source has ended here
};

// One line of input and where it was read.
struct InputLine {
  std::string address{};     // Address and Row: what is fetched
  std::uint32_t source = 0;  // index into the run's sources
  std::size_t line = 0;      // 1 for the first line of its source
  LineKind kind = LineKind::Address;
  // Row: the row as it stands (in a document the whole line, blanks and all);
  // Text: the line. Without its line end.
  std::string text{};
  std::string_view end = "\n";  // the line end as read: "\n", "\r\n", or "" at a document's end
  std::size_t indent = 0;       // in a document's table: the bytes before the line's first "|"
  std::uint32_t table = 0;      // in a document: the table of these tools the line is in, or 0
  bool withoutAddress = false;  // SourceEnd: the source gave no address at all
};

// A source's name as messages show it: "(standard input)" for "-", any other
// name with its control characters escaped.
std::string shownName(std::string_view name);

// Where a line was read, as failure lines show it: the line number, after the
// source's name (shown as above) and a colon when there are several sources.
std::string placeOf(std::span<const std::string> sources, std::uint32_t source, std::size_t line);
std::string placeOf(std::span<const std::string> sources, const InputLine& line);

}  // namespace reporow::table
