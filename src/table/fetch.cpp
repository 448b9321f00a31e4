// reporow-table's fetches on one HTTP client.
#include "table/fetch.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "reporow/options.h"
#include "reporow/text.h"
#include "table/outcome.h"

namespace reporow::table {

namespace {

constexpr std::chrono::milliseconds kLongestRound{100};
// A body paused for want of room goes on once it has at least this much (the
// parser's storage grows by 64 KiB at a time), so that a fetch at the edge of
// its room is not paused and resumed every round.
constexpr std::size_t kRoomToResume = std::size_t{64} << 10;

// A host as failure texts show it: its origin without the scheme, and without
// the port when that is the scheme's default ("github.com", "h.test:8080").
std::string hostShown(std::string_view origin) {
  std::size_t schemeEnd = origin.find("://");
  std::string_view scheme = origin.substr(0, schemeEnd);
  std::string_view host = origin.substr(schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3);
  std::string_view usual = scheme == "https" ? ":443" : ":80";
  if (host.ends_with(usual)) host.remove_suffix(usual.size());
  return std::string(host);
}

// The text for whatever an observer or the row's steps threw.
std::string describe(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& failure) {
    return std::string("internal error: ") + failure.what();
  } catch (...) {
    return "internal error";
  }
}

RowResult failed(std::string text) { return {RowResult::Kind::Failed, std::move(text)}; }

// The origins a rate limit holds: the address's as typed, then the one that
// answered.
std::vector<std::string> originsOf(const std::string& typed, const std::string& answering) {
  std::vector<std::string> origins;
  if (!typed.empty() && typed != answering) origins.push_back(typed);
  origins.push_back(answering);
  return origins;
}

}  // namespace

// One request of an attempt: the client's observer. It notes what the fetch
// was told, feeds the page to its own title parser as the body arrives, and
// changes nothing else; whatever it or the parser throws is noted too, and
// fails only this row. Once its page holds more than the room the scheduler
// gave it, it asks the client to pause its body: at once, within the round,
// since a piece of gzip may expand to hundreds of MiB before the round ends.
class TableFetcher::RowFetch : public http::FetchObserver {
 public:
  // Its request has started; the pause goes to `client` for `id`.
  void started(http::Client& client, http::FetchId id) {
    client_ = &client;
    id_ = id;
  }
  // What its page holds so far, and the most it may hold before its body
  // pauses (ByteWindow::kUnbounded: no limit).
  std::size_t bytesHeld() const { return sink_.bytesHeld(); }
  void allow(std::size_t limit) { limit_ = limit; }
  // Whether it asked for its body to pause; the scheduler resumes it.
  bool paused() const { return paused_; }
  void resumed() { paused_ = false; }

  // The request has ended, or failed on our side (then it may still run).
  bool done() const { return done_; }
  const std::optional<http::FinalHead>& head() const { return head_; }
  const http::FetchEnd& end() const { return end_; }
  const std::exception_ptr& thrown() const { return thrown_; }
  TitleSink& sink() { return sink_; }

  http::BodyChoice onHead(const http::FinalHead& head) override {
    try {
      head_ = head;
    } catch (...) {
      fail(std::current_exception());
      return http::BodyChoice::Stop;
    }
    // A rate limit or an error page is never a row; a small body of one is
    // read and dropped, so that its connection serves the next request.
    return head.status >= 400 ? http::BodyChoice::Drop : http::BodyChoice::Read;
  }

  void onBody(std::string_view chunk) override {
    if (done_) return;
    try {
      sink_.feed(chunk);
    } catch (...) {
      fail(std::current_exception());
      return;
    }
    if (!paused_ && sink_.bytesHeld() > limit_ && client_ != nullptr) {
      paused_ = true;
      client_->pause(id_);
    }
  }

  void onEnd(const http::FetchEnd& end) override {
    if (done_) return;
    try {
      end_ = end;
    } catch (...) {
      fail(std::current_exception());
    }
    done_ = true;
  }

 private:
  void fail(std::exception_ptr thrown) noexcept {
    thrown_ = std::move(thrown);
    done_ = true;
  }

  bool done_ = false;
  http::Client* client_ = nullptr;
  http::FetchId id_ = 0;
  std::size_t limit_ = 0;  // until the scheduler gives it room
  bool paused_ = false;
  std::optional<http::FinalHead> head_;
  http::FetchEnd end_;
  std::exception_ptr thrown_;
  TitleSink sink_;
};

TableFetcher::TableFetcher(RowOrder& order, const FetchSettings& settings, http::Client& client)
    : order_(order),
      settings_(settings),
      client_(client),
      window_(order.windowBytes(), std::max<std::size_t>(settings.jobs, 1)) {
  settings_.jobs = std::max<std::size_t>(settings_.jobs, 1);
}

TableFetcher::~TableFetcher() { cancelAll(); }

void TableFetcher::cancelAll() {
  for (Attempt* attempt : running_) {
    client_.cancel(attempt->id);
    attempt->fetch.reset();
  }
  running_.clear();
}

void TableFetcher::run(const std::function<bool(bool idle)>& afterRound) {
  while (!order_.finished()) {
    shareWindow();  // what is held now decides what may start
    startWhatMay(Clock::now());
    if (!afterRound(running_.empty() && attempts_.empty())) {
      cancelAll();
      return;
    }
    if (order_.finished()) break;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(roundLength(Clock::now()));
    if (!running_.empty()) {
      shareWindow();  // with the rows just written and the requests just started
      client_.run(wait);
      collectEnded(Clock::now());
    } else if (!attempts_.empty()) {
      std::this_thread::sleep_for(wait);  // every attempt waits for its host
    }
  }
}

void TableFetcher::startWhatMay(Clock::time_point now) {
  holdLifts_ = Clock::time_point::max();
  for (std::string& origin : queues_.readyHosts()) serve(std::move(origin), now);
  while (running_.size() < settings_.jobs) {
    std::optional<std::size_t> slot = order_.nextToStart();
    if (!slot) break;
    take(*slot, now);
  }
}

void TableFetcher::take(std::size_t slot, Clock::time_point now) {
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
  attempt->origin = http::originKey(repourl);
  Attempt& taken = *attempt;
  attempts_[slot] = std::move(attempt);
  if (taken.origin.empty()) {  // the client fails it at once
    send(taken, now);
    return;
  }
  // Behind the lines parked for its host already, if any.
  queues_.park(taken.origin, slot);
  serve(taken.origin, now);
}

void TableFetcher::serve(std::string origin, Clock::time_point now) {
  while (queues_.hasRoom(origin)) {
    std::optional<std::size_t> slot = queues_.firstParked(origin);
    if (!slot || !mayStartParked(*slot)) return;
    HostGate::Admission admission = gate_.admit(origin, now);
    if (admission.verdict == HostGate::Verdict::Wait) {
      // Held until then, or (max) until the request that went first is answered.
      holdLifts_ = std::min(holdLifts_, admission.until);
      return;
    }
    queues_.unparkFirst(origin);
    Attempt& attempt = *attempts_.at(*slot);
    if (admission.verdict == HostGate::Verdict::GiveUp) {
      settle(attempt, failed(notFetchedFailure(*admission.longWait, attempt.lastAnswer)));
      continue;
    }
    attempt.first = admission.first;
    send(attempt, now);
  }
}

void TableFetcher::send(Attempt& attempt, Clock::time_point now) {
  ++attempt.tries;
  attempt.fetch = std::make_unique<RowFetch>();
  attempt.sentAt = now;
  attempt.versionNoted = false;
  attempt.id = client_.start(attempt.repourl, *attempt.fetch, settings_.attemptTimeout);
  attempt.fetch->started(client_, attempt.id);
  if (!attempt.origin.empty()) queues_.started(attempt.origin);
  running_.push_back(&attempt);
}

void TableFetcher::collectEnded(Clock::time_point now) {
  for (std::size_t i = 0; i < running_.size();) {
    Attempt& attempt = *running_[i];
    const std::optional<http::FinalHead>& head = attempt.fetch->head();
    if (head && !attempt.versionNoted) {
      // Whether the host that answered multiplexes, known as soon as its head is.
      queues_.answered(head->origin, head->version);
      attempt.versionNoted = true;
    }
    if (!attempt.fetch->done()) {
      ++i;
      continue;
    }
    running_[i] = running_.back();
    running_.pop_back();
    std::unique_ptr<RowFetch> fetch = std::move(attempt.fetch);
    // One that failed on our side may still run; an ended one is not known.
    client_.cancel(attempt.id);
    if (!attempt.origin.empty()) queues_.ended(attempt.origin);
    requestEnded(attempt, *fetch, now);
  }
}

void TableFetcher::requestEnded(Attempt& attempt, RowFetch& fetch, Clock::time_point now) {
  bool first = std::exchange(attempt.first, false);
  const std::optional<http::FinalHead>& head = fetch.head();
  if (!fetch.thrown() && head && isRateLimitStatus(head->status)) {
    rateLimited(attempt, *head, now);
    return;
  }
  if (first) gate_.answered(originsOf(attempt.origin, head ? head->origin : ""), attempt.sentAt);
  settle(attempt, resultOf(attempt, fetch));
}

RowResult TableFetcher::resultOf(const Attempt& attempt, RowFetch& fetch) const {
  try {
    if (fetch.thrown()) return failed(describe(fetch.thrown()));
    const std::optional<http::FinalHead>& head = fetch.head();
    // A page the server says is gone or broken is no row: "Get ADDR: 404 Not Found".
    if (head && head->status >= 400) {
      return failed("Get " + text::escapeControls(head->address) + ": " +
                    statusShown(head->status, head->reason));
    }
    const http::FetchEnd& end = fetch.end();
    switch (end.outcome) {
      case http::FetchOutcome::Complete: {
        PageTitle page = fetch.sink().finish();
        RowResult row = rowResultOf(attempt.repourl, attempt.address, page.title);
        if (head && head->movedPermanently) {
          row.notice = "moved permanently to " + text::escapeControls(head->address);
        }
        return row;
      }
      case http::FetchOutcome::FetchFailed:
        return failed(end.text);
      case http::FetchOutcome::BodyFailed:
        return failed(std::string(kUnreadablePage));
      case http::FetchOutcome::TimedOut:
        return failed("Get " + text::escapeControls(end.text) + ": took longer than -timeout=" +
                      options::durationText(settings_.attemptTimeout));
      case http::FetchOutcome::Stopped:
        break;  // only error pages are stopped, and they are told above
    }
    return failed("stopped before the page was read");
  } catch (...) {
    return failed(describe(std::current_exception()));
  }
}

void TableFetcher::rateLimited(Attempt& attempt, const http::FinalHead& head,
                               Clock::time_point now) {
  std::string host = hostShown(head.origin);
  std::vector<std::string> origins = originsOf(attempt.origin, head.origin);
  std::optional<std::chrono::seconds> asked;
  if (head.retryAfter) asked = retryAfterWait(*head.retryAfter, std::chrono::system_clock::now());
  if (asked && *asked > kLongestWait) {
    gate_.refused(origins, {host, *asked, order_.placeOf(attempt.slot)}, now);
    settle(attempt, failed(longWaitFailure(host, head.status, head.reason, *asked)));
    return;
  }
  Clock::duration wait = asked ? Clock::duration(*asked) : gate_.backOff(attempt.tries);
  gate_.rateLimited(origins, now, wait);
  std::string answer = rateLimitFailure(host, head.status, head.reason, attempt.tries);
  if (attempt.tries >= kMostTries) {
    settle(attempt, failed(std::move(answer)));
    return;
  }
  attempt.lastAnswer = std::move(answer);
  queues_.park(attempt.origin, attempt.slot);  // held with its host, origin among `origins`
}

void TableFetcher::settle(Attempt& attempt, RowResult result) {
  std::size_t slot = attempt.slot;
  order_.settle(slot, std::move(result));
  attempts_.erase(slot);
}

void TableFetcher::shareWindow() {
  std::vector<Attempt*> inFlight = running_;
  std::ranges::sort(inFlight, {}, &Attempt::slot);  // input order
  std::vector<std::size_t> held;
  held.reserve(inFlight.size());
  std::size_t total = 0;
  for (const Attempt* attempt : inFlight) {
    held.push_back(attempt->fetch->bytesHeld() + client_.keptBytes(attempt->id));
    total += held.back();
  }
  order_.heldInFlight(total);
  bool firstIsDue = !inFlight.empty() && inFlight.front()->slot == attempts_.begin()->first;
  std::vector<std::size_t> room = window_.room(order_.bytesHeld(), held, firstIsDue);
  for (std::size_t i = 0; i < inFlight.size(); ++i) {
    RowFetch& fetch = *inFlight[i]->fetch;
    std::size_t page = fetch.bytesHeld();
    fetch.allow(room[i] > ByteWindow::kUnbounded - page ? ByteWindow::kUnbounded : page + room[i]);
    if (fetch.paused() && room[i] >= kRoomToResume) {
      fetch.resumed();
      client_.resume(inFlight[i]->id);
    }
  }
}

bool TableFetcher::mayStartParked(std::size_t slot) const {
  if (slot == attempts_.begin()->first) return true;
  return running_.size() < settings_.jobs && order_.hasRoom();
}

TableFetcher::Clock::duration TableFetcher::roundLength(Clock::time_point now) const {
  // With every job taken, the next start waits for a request to end.
  if (running_.size() >= settings_.jobs || holdLifts_ == Clock::time_point::max()) {
    return kLongestRound;
  }
  return std::clamp<Clock::duration>(holdLifts_ - now, {}, kLongestRound);
}

}  // namespace reporow::table
