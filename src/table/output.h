// Where reporow-table's lines go once the order hands them out: rows, kept
// rows and the lines of documents, to standard output or (-w) back to each
// document's file; each table aligned on its own with -align; failure lines
// and notices to standard error, in step with the lines they go with.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "table/input.h"
#include "table/order.h"
#include "table/progress.h"
#include "table/reader.h"

namespace reporow::table {

// What every message of reporow-table on standard error starts with.
inline constexpr std::string_view kMessagePrefix = "reporow-table: ";

// A write of the table that failed; its text is the reason, after the file's
// name for a file written back.
class WriteFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TableOutput {
 public:
  struct Settings {
    InputForm form = InputForm::List;
    bool header = true;      // list input: the two header lines first
    bool align = false;      // each table's pipes lined up
    bool writeBack = false;  // documents: each written back to its file, not printed
  };
  // `sources` must outlive the output; the progress line is kept clear of
  // what is written.
  TableOutput(const Settings& settings, std::span<const std::string> sources,
              ProgressLine& progress);

  // A line the order hands out (see RowOrder::Emit). Throws WriteFailure.
  void line(const InputLine& line, const RowResult* result);
  // Writes what waits for standard output. Throws WriteFailure.
  void flush();
  // The run's end: a table still held is written, then everything waiting.
  void finish();
  // No file is written from now on: the run stops before its end.
  void stopWritingFiles() { filesStopped_ = true; }

 private:
  // A line of a table held until the table is complete, to be aligned.
  struct TableLine {
    std::string cells;     // the line without its indent, line end and trailing blanks
    std::string original;  // the line as read, for telling whether it changed
    std::string_view end;
  };

  // Failure lines and notices for `line`, on standard error.
  void report(const InputLine& line, const RowResult& result);
  void message(std::string_view text);
  // A line (`prefix` and `text`) and its line end, where the output goes;
  // `original` is what the document held there.
  void put(std::string_view prefix, std::string_view text, std::string_view end,
           std::string_view original);
  // Writes to standard output at once. Throws WriteFailure.
  void writeOut(std::span<const std::string_view> pieces);
  void holdInTable(std::uint32_t table, std::string_view indent, std::string_view cells,
                   std::string_view original, std::string_view end);
  void endTable();
  void endDocument(const InputLine& end);

  Settings settings_;
  std::span<const std::string> sources_;
  ProgressLine& progress_;
  std::string pending_;  // for standard output
  // -w: the current document's new text, and whether it differs from the old.
  std::string document_;
  bool changed_ = false;
  bool filesStopped_ = false;
  // The table being held for alignment.
  std::uint32_t table_ = 0;
  std::string tableIndent_;
  std::vector<TableLine> tableLines_;
};

}  // namespace reporow::table
