// reporow-table's rate limits.
#include "table/rate_limit.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "reporow/text.h"

namespace reporow::table {

namespace {

// The date forms of RFC 9110, section 5.6.7, in the C locale's names.
constexpr const char* kDateForms[] = {
    "%a, %d %b %Y %H:%M:%S GMT",  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
    "%A, %d-%b-%y %H:%M:%S GMT",  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
    "%a %b %e %H:%M:%S %Y",       // asctime: Sun Nov  6 08:49:37 1994
};

std::string_view statusText(int status) {
  return status == 429 ? "429 Too Many Requests" : "503 Service Unavailable";
}

}  // namespace

bool isRateLimitStatus(int status) { return status == 429 || status == 503; }

std::optional<std::chrono::seconds> retryAfterWait(std::string_view value,
                                                   std::chrono::system_clock::time_point now) {
  if (value.empty()) return std::nullopt;
  if (std::ranges::all_of(value, text::ascii::isDigit)) {
    // Any number of digits: a wait past what anyone waits stays past it.
    std::int64_t seconds = 0;
    for (char c : value) {
      seconds = std::min<std::int64_t>(seconds * 10 + (c - '0'), 1'000'000'000);
    }
    return std::chrono::seconds(seconds);
  }
  std::string date(value);
  for (const char* form : kDateForms) {
    tm parts{};
    const char* end = ::strptime(date.c_str(), form, &parts);
    if (end == nullptr || *end != '\0') continue;
    auto at = std::chrono::system_clock::from_time_t(::timegm(&parts));
    auto wait = std::chrono::ceil<std::chrono::seconds>(at - now);
    return std::max(wait, std::chrono::seconds(0));
  }
  return std::nullopt;
}

std::string rateLimitFailure(std::string_view host, int status, int tries) {
  return std::string(host) + " answered " + std::string(statusText(status)) + " (" +
         std::to_string(tries) + (tries == 1 ? " try)" : " tries)");
}

std::string longWaitFailure(std::string_view host, int status, std::chrono::seconds wait) {
  return std::string(host) + " answered " + std::string(statusText(status)) +
         " and asked to wait " + std::to_string(wait.count()) + " s (more than " +
         std::to_string(kLongestWait.count()) + " s)";
}

void HostHolds::hold(const std::string& host, Clock::time_point until, std::string failure) {
  Hold& held = holds_[host];
  if (until >= held.until) {
    held.until = until;
    held.failure = std::move(failure);
  }
}

const HostHolds::Hold* HostHolds::find(const std::string& host, Clock::time_point now) {
  auto at = holds_.find(host);
  if (at == holds_.end()) return nullptr;
  if (at->second.until <= now) {
    holds_.erase(at);
    return nullptr;
  }
  return &at->second;
}

}  // namespace reporow::table
