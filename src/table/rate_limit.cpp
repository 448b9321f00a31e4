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

// Capping here keeps the arithmetic in range: ten times this plus nine fits in 64 bits, and as
// nanoseconds it is 10^18, which still fits in a signed 64-bit count, so the wait can be added to
// a clock's time.
constexpr std::int64_t kLongestCountedWait = 1'000'000'000;  // seconds

std::chrono::seconds clampedWait(std::int64_t seconds) {
  return std::chrono::seconds(std::clamp<std::int64_t>(seconds, 0, kLongestCountedWait));
}

// The back-off's jitter: a quarter of the wait either way.
constexpr double kJitter = 0.25;

}  // namespace

bool isRateLimitStatus(int status) { return status == 429 || status == 503; }

std::optional<std::chrono::seconds> retryAfterWait(std::string_view value,
                                                   std::chrono::system_clock::time_point now) {
  // all_of holds for an empty range, so without this line an empty value would count as digits and
  // ask for a wait of 0 s.
  if (value.empty()) return std::nullopt;
  if (std::ranges::all_of(value, text::ascii::isDigit)) {
    // Any number of digits: a wait past what anyone waits stays past it.
    std::int64_t seconds = 0;
    for (char c : value) {
      // The cap is applied after each digit, so the product never grows past ten times the cap.
      // "99999999999" reaches 9999999999 at its tenth digit, is cut to 1000000000, and stays there
      // for the digit that follows.
      seconds = std::min<std::int64_t>(seconds * 10 + (c - '0'), kLongestCountedWait);
    }
    return clampedWait(seconds);
  }
  // In whole seconds from here on: a date centuries away is no overflow.
  // `now` rounded down, so that a date a fraction of a second away is a wait
  // of one second.
  std::int64_t nowSeconds =
      std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  std::string date(value);
  for (const char* form : kDateForms) {
    tm parts{};
    // strptime returns where it stopped: a form counts only when it used up the whole value, so
    // text left after a date sends the loop to the next form. `parts` starts from zero in each
    // turn, so nothing that a failed form filled in carries over.
    const char* end = ::strptime(date.c_str(), form, &parts);
    if (end == nullptr || *end != '\0') continue;
    // timegm reads the parts as UTC, whatever the local zone. A date 90 s after `now` gives 90
    // below; an earlier one is its own minimum and gives 0.
    std::int64_t at = ::timegm(&parts);
    // timegm's -1 is also the last second of 1969: a date long past either way.
    return clampedWait(at - std::min(at, nowSeconds));
  }
  return std::nullopt;
}

std::string statusShown(int status, std::string_view reason) {
  std::string shown = std::to_string(status);
  if (!reason.empty()) shown += " " + text::escapeControls(reason);
  return shown;
}

std::string rateLimitFailure(std::string_view host, int status, std::string_view reason,
                             int tries) {
  return std::string(host) + " answered " + statusShown(status, reason) + " (" +
         std::to_string(tries) + (tries == 1 ? " try)" : " tries)");
}

std::string longWaitFailure(std::string_view host, int status, std::string_view reason,
                            std::chrono::seconds wait) {
  return std::string(host) + " answered " + statusShown(status, reason) + " and asked to wait " +
         std::to_string(wait.count()) + " s (more than " + std::to_string(kLongestWait.count()) +
         " s)";
}

std::string notFetchedFailure(const LongWait& held, std::string_view lastAnswer) {
  std::string why = held.host + " asked to wait " + std::to_string(held.wait.count()) +
                    " s (line " + held.place + ")";
  if (lastAnswer.empty()) return "not fetched: " + why;
  return std::string(lastAnswer) + "; not fetched again: " + why;
}

HostGate::HostGate(std::uint32_t seed) : jitter_(seed) {}

// The checks go from the strongest to the weakest: a long wait, a hold, then the turn of the
// request that goes first. An origin without an entry may go at once and gets none here. Asking
// can change the gate: an answer with `first` marks that request as running, so a second call for
// the same origin is told to wait.
HostGate::Admission HostGate::admit(const std::string& origin, Clock::time_point now) {
  auto found = hosts_.find(origin);
  if (found == hosts_.end()) return {};
  Host& host = found->second;
  if (host.longWait) {
    if (now < host.longWaitUntil) {
      return {.verdict = Verdict::GiveUp, .longWait = &*host.longWait};
    }
    // The long wait is over, but `firstWanted` is still set from refused(), so the next request
    // goes alone.
    host.longWait.reset();
  }
  if (now < host.heldUntil) return {.verdict = Verdict::Wait, .until = host.heldUntil};
  if (!host.firstWanted) return {};
  // No time can be named: the wait ends when answered(), or another hold, clears `firstRunning`.
  if (host.firstRunning) return {.verdict = Verdict::Wait, .until = Clock::time_point::max()};
  host.firstRunning = true;
  return {.first = true};
}

// A shorter hold never cuts a longer one. `firstRunning` is cleared because the request that went
// first may be the one just told to wait; left set, it would keep the others waiting after the
// hold has lifted.
void HostGate::hold(Host& host, Clock::time_point now, Clock::time_point until) {
  host.heldUntil = std::max(host.heldUntil, until);
  host.heldSince = now;
  host.firstWanted = true;
  host.firstRunning = false;
}

HostGate::Clock::duration HostGate::backOff(int tries) {
  std::uniform_real_distribution<double> spread(1 - kJitter, 1 + kJitter);
  // Try 1 gives 2 s times 0.75 to 1.25, so 1.5 to 2.5 s; try 2 gives 3 to 5 s. The clamp bounds
  // the shift, and a count below 1 is treated as 1. The limit below comes after the jitter: try 7
  // starts from 128 s and ends at 120 s at most.
  auto wait = std::chrono::duration<double>(kFirstBackOff) *
              static_cast<double>(1 << std::clamp(tries - 1, 0, 16)) * spread(jitter_);
  return std::min<Clock::duration>(std::chrono::duration_cast<Clock::duration>(wait), kLongestWait);
}

void HostGate::rateLimited(std::span<const std::string> origins, Clock::time_point now,
                           Clock::duration wait) {
  for (const std::string& origin : origins) hold(hosts_[origin], now, now + wait);
}

void HostGate::refused(std::span<const std::string> origins, const LongWait& held,
                       Clock::time_point now) {
  for (const std::string& origin : origins) {
    Host& host = hosts_[origin];
    host.heldSince = now;
    host.firstRunning = false;
    host.firstWanted = true;
    auto until = now + held.wait;
    // The long wait that ends last is kept together with its own host and place, so that the
    // failure text names the line that caused it.
    if (!host.longWait || until > host.longWaitUntil) {
      host.longWait = held;
      host.longWaitUntil = until;
    }
  }
}

void HostGate::answered(std::span<const std::string> origins, Clock::time_point sent) {
  for (const std::string& origin : origins) {
    auto found = hosts_.find(origin);
    // An answer to a request sent before the latest hold says nothing about that hold: sent at 10
    // s, with a hold told at 12 s, it leaves the turn as it was.
    if (found == hosts_.end() || found->second.heldSince > sent) continue;
    found->second.firstWanted = false;
    found->second.firstRunning = false;
  }
}

}  // namespace reporow::table
