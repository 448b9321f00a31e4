// reporow-table's output.
#include "table/output.h"

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "reporow/text.h"
#include "row/steps.h"
#include "table/align.h"
#include "table/atomic_file.h"

namespace reporow::table {

namespace {

// Takes lines in input order and picks for each the fetched row or the text as read. With
// alignment on, table lines are held until their table ends; the rest go straight to put, which
// gathers them for standard output or for the document being rewritten. Messages first flush what
// is gathered, to keep both streams in step. The run must close with finish, since nothing else
// writes the last held table. Table number 0 means no table, so the list's own number must differ
// from it.
constexpr std::uint32_t kListTable = 1;  // list input makes one table
// What is gathered for standard output before a write.
constexpr std::size_t kPendingBytes = 64 * 1024;

// Text made of blanks alone gives an empty view.
std::string_view withoutTrailingBlanks(std::string_view text) {
  std::size_t end = text.find_last_not_of(" \t");
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

}  // namespace

TableOutput::TableOutput(const Settings& settings, std::span<const std::string> sources,
                         ProgressLine& progress)
    : settings_(settings), sources_(sources), progress_(progress) {
  if (settings_.form != InputForm::List || !settings_.header) return;
  for (std::string_view header : {headerLine1(), headerLine2()}) {
    if (settings_.align) {
      // Held with the rows, so the header's pipes are lined up with theirs.
      holdInTable(kListTable, "", header, header, "\n");
    } else {
      put("", header, "\n", header);
    }
  }
}

void TableOutput::line(const InputLine& line, const RowResult* result) {
  bool list = settings_.form == InputForm::List;
  if (line.kind == LineKind::SourceEnd) {
    endDocument(line);
    return;
  }
  // Comes before the line itself, and also for a failed address that prints no row.
  if (result != nullptr) report(line, *result);
  bool fetched = result != nullptr && result->isRow();
  if (line.kind == LineKind::Address && !fetched) return;  // no row for a bare address that failed
  // The line's indent in a document, and what follows it: the row fetched
  // now, or the line as it was (a document's line, or a row kept).
  std::string_view indent = std::string_view(line.text).substr(0, list ? 0 : line.indent);
  // A row whose fetch failed keeps its old text, so a document loses nothing.
  std::string_view rest = line.kind != LineKind::Text && fetched
                              ? std::string_view(result->text)
                              : std::string_view(line.text).substr(indent.size());
  std::uint32_t table = list ? kListTable : line.table;
  if (settings_.align && table != 0) {
    holdInTable(table, indent, withoutTrailingBlanks(rest), line.text, line.end);
  } else {
    // A held table precedes this line in the input and must come out first.
    endTable();
    put(indent, rest, line.end, line.text);
  }
}

// A notice comes first, then the line for the kind; a plain Row without a notice prints nothing.
void TableOutput::report(const InputLine& line, const RowResult& result) {
  std::string place = std::string(kMessagePrefix) + placeOf(sources_, line) + ": ";
  if (!result.notice.empty()) message(place + text::escapeControls(result.notice) + "\n");
  if (result.kind == RowResult::Kind::Failed) {
    message(place + text::escapeControls(result.text) + "\n");
  } else if (result.kind == RowResult::Kind::RowWithoutTitle) {
    message(place + std::string(kNoTitleNotice) + "\n");
  }
}

void TableOutput::message(std::string_view text) {
  flush();  // what came before it on standard output goes first
  progress_.writeAbove(text);
}

void TableOutput::put(std::string_view prefix, std::string_view text, std::string_view end,
                      std::string_view original) {
  if (settings_.writeBack) {
    document_.append(prefix).append(text).append(end);
    // Compares without joining the pieces: prefix "  " and text "| a |" match an original of 7
    // bytes that starts with the prefix and goes on with the text. The size check comes first, so
    // substr stays within range. Once set, the flag lasts until the document ends.
    changed_ = changed_ || original.size() != prefix.size() + text.size() ||
               !original.starts_with(prefix) || original.substr(prefix.size()) != text;
    return;
  }
  std::size_t size = prefix.size() + text.size() + end.size();
  // Flushing first keeps pending_ within its bound, and also puts earlier text ahead of a large
  // row that bypasses it.
  if (pending_.size() + size > kPendingBytes) flush();
  if (size > kPendingBytes) {
    // A large row goes out as it is, not copied first.
    const std::string_view pieces[] = {prefix, text, end};
    writeOut(pieces);
    return;
  }
  pending_.append(prefix).append(text).append(end);
}

void TableOutput::writeOut(std::span<const std::string_view> pieces) {
  WriteResult written = progress_.writeTo(STDOUT_FILENO, pieces);
  if (!written.ok()) throw WriteFailure(written.reason());
}

void TableOutput::holdInTable(std::uint32_t table, std::string_view indent, std::string_view cells,
                              std::string_view original, std::string_view end) {
  if (table != table_) {
    // Must precede the two assignments: endTable still needs the old indent, and sets table_ to 0.
    endTable();
    table_ = table;
    tableIndent_ = indent;
  }
  // The texts are copied because the line is gone after the call. The line end is kept as a view,
  // so its characters must outlive the table.
  tableLines_.push_back({std::string(cells), std::string(original), end});
}

void TableOutput::endTable() {
  if (tableLines_.empty()) return;
  std::vector<std::string_view> cells(tableLines_.size());
  // Views into tableLines_, which must not grow until alignLines returns.
  for (std::size_t i = 0; i < tableLines_.size(); ++i) cells[i] = tableLines_[i].cells;
  std::vector<std::string> aligned = alignLines(cells);
  for (std::size_t i = 0; i < tableLines_.size(); ++i) {
    // Every line gets the indent of the table's first line, so one that was indented otherwise
    // counts as changed.
    put(tableIndent_, aligned[i], tableLines_[i].end, tableLines_[i].original);
  }
  tableLines_.clear();
  table_ = 0;
}

void TableOutput::endDocument(const InputLine& end) {
  // A list's single table runs on across its sources, so it is not ended here.
  if (settings_.form == InputForm::Document) endTable();
  if (end.withoutAddress) {
    std::string_view none =
        settings_.form == InputForm::List ? "no address found" : "no table rows found";
    message(std::string(kMessagePrefix) + shownName(sources_[end.source]) + ": " +
            std::string(none) + "\n");
  }
  if (!settings_.writeBack) return;
  // A document whose lines all came out as read leaves its file untouched.
  if (changed_ && !filesStopped_) {
    const std::string& path = sources_[end.source];
    if (WriteResult written = replaceFile(path, document_); !written.ok()) {
      throw WriteFailure(shownName(path) + ": " + written.reason());
    }
  }
  // Reset even when nothing was written, or the next document would start with this one's text.
  document_.clear();
  changed_ = false;
}

void TableOutput::flush() {
  if (pending_.empty()) return;
  const std::string_view pieces[] = {pending_};
  WriteResult written = progress_.writeTo(STDOUT_FILENO, pieces);
  // Cleared before a failure is thrown, so a later flush does not write the same text again.
  pending_.clear();
  if (!written.ok()) throw WriteFailure(written.reason());
}

void TableOutput::finish() {
  // Aligned lines land in pending_, so the flush has to come after.
  endTable();
  flush();
}

}  // namespace reporow::table
