// reporow-table's rate limits: a 429 or 503 answer is never a row. With a
// Retry-After of at most two minutes the address is tried again after that
// wait, three tries in all, and no new request starts to that host meanwhile.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace reporow::table {

inline constexpr std::chrono::seconds kLongestWait{120};
inline constexpr int kMostTries = 3;

// 429 Too Many Requests and 503 Service Unavailable.
bool isRateLimitStatus(int status);

// The wait that a Retry-After value asks for: delta-seconds, or an HTTP date
// (IMF-fixdate, or the obsolete RFC 850 and asctime forms) less `now`, and no
// wait for a date that has passed. None for any other value.
std::optional<std::chrono::seconds> retryAfterWait(std::string_view value,
                                                   std::chrono::system_clock::time_point now);

// "HOST answered 429 Too Many Requests (3 tries)"
std::string rateLimitFailure(std::string_view host, int status, int tries);
// "HOST answered 429 Too Many Requests and asked to wait 3600 s (more than 120 s)"
std::string longWaitFailure(std::string_view host, int status, std::chrono::seconds wait);

// The hosts that told us to wait, each until when; keyed by "host:port".
class HostHolds {
 public:
  using Clock = std::chrono::steady_clock;

  // Holds `host` until `until` (a later hold of the same host wins). With a
  // `failure`, the wait is longer than anyone waits: a row that would start to
  // the host fails at once with that text.
  void hold(const std::string& host, Clock::time_point until, std::string failure = {});

  struct Hold {
    Clock::time_point until;
    std::string failure;  // empty: wait for `until`
  };
  // The hold on `host` now, if any.
  const Hold* find(const std::string& host, Clock::time_point now);

 private:
  std::unordered_map<std::string, Hold> holds_;
};

}  // namespace reporow::table
