// reporow-table's input, read as it arrives: the files (or standard input)
// in turn, their lines handed to the order while it wants more, so that the
// first rows are fetched before the input ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "table/document.h"
#include "table/input.h"
#include "table/order.h"

namespace reporow::table {

// How the input is read: as lists of addresses (and rows of existing
// tables), or as Markdown documents whose tables are refreshed in place.
enum class InputForm { List, Document };

class InputReader {
 public:
  // `names` ("-" for standard input) must outlive the reader.
  InputReader(std::span<const std::string> names, InputForm form);
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // Whether every file can be read (and, with `regularFiles`, is a regular
  // file), checked before anything is fetched; on the first that is not:
  // false, and `error` names it (escaped) and says why.
  bool check(bool regularFiles, std::string& error) const;

  // Reads what the sources have ready, waiting up to `wait` when nothing is,
  // and adds their lines to `order` while it wants more; after the last
  // source's end, ends the order's input. A read that fails: false, and
  // `error` names the source and says why.
  bool read(RowOrder& order, std::chrono::milliseconds wait, std::string& error);

 private:
  bool open(std::string& error);
  // Takes the next step that the bytes read allow: the byte-order mark looked
  // for, a line, or the source's end. False when more bytes are needed.
  bool takeBuffered(RowOrder& order);
  // Hands the line at [start, end) of the buffer to `order`; `ended` when a
  // line end follows it.
  void take(RowOrder& order, std::size_t start, std::size_t end, bool ended);
  void takeListLine(RowOrder& order, std::string_view line);
  void takeDocumentLine(RowOrder& order, std::string_view line, bool ended);
  void endSource(RowOrder& order);
  // A line of `kind` at the current source's current line.
  InputLine newLine(LineKind kind) const;

  std::span<const std::string> names_;
  InputForm form_;
  // The source being read.
  std::uint32_t current_ = 0;
  int fd_ = -1;
  bool ownFd_ = false;
  bool atEnd_ = false;
  bool startRead_ = false;  // its first bytes were looked at for a byte-order mark
  std::string buffer_;      // bytes read and not yet taken, from `consumed_` on
  std::size_t consumed_ = 0;
  std::size_t searched_ = 0;  // where the search for the next line end resumes
  std::size_t lineNumber_ = 0;
  std::size_t addresses_ = 0;  // rows and addresses it gave
  DocumentReader document_;
  std::optional<InputLine> header_;  // a header line held until the next line says more
};

}  // namespace reporow::table
