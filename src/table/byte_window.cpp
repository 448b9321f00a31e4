// reporow-table's byte window shared by the fetches in flight.
#include "table/byte_window.h"

#include <algorithm>

namespace reporow::table {

namespace {

std::size_t addSaturating(std::size_t a, std::size_t b) {
  return a > ByteWindow::kUnbounded - b ? ByteWindow::kUnbounded : a + b;
}

}  // namespace

ByteWindow::ByteWindow(std::size_t bytes, std::size_t jobs)
    : bytes_(bytes), share_(bytes / (4 * std::max<std::size_t>(jobs, 1))) {}

std::vector<std::size_t> ByteWindow::room(std::size_t orderHeld, std::span<const std::size_t> held,
                                          bool firstIsDue) const {
  std::size_t total = orderHeld;
  for (std::size_t bytes : held) total = addSaturating(total, bytes);
  std::size_t left = total < bytes_ ? bytes_ - total : 0;
  std::vector<std::size_t> room(held.size(), 0);
  std::size_t i = 0;
  if (firstIsDue && !held.empty()) room[i++] = kUnbounded;
  // Each one's share, in input order, as long as the window has room.
  for (; i < held.size(); ++i) {
    if (held[i] >= share_) continue;
    room[i] = std::min(share_ - held[i], left);
    left -= room[i];
  }
  return room;
}

}  // namespace reporow::table
