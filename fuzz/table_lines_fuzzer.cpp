// Fuzzes reporow-table's line readers: each line of the input is read as a
// line of list input and as the next line of a Markdown document. What they
// give back must hold what they promise: an address is a part of its line,
// one not read from a table's row with no blank at either end; a document's row is a table line (at
// most three blanks, then "|") whose row address is the one given; a table opens only at a
// delimiter row under a header line; lines in no table have no indent.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_check.h"
#include "table/document.h"
#include "table/input.h"

namespace {

using reporow::fuzz::check;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isWhiteSpace(char c) { return isBlank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void checkPartOf(std::string_view part, std::string_view line, std::string_view what) {
  check(part.data() >= line.data() && part.data() + part.size() <= line.data() + line.size(), what,
        line);
}

void checkListLine(std::string_view line) {
  std::optional<std::string_view> address = reporow::table::addressOfLine(line);
  if (address) checkPartOf(*address, line, "a list line's address is no part of the line");
  // The reader takes white space off both ends before it looks for a table's
  // row: blanks, tabs, line ends, VT and FF.
  std::string_view trimmed = line;
  while (!trimmed.empty() && isWhiteSpace(trimmed.front())) trimmed.remove_prefix(1);
  if (!address || trimmed.empty() || trimmed.front() == '|') return;  // a table's row
  check(!address->empty(), "a list line gave an empty address", line);
  check(!isBlank(address->front()) && !isBlank(address->back()),
        "a list line's address has a blank at an end", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  reporow::table::DocumentReader document;
  bool previousMayOpen = false;
  std::uint32_t lastTable = 0;
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(start, end - start);
    start = end + 1;

    checkListLine(line);

    reporow::table::DocumentReader::Line read = document.read(line);
    check(read.indent <= 3 && read.indent <= line.size(), "a line's indent is past 3 blanks", line);
    if (read.opensTable) {
      check(previousMayOpen, "a table opened with no header line before it", line);
      check(read.table == lastTable + 1, "a table's number is not the next one", line);
      lastTable = read.table;
    }
    check(read.table == 0 || read.table == lastTable, "a line is in a table not opened", line);
    if (read.table == 0) {
      check(!read.row, "a row outside a table", line);
      check(read.indent == 0 || document.mayOpenTable(), "a line in no table has an indent", line);
    } else {
      check(line.size() > read.indent && line[read.indent] == '|',
            "a table line does not start with a pipe after its indent", line);
      for (std::size_t i = 0; i < read.indent; ++i) {
        check(isBlank(line[i]), "a table line's indent is not blanks", line);
      }
    }
    if (read.row) {
      checkPartOf(read.address, line, "a row's address is no part of its line");
      check(reporow::table::addressOfTableRow(line) == read.address,
            "a row's address is not the one its first cell links", line);
    }
    previousMayOpen = document.mayOpenTable();
  }
  return 0;
}
