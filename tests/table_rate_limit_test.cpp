// reporow-table's rate limits: the waits that Retry-After values ask for, the
// failure texts, and the hosts held meanwhile: the back-off, the request that
// goes first after a hold, and hosts given up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

TEST(RetryAfter, DatesAreCountedInSecondsAndClampedLikeNumbers) {
  const auto now =
      std::chrono::system_clock::from_time_t(1'700'000'000) + std::chrono::milliseconds(400);
  // Past 2262 a count of nanoseconds would overflow: a wait that long is as
  // "too long" as a billion seconds.
  EXPECT_EQ(retryAfterWait("Fri, 31 Dec 9999 23:59:59 GMT", now), seconds(1'000'000'000));
  EXPECT_EQ(retryAfterWait("Thu, 01 Jan 2262 00:00:00 GMT", now), seconds(1'000'000'000));
  EXPECT_EQ(retryAfterWait("Mon, 01 Jan 0001 00:00:00 GMT", now), seconds(0));
  // A date a fraction of a second away is a wait of a second.
  EXPECT_EQ(retryAfterWait("Tue, 14 Nov 2023 22:13:21 GMT", now), seconds(1));
}

TEST(RateLimit, FailureTextsNameTheStatusAsSent) {
  EXPECT_TRUE(isRateLimitStatus(429));
  EXPECT_TRUE(isRateLimitStatus(503));
  EXPECT_FALSE(isRateLimitStatus(500));
  EXPECT_EQ(rateLimitFailure("github.com", 429, "Too Many Requests", 3),
            "github.com answered 429 Too Many Requests (3 tries)");
  EXPECT_EQ(rateLimitFailure("h:8080", 503, "Slow\x1b[2J Down", 1),
            "h:8080 answered 503 Slow\\x1b[2J Down (1 try)");
  EXPECT_EQ(rateLimitFailure("h2.test", 429, "", 2), "h2.test answered 429 (2 tries)");
  EXPECT_EQ(longWaitFailure("github.com", 429, "Too Many Requests", seconds(3600)),
            "github.com answered 429 Too Many Requests and asked to wait 3600 s (more than 120 s)");
  LongWait held{"github.com", seconds(3600), "7"};
  EXPECT_EQ(notFetchedFailure(held, ""), "not fetched: github.com asked to wait 3600 s (line 7)");
  EXPECT_EQ(notFetchedFailure(held, "github.com answered 503 Service Unavailable (1 try)"),
            "github.com answered 503 Service Unavailable (1 try); not fetched again: github.com "
            "asked to wait 3600 s (line 7)");
}

using Clock = HostGate::Clock;
using Verdict = HostGate::Verdict;
const std::string kHost = "https://h.test:443";
const std::string kOther = "https://other.test:443";

TEST(HostGate, AHoldThenOneRequestFirstThenTheRest) {
  HostGate gate(1);
  const auto t0 = Clock::now();
  EXPECT_EQ(gate.admit(kHost, t0).verdict, Verdict::Go);
  EXPECT_FALSE(gate.admit(kHost, t0).first);
  // Told to wait 5 s: the typed origin and the answering one are held, and a
  // later, shorter wait does not shorten the hold.
  const std::vector<std::string> both{kOther, kHost};
  gate.rateLimited(both, t0, seconds(5));
  gate.rateLimited(both, t0 + seconds(1), seconds(1));
  for (const std::string& origin : both) {
    HostGate::Admission held = gate.admit(origin, t0 + seconds(4));
    EXPECT_EQ(held.verdict, Verdict::Wait);
    EXPECT_EQ(held.until, t0 + seconds(5));
  }
  // Once it lifts, one request goes first; the others wait for its answer.
  HostGate::Admission first = gate.admit(kHost, t0 + seconds(5));
  EXPECT_EQ(first.verdict, Verdict::Go);
  EXPECT_TRUE(first.first);
  HostGate::Admission next = gate.admit(kHost, t0 + seconds(6));
  EXPECT_EQ(next.verdict, Verdict::Wait);
  EXPECT_EQ(next.until, Clock::time_point::max());
  gate.answered(std::vector<std::string>{kHost}, t0 + seconds(5));
  EXPECT_EQ(gate.admit(kHost, t0 + seconds(6)).verdict, Verdict::Go);
  EXPECT_FALSE(gate.admit(kHost, t0 + seconds(6)).first);
}

TEST(HostGate, TheFirstRequestsAnswerOpensTheHostUnlessItWasToldToWaitSince) {
  HostGate gate(1);
  const std::vector<std::string> host{kHost};
  const auto t0 = Clock::now();
  gate.rateLimited(host, t0, seconds(1));
  ASSERT_TRUE(gate.admit(kHost, t0 + seconds(1)).first);
  // A request sent before the first one is told to wait after it was sent.
  gate.rateLimited(host, t0 + seconds(2), seconds(1));
  gate.answered(host, t0 + seconds(1));
  EXPECT_EQ(gate.admit(kHost, t0 + seconds(2)).verdict, Verdict::Wait);
  EXPECT_TRUE(gate.admit(kHost, t0 + seconds(3)).first);
}

TEST(HostGate, BackOffDoublesWithEachTryWithJitter) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    HostGate gate(seed);
    Clock::duration expected = std::chrono::milliseconds(2000);
    for (int tries = 1; tries <= 9; ++tries) {
      Clock::duration wait = gate.backOff(tries);
      EXPECT_GE(wait, std::min<Clock::duration>(expected * 3 / 4, kLongestWait)) << tries;
      EXPECT_LE(wait, std::min<Clock::duration>(expected * 5 / 4, kLongestWait)) << tries;
      expected *= 2;
    }
  }
}

TEST(HostGate, AWaitLongerThanAnyoneWaitsGivesTheHostUp) {
  HostGate gate(1);
  const auto t0 = Clock::now();
  gate.refused(std::vector<std::string>{kOther, kHost}, {"h.test", seconds(3600), "FILE:2"}, t0);
  for (const std::string& origin : {kOther, kHost}) {
    HostGate::Admission given = gate.admit(origin, t0 + seconds(3599));
    ASSERT_EQ(given.verdict, Verdict::GiveUp);
    EXPECT_EQ(given.longWait->place, "FILE:2");
    EXPECT_EQ(given.longWait->wait, seconds(3600));
  }
  // Once over, one request goes first again.
  EXPECT_TRUE(gate.admit(kHost, t0 + seconds(3600)).first);
}

}  // namespace
}  // namespace reporow::table
