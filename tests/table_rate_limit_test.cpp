// reporow-table's rate limits: the waits that Retry-After values ask for, the
// failure texts, and the hosts held meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "table/rate_limit.h"

namespace reporow::table {
namespace {

using std::chrono::seconds;

TEST(RetryAfter, SecondsOrAnHttpDate) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const auto now = std::chrono::system_clock::from_time_t(784111777);
  const struct {
    std::string_view value;
    std::optional<seconds> wait;
  } cases[] = {
      {"0", seconds(0)},
      {"1", seconds(1)},
      {"120", seconds(120)},
      {"3600", seconds(3600)},
      {"99999999999999999999999", seconds(1'000'000'000)},
      {"Sun, 06 Nov 1994 08:50:07 GMT", seconds(30)},
      {"Sunday, 06-Nov-94 08:51:37 GMT", seconds(120)},
      {"Sun Nov  6 08:49:38 1994", seconds(1)},
      {"Sun, 06 Nov 1994 08:00:00 GMT", seconds(0)},  // already past
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"Sun, 06 Nov 1994 08:50:07 GMT trailing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(retryAfterWait(c.value, now), c.wait) << c.value;
}

TEST(RateLimit, FailureTexts) {
  EXPECT_TRUE(isRateLimitStatus(429));
  EXPECT_TRUE(isRateLimitStatus(503));
  EXPECT_FALSE(isRateLimitStatus(500));
  EXPECT_EQ(rateLimitFailure("github.com", 429, 3),
            "github.com answered 429 Too Many Requests (3 tries)");
  EXPECT_EQ(rateLimitFailure("h:8080", 503, 1), "h:8080 answered 503 Service Unavailable (1 try)");
  EXPECT_EQ(longWaitFailure("github.com", 429, seconds(3600)),
            "github.com answered 429 Too Many Requests and asked to wait 3600 s (more than 120 s)");
}

TEST(HostHolds, HeldUntilTheLatestWaitEnds) {
  HostHolds holds;
  const auto t0 = HostHolds::Clock::now();
  holds.hold("h:80", t0 + seconds(5));
  holds.hold("h:80", t0 + seconds(2));  // an earlier end does not shorten it
  ASSERT_NE(holds.find("h:80", t0), nullptr);
  EXPECT_EQ(holds.find("h:80", t0)->until, t0 + seconds(5));
  EXPECT_EQ(holds.find("other:80", t0), nullptr);
  EXPECT_NE(holds.find("h:80", t0 + seconds(4)), nullptr);
  EXPECT_EQ(holds.find("h:80", t0 + seconds(5)), nullptr);
  holds.hold("h:80", t0 + seconds(500), "too long");
  EXPECT_EQ(holds.find("h:80", t0 + seconds(6))->failure, "too long");
}

}  // namespace
}  // namespace reporow::table
