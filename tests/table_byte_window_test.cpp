// reporow-table's byte window: the room each fetch in flight may take, so that
// what is held stays within the window while the first line's fetch always
// goes on.
#include <gtest/gtest.h>

#include <cstddef>
#include <numeric>
#include <vector>

#include "table/byte_window.h"

namespace reporow::table {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kUnbounded = ByteWindow::kUnbounded;

TEST(ByteWindow, EachFetchItsShareWhileThereIsRoomAndTheFirstLinesAnyRoom) {
  const ByteWindow window(64 * kMiB, 8);  // a share of 2 MiB each
  ASSERT_EQ(window.share(), 2 * kMiB);
  struct Case {
    const char* name;
    std::size_t orderHeld;
    std::vector<std::size_t> held;
    bool firstIsDue;
    std::vector<std::size_t> room;
  };
  const Case cases[] = {
      {"ordinary pages",
       0,
       {kMiB / 8, kMiB / 8, kMiB / 8},
       true,
       {kUnbounded, 2 * kMiB - kMiB / 8, 2 * kMiB - kMiB / 8}},
      {"the first line is not in flight: no fetch goes past its share",
       0,
       {0, 3 * kMiB},
       false,
       {2 * kMiB, 0}},
      {"a large row waits in the order: the shares as far as the window goes, in input order",
       61 * kMiB,
       {0, kMiB, 0, 0},
       true,
       {kUnbounded, kMiB, kMiB, 0}},
      {"past the window: no room but the first line's",
       64 * kMiB,
       {0, 0, 0},
       true,
       {kUnbounded, 0, 0}},
      {"the first line's own page fills the window", 0, {80 * kMiB, 0}, true, {kUnbounded, 0}},
      {"no fetch in flight", 0, {}, true, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> room = window.room(c.orderHeld, c.held, c.firstIsDue);
    EXPECT_EQ(room, c.room) << c.name;
    // Whatever the case, the room given stays within what the window has left.
    std::size_t held = std::accumulate(c.held.begin(), c.held.end(), c.orderHeld);
    std::size_t given = 0;
    for (std::size_t r : room) given += r == kUnbounded ? 0 : r;
    EXPECT_LE(given, held < window.bytes() ? window.bytes() - held : 0) << c.name;
  }
}

TEST(ByteWindow, HoldingsPastAnyCountGiveNoRoomAndNoOverflow) {
  const ByteWindow window(64 * kMiB, 64);
  EXPECT_EQ(window.share(), 256 * std::size_t{1024});
  EXPECT_EQ(window.room(kUnbounded - 1, std::vector<std::size_t>{kUnbounded, 5}, false),
            (std::vector<std::size_t>{0, 0}));
}

}  // namespace
}  // namespace reporow::table
