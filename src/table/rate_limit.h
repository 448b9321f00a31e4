// reporow-table's rate limits: a 429 or 503 answer is never a row. The host
// that gave it is held for the wait it asked for (Retry-After, at most two
// minutes), or, when it named none, for a back-off of about 2 s after a
// row's first try and 4 s after its second; the address is tried again after
// that, three tries in all. When a hold lifts, one request to the host goes
// first, and the others follow once it has been answered otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace reporow::table {

inline constexpr std::chrono::seconds kLongestWait{120};
inline constexpr int kMostTries = 3;
// The wait after a row's first try is told to wait without a usable
// Retry-After; it doubles with each try after it.
inline constexpr std::chrono::seconds kFirstBackOff{2};

// 429 Too Many Requests and 503 Service Unavailable.
bool isRateLimitStatus(int status);

// The wait that a Retry-After value asks for, in whole seconds: delta-seconds,
// or an HTTP date (IMF-fixdate, or the obsolete RFC 850 and asctime forms)
// less `now`, and no wait for a date that has passed. A wait past a billion
// seconds (some 31 years) is a billion seconds, which is as much "too long" as
// any. None for any other value.
std::optional<std::chrono::seconds> retryAfterWait(std::string_view value,
                                                   std::chrono::system_clock::time_point now);

// A status as the server sent it: "429 Too Many Requests", or "429" alone
// when it sent no reason phrase (HTTP/2); control characters escaped.
std::string statusShown(int status, std::string_view reason);

// "HOST answered 429 Too Many Requests (3 tries)"
std::string rateLimitFailure(std::string_view host, int status, std::string_view reason, int tries);
// "HOST answered 429 Too Many Requests and asked to wait 3600 s (more than 120 s)"
std::string longWaitFailure(std::string_view host, int status, std::string_view reason,
                            std::chrono::seconds wait);

// A host that asked another line's request to wait longer than anyone waits.
struct LongWait {
  std::string host;  // as failure texts show it
  std::chrono::seconds wait;
  std::string place;  // where the line whose request was told was read ("7")
};
// For a row whose request was never made because of `held`:
// "not fetched: HOST asked to wait 3600 s (line 7)"; for one that was tried
// before and waited to try again, `lastAnswer` (what its own last request was
// told) then "; not fetched again: ..." the same.
std::string notFetchedFailure(const LongWait& held, std::string_view lastAnswer);

// What the table knows of each host, keyed by origin (http::originKey): when
// it may be asked again, and whether one request must go first.
class HostGate {
 public:
  using Clock = std::chrono::steady_clock;

  // `seed` seeds the back-off's jitter.
  explicit HostGate(std::uint32_t seed = std::random_device{}());

  enum class Verdict : std::uint8_t {
    Go,      // a request may start now
    Wait,    // not yet: held until `until`, or (until is max) until the
             // request that went first is answered
    GiveUp,  // the host asked for a wait longer than anyone waits (`longWait`)
  };
  struct Admission {
    Verdict verdict = Verdict::Go;
    Clock::time_point until{};
    const LongWait* longWait = nullptr;  // valid until the gate changes
    // Go: this request is the one that goes first after a hold; whatever
    // becomes of it must be told (rateLimited, refused or answered).
    bool first = false;
  };
  Admission admit(const std::string& origin, Clock::time_point now);

  // The wait after try number `tries` of a row was told to wait without a
  // usable Retry-After: kFirstBackOff doubled for each try after the first, a
  // quarter more or less at random, and never more than kLongestWait.
  Clock::duration backOff(int tries);

  // A request to `origins` (the address as typed, and where it ended up) was
  // answered with a rate limit: no request starts to them for `wait` (or
  // longer, should they be held longer already).
  void rateLimited(std::span<const std::string> origins, Clock::time_point now,
                   Clock::duration wait);
  // The same answer asking for more than kLongestWait: every later request to
  // `origins` is given up until the wait is over.
  void refused(std::span<const std::string> origins, const LongWait& held, Clock::time_point now);
  // A request sent at `sent` that went first was answered otherwise (or
  // failed): the others may go, unless the host was told to wait again
  // since it was sent.
  void answered(std::span<const std::string> origins, Clock::time_point sent);

 private:
  struct Host {
    Clock::time_point heldUntil{};
    Clock::time_point heldSince{};  // when it was last told to wait
    bool firstWanted = false;       // held since its last good answer
    bool firstRunning = false;      // the request that goes first runs
    std::optional<LongWait> longWait;
    Clock::time_point longWaitUntil{};
  };
  void hold(Host& host, Clock::time_point now, Clock::time_point until);

  std::unordered_map<std::string, Host> hosts_;
  std::minstd_rand jitter_;
};

}  // namespace reporow::table
