// reporow-table's window of bytes, shared by what waits and what is in
// flight. What the order holds (lines read, rows that wait for an earlier
// line) and what each fetch in flight holds (its page as parsed so far, and
// what the HTTP client keeps of its body while it is paused) count against
// the window's bytes. A fetch that would take more than its room pauses its
// body until it has room again.
//
// The fetch of the first line not settled, which every later line waits for,
// is never held back: the table always moves, however large that row. Each
// other fetch may hold a small share of the window, as long as the window has
// room for it; ordinary pages hold far less, so they never wait. A larger
// page waits until its line is the first: room given to a later line would
// stay held until the lines before it are out, on top of the first line's,
// which grows as it likes meanwhile. So what is held stays near the first
// line's page and its row, plus the window.
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <vector>

namespace reporow::table {

class ByteWindow {
 public:
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

  // A window of `bytes` for at most `jobs` fetches at once; each one's share
  // is a quarter of the window split among the jobs (2 MiB of 64 MiB at -j 8).
  ByteWindow(std::size_t bytes, std::size_t jobs);

  // How many more bytes each fetch in flight may take now. `held` is what
  // each holds, in input order, and `orderHeld` what the order holds; when
  // `firstIsDue`, the first of them is the first line not settled, and its
  // room is kUnbounded.
  std::vector<std::size_t> room(std::size_t orderHeld, std::span<const std::size_t> held,
                                bool firstIsDue) const;

  std::size_t bytes() const { return bytes_; }
  std::size_t share() const { return share_; }

 private:
  std::size_t bytes_;
  std::size_t share_;
};

}  // namespace reporow::table
