// reporow-table's input: the addresses to make rows of, read from files or
// standard input, one a line, each remembering where it was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reporow::table {

// The address a line gives, a view into the line; none for a blank line, a
// comment ("#" first), or one of the two header lines of a table. A row of a
// table made by these tools gives the ADDRESS of its first cell "[name](ADDRESS)";
// any other line gives itself, trimmed of the white space around it.
std::optional<std::string_view> addressOfLine(std::string_view line);

// One address and where it was read.
struct InputLine {
  std::string address;
  std::uint32_t source;  // index into InputList::sources
  std::size_t line;      // 1 for the first line of its source
};

struct InputList {
  std::vector<std::string> sources;  // the names as given ("-" for standard input)
  std::vector<InputLine> lines;
};

// Appends the addresses of `text`, read from source `source`.
void addLines(InputList& list, std::uint32_t source, std::string_view text);

// Reads every named file ("-" for standard input; no name at all reads standard
// input) in turn. On a file that cannot be read: false, and `error` holds a
// message naming it (escaped for the terminal) and the system's reason.
bool readInput(std::span<const std::string_view> names, InputList& list, std::string& error);

// Where a line was read, as failure lines show it: the line number, after the
// source's name (escaped) and a colon when there are several sources.
std::string placeOf(const InputList& list, const InputLine& line);
// The same, given the sources' names.
std::string placeOf(std::span<const std::string> sources, const InputLine& line);

}  // namespace reporow::table
