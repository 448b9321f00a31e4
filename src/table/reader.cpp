// Reading reporow-table's input as it arrives.
#include "table/reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "reporow/text.h"

namespace reporow::table {

namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
constexpr std::size_t kReadSize = 64 * 1024;

std::string failure(std::string_view name, int error) {
  return shownName(name) + ": " + std::strerror(error);
}

}  // namespace

InputReader::InputReader(std::span<const std::string> names, InputForm form)
    : names_(names), form_(form) {}

InputReader::~InputReader() {
  if (ownFd_) ::close(fd_);
}

bool InputReader::check(bool regularFiles, std::string& error) const {
  for (const std::string& name : names_) {
    if (name == "-") continue;
    // O_NONBLOCK keeps the check from hanging on a FIFO that has no writer yet; open() does
    // without it, since there the reader is meant to wait.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      error = failure(name, errno);
      return false;
    }
    struct stat status {};
    // errno is copied before close(), which may change it. A directory opens for reading without
    // an error, so it is told apart by its mode below.
    int problem = ::fstat(fd, &status) != 0 ? errno : 0;
    ::close(fd);
    if (problem == 0 && S_ISDIR(status.st_mode)) problem = EISDIR;
    if (problem != 0) {
      error = failure(name, problem);
      return false;
    }
    if (regularFiles && !S_ISREG(status.st_mode)) {
      error = shownName(name) + ": not a regular file";
      return false;
    }
  }
  return true;
}

bool InputReader::open(std::string& error) {
  const std::string& name = names_[current_];
  if (name == "-") {
    // `ownFd_` stays false, so neither endSource() nor the destructor closes standard input.
    fd_ = STDIN_FILENO;
    return true;
  }
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error = failure(name, errno);
    return false;
  }
  ownFd_ = true;
  return true;
}

// Each turn of the loop takes one step from the buffer and turns to the descriptor only when the
// buffer has no further step to give. The order is asked again before each step, so reading stops
// as soon as it wants no more, with the rest left in the buffer for the next call.
bool InputReader::read(RowOrder& order, std::chrono::milliseconds wait, std::string& error) {
  while (current_ < names_.size() && order.wantsLines()) {
    if (fd_ < 0 && !open(error)) return false;
    if (takeBuffered(order)) continue;
    // More bytes are needed: wait for them at most once a call.
    buffer_.erase(0, consumed_);
    // `searched_` is moved back while `consumed_` still holds the number of bytes dropped: with 40
    // taken and 100 searched, 60 bytes remain and the search resumes at 60.
    searched_ -= consumed_;
    consumed_ = 0;
    pollfd ready{fd_, POLLIN, 0};
    int got = ::poll(&ready, 1, static_cast<int>(wait.count()));
    // Later polls in this call only pick up what is ready already, so the call waits no longer
    // than it was asked to.
    wait = std::chrono::milliseconds(0);
    if (got == 0 || (got < 0 && errno == EINTR)) return true;
    // Starting at -1 lets a failed poll take the same path as a failed read, with errno telling
    // why.
    ssize_t count = -1;
    if (got > 0) {
      std::size_t had = buffer_.size();
      buffer_.resize(had + kReadSize);
      count = ::read(fd_, buffer_.data() + had, kReadSize);
      // Cut back to the bytes that came; a failed read adds none.
      buffer_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    }
    if (count == 0) atEnd_ = true;
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return true;
      error = failure(names_[current_], errno);
      return false;
    }
  }
  // The test of inputEnded() keeps a later call from ending the input twice.
  if (current_ == names_.size() && !order.inputEnded()) order.endInput();
  return true;
}

bool InputReader::takeBuffered(RowOrder& order) {
  if (!startRead_) {
    // A byte-order mark is no part of the first line: wait until it can be told.
    if (buffer_.size() < kByteOrderMark.size() && !atEnd_ &&
        buffer_.find('\n') == std::string::npos) {
      return false;
    }
    startRead_ = true;
    if (std::string_view(buffer_).starts_with(kByteOrderMark)) {
      // Skipped in a list; in a document it stays where it was.
      if (form_ == InputForm::Document) {
        InputLine mark = newLine(LineKind::Text);
        mark.line = 1;
        mark.text = kByteOrderMark;
        mark.end = "";
        order.add(std::move(mark));
      }
      consumed_ = searched_ = kByteOrderMark.size();
    }
    return true;
  }
  // Starting from `searched_` keeps a long line that arrives in many reads from being scanned
  // again from its start.
  if (std::size_t end = buffer_.find('\n', searched_); end != std::string::npos) {
    take(order, consumed_, end, true);
    consumed_ = searched_ = end + 1;
    return true;
  }
  searched_ = buffer_.size();
  if (!atEnd_) return false;
  // A last line without a line end is still a line; when the input ends in one, nothing is left
  // over and no empty line is added.
  if (consumed_ < buffer_.size()) take(order, consumed_, buffer_.size(), false);
  endSource(order);
  return true;
}

InputLine InputReader::newLine(LineKind kind) const {
  InputLine line{};
  line.source = current_;
  line.line = lineNumber_;
  line.kind = kind;
  return line;
}

void InputReader::take(RowOrder& order, std::size_t start, std::size_t end, bool ended) {
  // Counted before the line is looked at, so numbers start at 1 and a list line that gives nothing
  // still counts.
  ++lineNumber_;
  std::string_view line = std::string_view(buffer_).substr(start, end - start);
  if (form_ == InputForm::List) {
    takeListLine(order, line);
  } else {
    takeDocumentLine(order, line, ended);
  }
}

void InputReader::takeListLine(RowOrder& order, std::string_view line) {
  InputLine taken = newLine(LineKind::Address);
  if (std::optional<std::string_view> row = addressOfTableRow(line)) {
    taken.kind = LineKind::Row;
    taken.address = *row;
    taken.text = text::ascii::trim(line, " \t\r\n\v\f");
  } else if (std::optional<std::string_view> address = addressOfLine(line)) {
    taken.address = *address;
  } else {
    return;
  }
  ++addresses_;
  order.add(std::move(taken));
}

void InputReader::takeDocumentLine(RowOrder& order, std::string_view line, bool ended) {
  InputLine taken = newLine(LineKind::Text);
  // A carriage return belongs to the line end only when a newline followed: "a\r" at the very end
  // of the input keeps it as text.
  taken.end = !ended ? "" : line.ends_with('\r') ? "\r\n" : "\n";
  if (taken.end == "\r\n") line.remove_suffix(1);
  DocumentReader::Line read = document_.read(line);
  if (read.row) {
    taken.kind = LineKind::Row;
    taken.address = read.address;
    ++addresses_;
  }
  taken.text = line;
  taken.indent = read.indent;
  taken.table = read.table;
  // The held header goes out before the line just read, which keeps the lines in order. Only now
  // is it known whether that header belongs to a table: it takes the table's number if this line
  // opens one. The line just read may then be held in its turn.
  if (header_) {
    if (read.opensTable) header_->table = read.table;
    order.add(*std::exchange(header_, std::nullopt));
  }
  if (document_.mayOpenTable()) {
    header_ = std::move(taken);
  } else {
    order.add(std::move(taken));
  }
}

// The steps depend on their order: a held header goes before the end marker, the marker reads the
// address count and `current_` before they change, and all state of this source is cleared before
// the next begins.
void InputReader::endSource(RowOrder& order) {
  if (header_) order.add(*std::exchange(header_, std::nullopt));
  InputLine end = newLine(LineKind::SourceEnd);
  end.withoutAddress = addresses_ == 0;
  order.add(std::move(end));
  if (ownFd_) ::close(fd_);
  fd_ = -1;
  ownFd_ = false;
  atEnd_ = false;
  startRead_ = false;
  buffer_.clear();
  consumed_ = searched_ = 0;
  lineNumber_ = 0;
  addresses_ = 0;
  document_ = DocumentReader{};
  ++current_;
}

}  // namespace reporow::table
