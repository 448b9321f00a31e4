// reporow-table's input lines: trimming, skipping, and the address in a row.
#include "table/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "reporow/text.h"
#include "row/steps.h"
#include "table/cells.h"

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
    if (next != std::string_view::npos && rest[next] == '|') return rest.substr(0, close);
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
  return line;
}

void addLines(InputList& list, std::uint32_t source, std::string_view text) {
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++number;
    if (std::optional<std::string_view> address = addressOfLine(text.substr(start, end - start))) {
      list.lines.push_back({std::string(*address), source, number});
    }
    start = end + 1;
  }
}

namespace {

// The whole of an open file; false with errno set when reading fails.
bool readAll(int fd, std::string& text) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// A source's name as messages show it.
std::string shownName(std::string_view name) {
  return name == "-" ? "(standard input)" : text::escapeControls(name);
}

}  // namespace

bool readInput(std::span<const std::string_view> names, InputList& list, std::string& error) {
  static constexpr std::string_view kStandardInput[] = {"-"};
  if (names.empty()) names = kStandardInput;
  for (std::string_view name : names) {
    auto source = static_cast<std::uint32_t>(list.sources.size());
    list.sources.emplace_back(name);
    std::string text;
    bool read;
    if (name == "-") {
      read = readAll(STDIN_FILENO, text);
    } else {
      int fd = ::open(list.sources.back().c_str(), O_RDONLY | O_CLOEXEC);
      read = fd >= 0 && readAll(fd, text);
      int saved = errno;
      if (fd >= 0) ::close(fd);
      errno = saved;
    }
    if (!read) {
      error = shownName(name) + ": " + std::strerror(errno);
      return false;
    }
    addLines(list, source, text);
  }
  return true;
}

std::string placeOf(const InputList& list, const InputLine& line) {
  return placeOf(list.sources, line);
}

std::string placeOf(std::span<const std::string> sources, const InputLine& line) {
  std::string place;
  if (sources.size() > 1) place = shownName(sources[line.source]) + ':';
  place += std::to_string(line.line);
  return place;
}

}  // namespace reporow::table
