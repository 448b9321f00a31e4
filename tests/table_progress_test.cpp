// reporow-table's progress text.
#include <gtest/gtest.h>

#include <chrono>

#include "table/progress.h"

namespace reporow::table {
namespace {

TEST(ProgressText, CountsRateElapsedAndTimeLeft) {
  using std::chrono::seconds;
  EXPECT_EQ(progressText(0, 120, 0, seconds(0)),
            "0/120 rows, 0 failed, 0.0 rows/s, 0:00 elapsed, -:-- left");
  EXPECT_EQ(progressText(30, 120, 2, seconds(10)),
            "30/120 rows, 2 failed, 3.0 rows/s, 0:10 elapsed, 0:30 left");
  EXPECT_EQ(progressText(1, 10000, 0, seconds(3725)),
            "1/10000 rows, 0 failed, 0.0 rows/s, 1:02:05 elapsed, 10346:11:15 left");
  // While the input is still read, the total is what was read so far.
  EXPECT_EQ(progressText(30, 120, 2, seconds(10), false),
            "30/120+ rows, 2 failed, 3.0 rows/s, 0:10 elapsed, -:-- left");
}

}  // namespace
}  // namespace reporow::table
