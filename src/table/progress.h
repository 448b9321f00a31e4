// reporow-table's progress line: one line on standard error, redrawn in place
// while the table is made, only when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace reporow::table {

// The progress line's text: rows done of the total, failures, rows per second,
// the time elapsed and an estimate of the time left.
std::string progressText(std::size_t done, std::size_t total, std::size_t failed,
                         std::chrono::steady_clock::duration elapsed);

class ProgressLine {
 public:
  // Shown when `wanted` and `fd` is a terminal; otherwise every call but
  // writeAbove does nothing.
  ProgressLine(int fd, bool wanted, std::size_t total);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool shown() const { return shown_; }

  // Redraws the line with these counts: at once when `now`, otherwise at most
  // ten times a second (a later call shows the counts that were skipped).
  void update(std::size_t done, std::size_t failed, bool now = false);

  // Writes `line` (with its line end) to the stream: the progress line is
  // cleared first and drawn again below it.
  void writeAbove(std::string_view line);

  // Clears the line for good.
  void clear();

 private:
  void draw();
  void erase();

  int fd_;
  bool shown_;
  std::size_t total_;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  std::size_t drawnWidth_ = 0;  // columns of the line on the terminal now
  bool drawnOnce_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace reporow::table
