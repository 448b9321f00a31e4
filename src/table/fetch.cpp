// reporow-table's fetches on one HTTP client.
#include "table/fetch.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "reporow/text.h"
#include "reporow/url.h"
#include "table/outcome.h"

namespace reporow::table {

namespace {

constexpr std::chrono::milliseconds kLongestRound{100};

// "host:port" as the client names a final hop's origin: the host name in lower
// case and the port as typed or the scheme's default. (A non-ASCII host name
// is held here in its typed form, and answers name it in its ASCII form: such
// a host can be asked once more before its hold is seen.)
std::string hostKeyOf(std::string_view repourl) {
  url::ParseResult parsed = url::parse(repourl);
  std::string port = parsed.url.port();
  if (port.empty()) port = parsed.url.scheme == "https" ? "443" : "80";
  return text::ascii::toLower(parsed.url.hostname()) + ":" + port;
}

std::string hostKeyOf(const http::FinalHead& head) {
  return head.host + ":" + std::to_string(head.port);
}

// The host as failure texts show it: with its port unless that is the default.
std::string hostShown(const http::FinalHead& head) {
  int usual = head.address.starts_with("https:") ? 443 : 80;
  return head.port == usual ? head.host : hostKeyOf(head);
}

}  // namespace

// One request of an attempt: the client's observer, which feeds the page to
// its own title parser as the body arrives and decides what the answer means.
class TableFetcher::RowFetch : public http::FetchObserver {
 public:
  RowFetch(TableFetcher& fetcher, Attempt& attempt) : fetcher_(fetcher), attempt_(attempt) {}

  // Whether the attempt waits to try again (its startAt says until when).
  bool retry() const { return retry_; }
  RowResult& result() { return result_; }

  http::BodyChoice onHead(const http::FinalHead& head) override {
    if (!isRateLimitStatus(head.status)) return http::BodyChoice::Read;
    // A rate-limit page is never a row.
    auto now = Clock::now();
    std::optional<std::chrono::seconds> wait;
    if (head.retryAfter) wait = retryAfterWait(*head.retryAfter, std::chrono::system_clock::now());
    if (!wait) {
      fail(rateLimitFailure(hostShown(head), head.status, attempt_.tries));
    } else if (*wait > kLongestWait) {
      fail(longWaitFailure(hostShown(head), head.status, *wait));
      fetcher_.holds_.hold(hostKeyOf(head), now + *wait, result_.text);
    } else {
      fetcher_.holds_.hold(hostKeyOf(head), now + *wait);
      if (attempt_.tries < kMostTries) {
        retry_ = true;
        attempt_.startAt = now + *wait;
      } else {
        fail(rateLimitFailure(hostShown(head), head.status, attempt_.tries));
      }
    }
    return http::BodyChoice::Stop;
  }

  void onBody(std::string_view chunk) override {
    try {
      sink_.feed(chunk);
    } catch (const std::bad_alloc&) {
      fail("out of memory");
      fetcher_.client_.cancel(attempt_.id);  // no onEnd follows
      fetcher_.ended_.push_back(&attempt_);
    }
  }

  void onEnd(const http::FetchEnd& end) override {
    switch (end.outcome) {
      case http::FetchOutcome::Complete:
        try {
          PageTitle page = sink_.finish();
          result_ = rowResultOf(attempt_.repourl, attempt_.address, page.title);
        } catch (const std::bad_alloc&) {
          fail("out of memory");
        }
        break;
      case http::FetchOutcome::FetchFailed:
        fail(end.text);
        break;
      case http::FetchOutcome::BodyFailed:
        fail(std::string(kUnreadablePage));
        break;
      case http::FetchOutcome::Stopped:
        break;  // onHead has decided
    }
    fetcher_.ended_.push_back(&attempt_);
  }

 private:
  void fail(std::string text) { result_ = {RowResult::Kind::Failed, std::move(text)}; }

  TableFetcher& fetcher_;
  Attempt& attempt_;
  TitleSink sink_;
  bool retry_ = false;
  RowResult result_;
};

TableFetcher::TableFetcher(RowOrder& order, const FetchSettings& settings, http::Client& client)
    : order_(order), settings_(settings), client_(client) {
  settings_.jobs = std::max<std::size_t>(settings_.jobs, 1);
}

TableFetcher::~TableFetcher() { cancelAll(); }

void TableFetcher::cancelAll() {
  for (auto& [slot, attempt] : attempts_) {
    if (attempt && attempt->fetch) {
      client_.cancel(attempt->id);
      attempt->fetch.reset();
      --running_;
    }
  }
}

void TableFetcher::run(const std::function<bool(bool idle)>& afterRound) {
  while (!order_.finished()) {
    startWhatMay(Clock::now());
    if (!afterRound(running_ == 0 && attempts_.empty())) {
      cancelAll();
      return;
    }
    if (order_.finished()) break;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(roundLength(Clock::now()));
    if (running_ > 0) {
      client_.run(wait);
      collectEnded();
    } else if (!attempts_.empty()) {
      std::this_thread::sleep_for(wait);  // every attempt waits for its host
    }
  }
}

void TableFetcher::startWhatMay(Clock::time_point now) {
  for (auto& [slot, attempt] : attempts_) {
    if (running_ >= settings_.jobs) return;
    if (!attempt->fetch && attempt->startAt <= now) launch(*attempt, now);
  }
  // launch may settle an attempt at once and erase it: drop those first.
  std::erase_if(attempts_, [](const auto& entry) { return entry.second == nullptr; });
  while (running_ < settings_.jobs) {
    std::optional<std::size_t> slot = order_.nextToStart();
    if (!slot) break;
    startNew(*slot, now);
  }
  std::erase_if(attempts_, [](const auto& entry) { return entry.second == nullptr; });
}

void TableFetcher::startNew(std::size_t slot, Clock::time_point now) {
  std::string_view repourl = order_.address(slot);
  Outcome<RepositoryAddress> address = addressStep(repourl);
  if (!address.ok()) {
    order_.settle(slot, failedResult(address.failure()));
    return;
  }
  auto attempt = std::make_unique<Attempt>();
  attempt->slot = slot;
  attempt->repourl = repourl;
  attempt->address = std::move(address.value());
  attempt->hostKey = hostKeyOf(repourl);
  Attempt& started = *attempt;
  attempts_[slot] = std::move(attempt);
  launch(started, now);
}

void TableFetcher::launch(Attempt& attempt, Clock::time_point now) {
  if (const HostHolds::Hold* hold = holds_.find(attempt.hostKey, now)) {
    if (!hold->failure.empty()) {
      settle(attempt.slot, {RowResult::Kind::Failed, hold->failure});
      return;
    }
    attempt.startAt = hold->until;
    return;
  }
  ++attempt.tries;
  attempt.fetch = std::make_unique<RowFetch>(*this, attempt);
  attempt.id = client_.start(attempt.repourl, *attempt.fetch);
  ++running_;
}

void TableFetcher::settle(std::size_t slot, RowResult result) {
  order_.settle(slot, std::move(result));
  attempts_[slot].reset();  // erased by the caller's loop
}

void TableFetcher::collectEnded() {
  std::vector<Attempt*> ended = std::move(ended_);
  ended_.clear();
  for (Attempt* attempt : ended) {
    std::unique_ptr<RowFetch> fetch = std::move(attempt->fetch);
    --running_;
    if (fetch->retry()) continue;  // waits for its startAt
    std::size_t slot = attempt->slot;
    order_.settle(slot, std::move(fetch->result()));
    attempts_.erase(slot);
  }
}

TableFetcher::Clock::duration TableFetcher::roundLength(Clock::time_point now) const {
  Clock::duration length = kLongestRound;
  for (const auto& [slot, attempt] : attempts_) {
    if (!attempt->fetch) {
      length = std::min(length, std::max<Clock::duration>(attempt->startAt - now, {}));
    }
  }
  return length;
}

}  // namespace reporow::table
