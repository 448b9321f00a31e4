// reporow-table's progress line: one line on standard error, redrawn in place
// while the table is made, only when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "row/output.h"

namespace reporow::table {

// The progress line's text: rows done of the total, failures, rows per second,
// the time elapsed and an estimate of the time left. A total not yet known
// (the input has not ended) is the rows read so far, followed by "+", and
// leaves the time left unknown.
std::string progressText(std::size_t done, std::size_t total, std::size_t failed,
                         std::chrono::steady_clock::duration elapsed, bool totalKnown = true);

class ProgressLine {
 public:
  // Shown when `wanted` and `fd` is a terminal; otherwise every call but
  // writeAbove and writeTo does nothing.
  ProgressLine(int fd, bool wanted);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool shown() const { return shown_; }

  // Redraws the line with these counts: at once when `now`, otherwise at most
  // ten times a second (a later call shows the counts that were skipped).
  void update(std::size_t done, std::size_t total, bool totalKnown, std::size_t failed,
              bool now = false);

  // Writes `line` (with its line end) to the stream: the progress line is
  // cleared first and drawn again below it. A failed write is let go.
  void writeAbove(std::string_view line);

  // Writes the pieces to another descriptor (standard output) in one gathered
  // write: when that is the terminal the line is drawn on, the line is
  // cleared first and drawn again after them.
  WriteResult writeTo(int fd, std::span<const std::string_view> pieces);

  // Clears the line for good.
  void clear();

 private:
  void draw();
  void erase();

  int fd_;
  bool shown_;
  std::size_t total_ = 0;
  bool totalKnown_ = false;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  std::size_t drawnWidth_ = 0;  // columns of the line on the terminal now
  bool drawnOnce_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace reporow::table
