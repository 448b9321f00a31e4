// Reading a Markdown document for the tables made by these tools.
#include "table/document.h"

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "reporow/text.h"
#include "table/cells.h"
#include "table/input.h"

namespace reporow::table {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The column `bytes` of leading blanks end at, with tab stops every four columns.
std::size_t columnAfter(std::string_view line, std::size_t bytes) {
  std::size_t column = 0;
  for (std::size_t at = 0; at < bytes; ++at)
    column = line[at] == '\t' ? (column / 4 + 1) * 4 : column + 1;
  return column;
}

std::size_t leadingBlanks(std::string_view line) {
  std::size_t bytes = 0;
  while (bytes < line.size() && isBlank(line[bytes])) ++bytes;
  return bytes;
}

// The bytes of a list item's marker and the blanks after it at the start of
// `text` ("- ", "12. ", "3) "); 0 when it opens no list item.
std::size_t listMarkerLength(std::string_view text) {
  std::size_t at = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '*' || text[0] == '+')) {
    at = 1;
  } else {
    while (at < text.size() && at < 9 && text::ascii::isDigit(text[at])) ++at;
    if (at == 0 || at == text.size() || (text[at] != '.' && text[at] != ')')) return 0;
    ++at;
  }
  if (at == text.size() || !isBlank(text[at])) return 0;
  while (at < text.size() && isBlank(text[at])) ++at;
  return at;
}

std::size_t runOf(std::string_view text, std::size_t at, char c) {
  std::size_t end = at;
  while (end < text.size() && text[end] == c) ++end;
  return end - at;
}

// For each run of backticks in `line` (by its start), where the code span it
// opens ends: after the next run of the same length; kNone when none follows.
std::vector<std::pair<std::size_t, std::size_t>> codeSpans(std::string_view line) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // start, length
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] != '`') {
      at += line[at] == '\\' ? 2 : 1;
      continue;
    }
    std::size_t length = runOf(line, at, '`');
    runs.emplace_back(at, length);
    at += length;
  }
  // Each run's closer: the next run of its length, found by walking the runs
  // once from the end with the nearest later run of every length at hand.
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // start, end
  std::vector<std::size_t> nextOfLength;
  std::vector<std::size_t> closers(runs.size(), kNone);
  for (std::size_t i = runs.size(); i-- > 0;) {
    std::size_t length = runs[i].second;
    if (nextOfLength.size() <= length) nextOfLength.resize(length + 1, kNone);
    closers[i] = nextOfLength[length];
    nextOfLength[length] = i;
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::size_t end = closers[i] == kNone ? kNone : runs[closers[i]].first + runs[i].second;
    spans.emplace_back(runs[i].first, end);
    if (end != kNone) {
      while (i + 1 < runs.size() && runs[i + 1].first < end) ++i;  // the closer itself
    }
  }
  return spans;
}

bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view prefix) {
  return text::ascii::startsWithIgnoringCase(text.substr(at), prefix);
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  for (std::size_t at = text.find('<'); at != kNone; at = text.find('<', at + 1)) {
    if (startsWithIgnoringCase(text, at, part)) return true;
  }
  return false;
}

// The end tag of the raw HTML block that `text` opens ("</pre>"), or empty.
std::string_view rawHtmlEndOf(std::string_view text) {
  static constexpr std::string_view kEnds[] = {"</pre>", "</script>", "</style>", "</textarea>"};
  if (text.empty() || text.front() != '<') return {};
  for (std::string_view end : kEnds) {
    std::string_view name = end.substr(2, end.size() - 3);
    if (!startsWithIgnoringCase(text, 1, name)) continue;
    std::size_t after = 1 + name.size();
    if (after == text.size() || isBlank(text[after]) || text[after] == '>') return end;
  }
  return {};
}

}  // namespace

DocumentReader::Line DocumentReader::read(std::string_view line) {
  Line result;
  std::size_t header = std::exchange(headerCells_, 0);
  if (fence_ != '\0') {
    std::size_t blanks = leadingBlanks(line);
    bool itemEnds = fenceItemColumn_ > 0 && blanks < line.size() &&
                    columnAfter(line, blanks) < fenceItemColumn_;
    if (!itemEnds) {
      if (closesFence(line)) fence_ = '\0';
      return result;
    }
    fence_ = '\0';  // its list item ends, and the block with it: the line is read afresh
  }
  if (!rawHtmlEnd_.empty()) {
    if (containsIgnoringCase(line, rawHtmlEnd_)) rawHtmlEnd_.clear();
    return result;
  }
  if (inComment_) {
    followComments(line);
    return result;
  }

  std::size_t blanks = leadingBlanks(line);
  std::string_view content = text::ascii::trim(line.substr(blanks), " \t");
  bool tableLine = columnAfter(line, blanks) <= 3 && !content.empty() && content.front() == '|';
  if (!tableLine) table_ = 0;
  if (table_ != 0) {
    result.table = table_;
    result.indent = blanks;
    if (std::optional<std::string_view> address = addressOfTableRow(content)) {
      result.row = true;
      result.address = *address;
    }
    return result;
  }
  if (tableLine) {
    std::vector<std::string_view> cells = cellsOf(content);
    if (header > 0 && cells.size() == header && isDelimiterRow(cells)) {
      table_ = ++lastTable_;
      result.table = table_;
      result.indent = blanks;
      result.opensTable = true;
    } else if (!cells.empty() && isTableHeaderLine(content)) {
      headerCells_ = cells.size();
      result.indent = blanks;
    }
    return result;
  }
  if (!opensCodeBlock(line)) followComments(line);
  return result;
}

bool DocumentReader::closesFence(std::string_view line) const {
  std::size_t blanks = leadingBlanks(line);
  std::size_t column = columnAfter(line, blanks);
  if (column < fenceItemColumn_ || column - fenceItemColumn_ > 3) return false;
  std::size_t length = runOf(line, blanks, fence_);
  if (length < fenceLength_) return false;
  return leadingBlanks(line.substr(blanks + length)) == line.size() - blanks - length;
}

bool DocumentReader::opensCodeBlock(std::string_view line) {
  std::size_t at = leadingBlanks(line);
  if (columnAfter(line, at) > 3) return false;
  if (std::string_view end = rawHtmlEndOf(line.substr(at)); !end.empty()) {
    if (!containsIgnoringCase(line.substr(at + 1), end)) rawHtmlEnd_ = end;
    return true;
  }
  std::size_t itemColumn = 0;
  for (std::size_t marker = listMarkerLength(line.substr(at)); marker > 0;
       marker = listMarkerLength(line.substr(at))) {
    at += marker;
    itemColumn = columnAfter(line, at);
  }
  if (at == line.size() || (line[at] != '`' && line[at] != '~')) return false;
  std::size_t length = runOf(line, at, line[at]);
  if (length < 3) return false;
  // A backtick fence's info string holds no backtick: such a line is inline code.
  if (line[at] == '`' && line.find('`', at + length) != kNone) return false;
  fence_ = line[at];
  fenceLength_ = length;
  fenceItemColumn_ = itemColumn;
  return true;
}

void DocumentReader::followComments(std::string_view line) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t span = 0;  // the next code span
  bool spansFound = false;
  for (std::size_t at = 0; at < line.size();) {
    if (inComment_) {
      std::size_t end = line.find("-->", at);
      if (end == kNone) return;
      inComment_ = false;
      at = end + 3;
    } else if (line[at] == '\\') {
      at += 2;
    } else if (line[at] == '`') {
      if (!spansFound) {
        spans = codeSpans(line);
        spansFound = true;
      }
      while (span < spans.size() && spans[span].first < at) ++span;
      if (span < spans.size() && spans[span].first == at && spans[span].second != kNone) {
        at = spans[span].second;
      } else {
        at += runOf(line, at, '`');
      }
    } else if (line.compare(at, 4, "<!--") == 0) {
      at += 4;
      // "<!-->" and "<!--->" are whole comments.
      if (line.compare(at, 1, ">") == 0) {
        at += 1;
      } else if (line.compare(at, 2, "->") == 0) {
        at += 2;
      } else {
        inComment_ = true;
      }
    } else {
      ++at;
    }
  }
}

}  // namespace reporow::table
