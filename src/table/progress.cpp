// reporow-table's progress line.
#include "table/progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "row/output.h"

namespace reporow::table {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps one status line on a terminal, redrawn in place with carriage returns. update stores the
// figures and limits how often they are drawn; writeAbove and writeTo take the line away, write,
// and draw it again from the stored figures. drawnWidth_ links these steps by telling how many
// columns need blanking. When the line is not wanted or the descriptor is no terminal, updates do
// nothing and writes pass straight through.
std::string clockTime(std::chrono::seconds time) {
  auto total = time.count();
  char text[32];
  // 3725 seconds give 1:02:05, and 125 give 2:05.
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64,
                  static_cast<std::int64_t>(total / 3600),
                  static_cast<std::int64_t>(total / 60 % 60),
                  static_cast<std::int64_t>(total % 60));
  } else {
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64,
                  static_cast<std::int64_t>(total / 60), static_cast<std::int64_t>(total % 60));
  }
  return text;
}

// The terminal's width in columns, or 80 when it does not say.
std::size_t terminalColumns(int fd) {
  winsize size{};
  // The call can succeed and still report 0 columns.
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Whether two descriptors are one terminal (standard output and standard
// error on the same one, say).
bool sameTerminal(int one, int other) {
  struct stat first {};
  struct stat second {};
  // Compares the device numbers of the terminals themselves.
  return ::isatty(one) == 1 && ::fstat(one, &first) == 0 && ::fstat(other, &second) == 0 &&
         first.st_rdev == second.st_rdev;
}

}  // namespace

// 30 of 100 rows in 20 seconds make 1.5 rows/s; the other 70 need 46.7 seconds, shown as 0:47
// left. `done` must not exceed a known `total`, as the subtraction is unsigned.
std::string progressText(std::size_t done, std::size_t total, std::size_t failed,
                         Clock::duration elapsed, bool totalKnown) {
  double seconds = std::chrono::duration<double>(elapsed).count();
  double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  char counts[128];
  std::snprintf(counts, sizeof counts, "%zu/%zu%s rows, %zu failed, %.1f rows/s, ", done, total,
                totalKnown ? "" : "+", failed, rate);
  std::string text = counts;
  text += clockTime(std::chrono::duration_cast<std::chrono::seconds>(elapsed));
  text += " elapsed, ";
  // Without a rate there is nothing to divide by, and a total still growing would give too short a
  // time.
  if (done == 0 || rate <= 0 || !totalKnown) {
    text += "-:-- left";
  } else {
    auto left = static_cast<std::int64_t>(static_cast<double>(total - done) / rate + 0.5);
    text += clockTime(std::chrono::seconds(left)) + " left";
  }
  return text;
}

// Elapsed time and rate count from this construction, not from the first row.
ProgressLine::ProgressLine(int fd, bool wanted)
    : fd_(fd), shown_(wanted && ::isatty(fd) == 1), start_(Clock::now()) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::update(std::size_t done, std::size_t total, bool totalKnown, std::size_t failed,
                          bool now) {
  if (!shown_) return;
  // Stored even when the draw is skipped, so a redraw after a message shows the latest figures.
  done_ = done;
  total_ = total;
  totalKnown_ = totalKnown;
  failed_ = failed;
  // The first call draws at once; later ones wait until 100 ms have passed since the last draw,
  // unless `now` is set.
  if (!now && drawnOnce_ && Clock::now() - lastDraw_ < std::chrono::milliseconds(100)) return;
  draw();
}

void ProgressLine::writeAbove(std::string_view line) {
  if (shown_) erase();
  writeTextIgnoringBrokenPipe(fd_, line);
  // Tests drawnOnce_ because erase has just set drawnWidth_ to 0.
  if (shown_ && drawnOnce_) draw();
}

WriteResult ProgressLine::writeTo(int fd, std::span<const std::string_view> pieces) {
  // Output to a file or another terminal cannot disturb the line, so it stays up.
  if (!shown_ || !sameTerminal(fd, fd_)) return writePieces(fd, pieces);
  erase();
  WriteResult written = writePieces(fd, pieces);
  // Redrawn even after a failed write, whose result is still returned.
  if (drawnOnce_) draw();
  return written;
}

// Final: later updates draw nothing, and a second call, such as the destructor's, does nothing.
void ProgressLine::clear() {
  if (!shown_) return;
  erase();
  shown_ = false;
}

void ProgressLine::draw() {
  std::string text = progressText(done_, total_, failed_, Clock::now() - start_, totalKnown_);
  // Short of the last column, so the terminal never wraps the line. The text
  // is ASCII: a byte is a column.
  std::size_t columns = terminalColumns(fd_);
  // At 80 columns the text is cut to 79.
  if (columns > 1 && text.size() > columns - 1) text.resize(columns - 1);
  std::string redraw = "\r" + text;
  // Going from 60 columns to 55 adds five spaces over the old tail; the text is then written
  // again, so the cursor rests at its end.
  if (drawnWidth_ > text.size()) redraw.append(drawnWidth_ - text.size(), ' ');
  if (drawnWidth_ > text.size()) redraw.append("\r" + text);
  writeTextIgnoringBrokenPipe(fd_, redraw);
  drawnWidth_ = text.size();
  drawnOnce_ = true;
  lastDraw_ = Clock::now();
}

void ProgressLine::erase() {
  if (drawnWidth_ == 0) return;
  // The last carriage return leaves the cursor at column one, where the next output starts.
  writeTextIgnoringBrokenPipe(fd_, "\r" + std::string(drawnWidth_, ' ') + "\r");
  drawnWidth_ = 0;
}

}  // namespace reporow::table
