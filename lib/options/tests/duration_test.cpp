// Go's duration syntax: what it reads, to the nanosecond, what it refuses,
// how a duration is written back, and a Duration option on the command line.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reporow/options.h"

namespace reporow::options {
namespace {

using std::chrono::nanoseconds;
// The 64-bit type matters: products such as 3723 * kSecond do not fit in 32 bits.
constexpr std::int64_t kSecond = 1'000'000'000;

// Both micro characters, U+00B5 and U+03BC, are read like "us". Units may repeat and add up, so
// "1s1s" is two seconds.
TEST(Duration, ReadsGosSyntaxExactly) {
  // Fractions are cut off, not rounded: 0.333333333333333333333333h is just under
  // 1'200'000'000'000 ns and gives 1'199'999'999'999. The last row's magnitude is one more than
  // the largest positive value, so the limit depends on the sign.
  const struct {
    std::string_view text;
    std::int64_t ns;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"0s", 0},
      {"90s", 90 * kSecond},
      {"2m", 120 * kSecond},
      {"1m30s", 90 * kSecond},
      {"1h2m3s4ms5us6ns", 3723 * kSecond + 4'005'006},
      {"500ms", 500'000'000},
      {"1\u00b5s", 1000},
      {"1\u03bcs", 1000},
      {"1us", 1000},
      {"1.5s", 1'500'000'000},
      {".5s", 500'000'000},
      {"1.s", kSecond},
      {"0.1ns", 0},  // less than a nanosecond is dropped
      {"1.0000000019s", 1'000'000'001},
      {"0.333333333333333333333333h", 1'199'999'999'999},
      {"1.5h", 5400 * kSecond},
      {"-1m", -60 * kSecond},
      {"+2s", 2 * kSecond},
      {"1s1s", 2 * kSecond},
      {"0000000000000000000000001s", kSecond},
      {"9223372036854775807ns", std::numeric_limits<std::int64_t>::max()},
      {"9223372036.854775807s", std::numeric_limits<std::int64_t>::max()},
      {"2562047h47m16.854775807s", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<std::int64_t>::min()},
  };
  // parseDuration returns an optional. An empty one equals no duration, so a refused text fails
  // the comparison without being dereferenced.
  for (const auto& c : cases) EXPECT_EQ(parseDuration(c.text), nanoseconds(c.ns)) << c.text;
  // A number without a unit is refused unless it is zero: "0" is read above, "10" is not. The long
  // numbers probe overflow: 9223372036854775808ns is one past the maximum, and
  // 18446744073709551616 is 2 to the 64th, which would wrap to 0 in unsigned 64-bit arithmetic.
  for (std::string_view bad : {"",
                               "-",
                               "+",
                               "s",
                               "1",
                               "10",
                               "-1",
                               "1 s",
                               " 1s",
                               "1s ",
                               "1S",
                               "1sec",
                               "1d",
                               ".s",
                               "1..5s",
                               "1.5.5s",
                               "1ms2",
                               "--1s",
                               "1-s",
                               "\u00b5s",
                               "9223372036854775808ns",
                               "2562048h",
                               "9223372036.854775808s",
                               "99999999999999999999999h",
                               "18446744073709551616ns",
                               "1s\n"}) {
    EXPECT_EQ(parseDuration(bad), std::nullopt) << bad;
  }
}

TEST(Duration, WrittenAsGoWritesIt) {
  const struct {
    std::int64_t ns;
    std::string_view text;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1000, "1\u00b5s"},
      {1500, "1.5\u00b5s"},
      {500'000'000, "500ms"},
      {1'200'000, "1.2ms"},
      {kSecond, "1s"},
      {2 * kSecond, "2s"},
      {1'500'000'000, "1.5s"},
      {90 * kSecond, "1m30s"},
      {120 * kSecond, "2m0s"},
      {3600 * kSecond, "1h0m0s"},
      {3723 * kSecond + 4'005'006, "1h2m3.004005006s"},
      {-60 * kSecond, "-1m0s"},
      {std::numeric_limits<std::int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<std::int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(durationText(nanoseconds(c.ns)), c.text) << c.ns;
    // Reading the text back must give the same nanoseconds. This includes the minimum, whose
    // magnitude has no positive counterpart in 64 bits, so neither direction may simply negate it.
    EXPECT_EQ(parseDuration(durationText(nanoseconds(c.ns))), nanoseconds(c.ns)) << c.text;
  }
}

// The row sets no lower limit, yet zero and negative values are rejected below: that rule comes
// with the Duration kind, not with the table.
constexpr std::array<OptionSpec, 1> kTimeoutTable{{
    {.name = "timeout",
     .kind = OptionKind::Duration,
     .help = "time limit",
     .defaultDuration = std::chrono::minutes(2)},
}};

TEST(Duration, AsAnOption) {
  ParseResult none = parseCommandLine(kTimeoutTable, std::vector<std::string_view>{});
  ASSERT_EQ(none.outcome, ParseOutcome::Parsed);
  // chrono compares durations across units, so the test does not depend on the unit the value is
  // stored in.
  EXPECT_EQ(none.values[0].duration, std::chrono::minutes(2));
  EXPECT_FALSE(none.values[0].given);

  // Covers a value after "=" and one in the next argument. 1m30s and 90s are the same length, so
  // one expectation serves both.
  for (auto args : {std::vector<std::string_view>{"-timeout=1m30s"},
                    std::vector<std::string_view>{"--timeout", "90s"}}) {
    ParseResult given = parseCommandLine(kTimeoutTable, args);
    ASSERT_EQ(given.outcome, ParseOutcome::Parsed) << given.message;
    EXPECT_EQ(given.values[0].duration, std::chrono::seconds(90));
    EXPECT_TRUE(given.values[0].given);
  }

  // Two checks follow each other. "2" has no unit and fails as syntax, while "0", "0s" and "-5s"
  // are read as durations and then fail for not being positive. The escape byte in "two minutes"
  // has to appear in the message as the four characters \x1b.
  const struct {
    std::vector<std::string_view> args;
    std::string message;
  } rejected[] = {
      {{"-timeout=2"},
       "invalid value \"2\" for -timeout: not a duration (such as 90s, 2m, 1m30s or 500ms)"},
      {{"-timeout", "two minutes\x1b"},
       "invalid value \"two minutes\\x1b\" for -timeout: not a duration (such as 90s, 2m, "
       "1m30s or 500ms)"},
      {{"-timeout="},
       "invalid value \"\" for -timeout: not a duration (such as 90s, 2m, 1m30s or 500ms)"},
      {{"-timeout=0"}, "invalid value \"0\" for -timeout: not a positive duration"},
      {{"-timeout=0s"}, "invalid value \"0s\" for -timeout: not a positive duration"},
      {{"-timeout=-5s"}, "invalid value \"-5s\" for -timeout: not a positive duration"},
      {{"-timeout"}, "flag needs an argument: -timeout"},
  };
  for (const auto& c : rejected) {
    ParseResult result = parseCommandLine(kTimeoutTable, c.args);
    EXPECT_EQ(result.outcome, ParseOutcome::Rejected) << c.message;
    EXPECT_EQ(result.message, c.message);
  }
  // The type word is "duration", and the default of two minutes is not shown.
  EXPECT_EQ(usageScreen("t", kTimeoutTable),
            "Usage of t:\n  -timeout duration\n    \ttime limit\n");
}

}  // namespace
}  // namespace reporow::options
