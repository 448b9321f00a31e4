// http_fetch_many [--resolve HOST:PORT:ADDR]... [--connect-timeout-ms N]
//                 [--tls-timeout-ms N] [--time-limit-ms N] [-j N] [--stop I]...
//                 [--drop I]... [--hold I:MS]... [--pause I:BYTES:MS]...
//                 [--cancel-on-head I:K]... [--cancel-after-ms MS:K]... ADDRESS...
// Fetches every ADDRESS with one Client, at most N at a time (all at once by
// default; the next one is started from inside the previous one's onEnd), and
// prints each event as a line of JSON on standard output:
//   {"event":"head","fetch":I,"status":S,"version":"1.0"|"1.1"|"2"|"other","reason":"...",
//    "retryAfter":"..."|null,"host":"...","port":P,"origin":"...","address":"...",
//    "moved":true|false,"running":R}
//   {"event":"end","fetch":I,"outcome":"complete"|"fetch-failed"|"body-failed"|"stopped"|
//    "timed-out","text":"...","body":"HEX","ms":M,"running":R,"pauses":P,
//    "whilePaused":W,"largest":L}
//   {"event":"resume","fetch":I,"kept":B,"ms":M}
//   {"event":"cancel","fetch":K,"running":R}
// then {"event":"done","running":0}. I and K count the addresses from 0; M is
// the time since the run started. --time-limit-ms: every fetch's time limit.
// --stop I: fetch I stops at its head. --drop I: fetch I drops its body.
// --hold I:MS: fetch I holds its body and
// resumes it MS milliseconds after its head. --pause I:BYTES:MS: fetch I
// pauses its body from onBody each time another BYTES of it have been handed
// on, and is resumed MS milliseconds later; the resume event says how many
// bytes the client kept for it then (keptBytes). P counts the pauses, W the
// bytes handed on while paused (none, if pausing works), L the largest piece.
// --cancel-on-head I:K: fetch I's
// onHead cancels fetch K. --cancel-after-ms MS:K: the main loop cancels K
// after MS milliseconds. Exit status 0, or 64 for bad usage.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "reporow/http/client.h"
#include "reporow/http/test_options.h"

namespace {

using reporow::http::BodyChoice;
using reporow::http::Client;
using reporow::http::FetchEnd;
using reporow::http::FetchId;
using reporow::http::FetchObserver;
using reporow::http::FetchOutcome;
using reporow::http::FinalHead;
using reporow::http::HttpVersion;
using Clock = std::chrono::steady_clock;

void writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(1, bytes.data(), bytes.size());
    if (n <= 0) std::exit(4);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

const char* versionName(HttpVersion version) {
  switch (version) {
    case HttpVersion::Http1_0:
      return "1.0";
    case HttpVersion::Http1_1:
      return "1.1";
    case HttpVersion::Http2:
      return "2";
    case HttpVersion::Other:
      break;
  }
  return "other";
}

const char* outcomeName(FetchOutcome outcome) {
  switch (outcome) {
    case FetchOutcome::Complete:
      return "complete";
    case FetchOutcome::FetchFailed:
      return "fetch-failed";
    case FetchOutcome::BodyFailed:
      return "body-failed";
    case FetchOutcome::Stopped:
      return "stopped";
    case FetchOutcome::TimedOut:
      return "timed-out";
  }
  return "?";
}

bool pairOf(std::string_view text, long& first, long& second) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  first = std::atol(std::string(text.substr(0, colon)).c_str());
  second = std::atol(std::string(text.substr(colon + 1)).c_str());
  return true;
}

// --pause I:BYTES:MS
struct Pausing {
  long every = 0;  // bytes
  long ms = 0;
};

struct Plan {
  std::vector<std::string> addresses;
  std::size_t inFlight = 0;  // 0: all at once
  std::optional<std::chrono::milliseconds> timeLimit;
  std::set<long> stops;
  std::set<long> drops;
  std::map<long, long> holds;          // fetch -> ms
  std::map<long, Pausing> pauses;      // fetch -> how it pauses
  std::map<long, long> cancelOnHead;   // fetch -> fetch to cancel
  std::map<long, long> cancelAfterMs;  // fetch to cancel -> ms
};

class Runner;

class Observer final : public FetchObserver {
 public:
  Observer(Runner& runner, long index) : runner_(runner), index_(index) {}
  BodyChoice onHead(const FinalHead& head) override;
  void onBody(std::string_view chunk) override;
  void onEnd(const FetchEnd& end) override;

 private:
  Runner& runner_;
  long index_;
  std::string body_;
};

// What a fetch's body did under --pause.
struct BodyPauses {
  std::size_t nextPause = 0;  // the body's length at which it pauses next
  bool paused = false;
  long pauses = 0;
  std::size_t whilePaused = 0;
  std::size_t largest = 0;
};

class Runner {
 public:
  Runner(const reporow::http::ClientOptions& options, Plan plan)
      : client_(options), plan_(std::move(plan)) {
    for (std::size_t i = 0; i < plan_.addresses.size(); ++i) {
      observers_.emplace_back(*this, static_cast<long>(i));
    }
  }

  void run() {
    started_ = Clock::now();
    std::size_t first = plan_.inFlight == 0 ? plan_.addresses.size() : plan_.inFlight;
    for (std::size_t i = 0; i < first; ++i) startNext();
    while (client_.running() > 0) {
      client_.run(std::chrono::milliseconds(20));
      Clock::time_point now = Clock::now();
      for (auto it = plan_.cancelAfterMs.begin(); it != plan_.cancelAfterMs.end();) {
        if (now - started_ < std::chrono::milliseconds(it->second)) {
          ++it;
          continue;
        }
        cancel(it->first);
        it = plan_.cancelAfterMs.erase(it);
      }
      for (auto it = resumeAt_.begin(); it != resumeAt_.end();) {
        if (now < it->second) {
          ++it;
          continue;
        }
        FetchId id = ids_.at(it->first);
        if (auto pausing = pausing_.find(it->first); pausing != pausing_.end()) {
          writeAll("{\"event\":\"resume\",\"fetch\":" + std::to_string(it->first) +
                   ",\"kept\":" + std::to_string(client_.keptBytes(id)) +
                   ",\"ms\":" + std::to_string(elapsedMs()) + "}\n");
          pausing->second.paused = false;
        }
        client_.resume(id);
        it = resumeAt_.erase(it);
      }
    }
    writeAll("{\"event\":\"done\",\"running\":" + std::to_string(client_.running()) + "}\n");
  }

  BodyChoice head(long index, const FinalHead& head) {
    std::string line = "{\"event\":\"head\",\"fetch\":" + std::to_string(index) +
                       ",\"status\":" + std::to_string(head.status) + ",\"version\":\"" +
                       versionName(head.version) + "\",\"reason\":" + quoted(head.reason) +
                       ",\"retryAfter\":" + (head.retryAfter ? quoted(*head.retryAfter) : "null") +
                       ",\"host\":" + quoted(head.host) + ",\"port\":" + std::to_string(head.port) +
                       ",\"origin\":" + quoted(head.origin) +
                       ",\"address\":" + quoted(head.address) +
                       ",\"moved\":" + (head.movedPermanently ? "true" : "false");
    if (auto it = plan_.cancelOnHead.find(index); it != plan_.cancelOnHead.end()) {
      cancel(it->second);
    }
    writeAll(line + ",\"running\":" + std::to_string(client_.running()) + "}\n");
    if (plan_.stops.count(index) > 0) return BodyChoice::Stop;
    if (plan_.drops.count(index) > 0) return BodyChoice::Drop;
    if (auto it = plan_.holds.find(index); it != plan_.holds.end()) {
      resumeAt_[index] = Clock::now() + std::chrono::milliseconds(it->second);
      return BodyChoice::Hold;
    }
    return BodyChoice::Read;
  }

  // Under --pause: notes the piece, and pauses the body once it is due.
  void body(long index, std::string_view chunk, std::size_t length) {
    BodyPauses& body = pausing_[index];
    if (body.paused) body.whilePaused += chunk.size();
    body.largest = std::max(body.largest, chunk.size());
    auto plan = plan_.pauses.find(index);
    if (plan == plan_.pauses.end() || body.paused) return;
    auto every = static_cast<std::size_t>(plan->second.every);
    if (length < std::max(body.nextPause, every)) return;
    body.nextPause = length + every;
    ++body.pauses;
    body.paused = true;
    client_.pause(ids_.at(index));
    resumeAt_[index] = Clock::now() + std::chrono::milliseconds(plan->second.ms);
  }

  void end(long index, const FetchEnd& end, const std::string& body) {
    const BodyPauses& pauses = pausing_[index];
    writeAll("{\"event\":\"end\",\"fetch\":" + std::to_string(index) + ",\"outcome\":\"" +
             outcomeName(end.outcome) + "\",\"text\":" + quoted(end.text) + ",\"body\":\"" +
             hex(body) + "\",\"ms\":" + std::to_string(elapsedMs()) + ",\"running\":" +
             std::to_string(client_.running()) + ",\"pauses\":" + std::to_string(pauses.pauses) +
             ",\"whilePaused\":" + std::to_string(pauses.whilePaused) +
             ",\"largest\":" + std::to_string(pauses.largest) + "}\n");
    startNext();
  }

 private:
  void startNext() {
    if (next_ >= plan_.addresses.size()) return;
    std::size_t index = next_++;
    ids_[static_cast<long>(index)] =
        client_.start(plan_.addresses[index], observers_[index], plan_.timeLimit);
  }

  long long elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
  }

  void cancel(long index) {
    auto it = ids_.find(index);
    if (it == ids_.end()) return;
    client_.cancel(it->second);
    writeAll("{\"event\":\"cancel\",\"fetch\":" + std::to_string(index) +
             ",\"running\":" + std::to_string(client_.running()) + "}\n");
    startNext();
  }

  Client client_;
  Plan plan_;
  std::vector<Observer> observers_;
  std::map<long, FetchId> ids_;
  std::map<long, Clock::time_point> resumeAt_;
  std::map<long, BodyPauses> pausing_;
  std::size_t next_ = 0;
  Clock::time_point started_;
};

BodyChoice Observer::onHead(const FinalHead& head) { return runner_.head(index_, head); }
void Observer::onBody(std::string_view chunk) {
  body_ += chunk;
  runner_.body(index_, chunk, body_.size());
}
void Observer::onEnd(const FetchEnd& end) { runner_.end(index_, end, body_); }

int usage() {
  std::fputs(
      "usage: http_fetch_many [--resolve HOST:PORT:ADDR]... [--connect-timeout-ms N] "
      "[--tls-timeout-ms N] [--time-limit-ms N] [-j N] [--stop I]... [--drop I]... "
      "[--hold I:MS]... [--pause I:BYTES:MS]... [--cancel-on-head I:K]... "
      "[--cancel-after-ms MS:K]... ADDRESS...\n",
      stderr);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  reporow::http::ClientOptions options;
  Plan plan;
  int i = 1;
  for (; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    std::string_view value = argv[i + 1];
    long a = 0;
    long b = 0;
    if (flag == "--resolve") {
      options.resolve.emplace_back(value);
    } else if (flag == "--connect-timeout-ms") {
      options.connectTimeout = std::chrono::milliseconds(std::atol(argv[i + 1]));
    } else if (flag == "--tls-timeout-ms") {
      options.tlsHandshakeTimeout = std::chrono::milliseconds(std::atol(argv[i + 1]));
    } else if (flag == "--time-limit-ms") {
      plan.timeLimit = std::chrono::milliseconds(std::atol(argv[i + 1]));
    } else if (flag == "-j") {
      plan.inFlight = static_cast<std::size_t>(std::atol(argv[i + 1]));
    } else if (flag == "--stop") {
      plan.stops.insert(std::atol(argv[i + 1]));
    } else if (flag == "--drop") {
      plan.drops.insert(std::atol(argv[i + 1]));
    } else if (flag == "--hold" && pairOf(value, a, b)) {
      plan.holds[a] = b;
    } else if (flag == "--pause" && pairOf(value, a, b) && value.find(':') != value.rfind(':')) {
      plan.pauses[a] =
          Pausing{b, std::atol(std::string(value.substr(value.rfind(':') + 1)).c_str())};
    } else if (flag == "--cancel-on-head" && pairOf(value, a, b)) {
      plan.cancelOnHead[a] = b;
    } else if (flag == "--cancel-after-ms" && pairOf(value, a, b)) {
      plan.cancelAfterMs[b] = a;
    } else if (flag.starts_with("-")) {
      return usage();
    } else {
      break;
    }
  }
  if (i >= argc) return usage();
  for (; i < argc; ++i) plan.addresses.emplace_back(argv[i]);
  Runner runner(options, std::move(plan));
  runner.run();
  return 0;
}
