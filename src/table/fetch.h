// reporow-table's fetches: up to -j at once on one HTTP client, each feeding
// its own streaming title parser as its body arrives, with the rate limits
// that hosts ask for, no more requests to a host than its connections carry
// at once, a time limit on each attempt, and what they hold within the
// order's byte window.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reporow/http/client.h"
#include "row/steps.h"
#include "table/byte_window.h"
#include "table/host_queue.h"
#include "table/order.h"
#include "table/rate_limit.h"

namespace reporow::table {

// How the table's fetches run.
struct FetchSettings {
  std::size_t jobs = 8;  // requests in flight at once
  // How long one attempt at a row may take, from its first connection to the
  // end of its body.
  std::chrono::milliseconds attemptTimeout{std::chrono::minutes(2)};
};

// The scheduler. It alone changes the attempts' state and settles their
// lines; the client's observers only note what their fetch was told.
class TableFetcher {
 public:
  TableFetcher(RowOrder& order, const FetchSettings& settings, http::Client& client);
  // Cancels what still runs (after an exception), before its observers go.
  ~TableFetcher();
  TableFetcher(const TableFetcher&) = delete;
  TableFetcher& operator=(const TableFetcher&) = delete;

  // Fetches until every line of the order is settled, calling `afterRound`
  // after each round of work, at least ten times a second: there the caller
  // hands out the lines now due, redraws its progress and reads more input.
  // Its argument, `idle`, is true when no fetch runs and none waits to try
  // again: the caller may then block for more input, for up to a tenth of a
  // second. When it returns false, every fetch still running is cancelled
  // and run returns, leaving the lines not settled as they are.
  void run(const std::function<bool(bool idle)>& afterRound);

 private:
  using Clock = std::chrono::steady_clock;
  class RowFetch;

  // One address on its way to a result, over its tries. While no request of
  // it runs, it waits in its host's queue (for a request of the host to end,
  // for a hold to lift, or for the request that goes first after a hold).
  struct Attempt {
    std::size_t slot = 0;
    std::string_view repourl;  // valid until the slot is settled
    RepositoryAddress address;
    std::string origin;      // of the address as typed; empty when the client takes none
    int tries = 0;           // requests made so far
    std::string lastAnswer;  // what its last request was told, when it waits to try again
    // While its request runs.
    std::unique_ptr<RowFetch> fetch;
    http::FetchId id = 0;
    Clock::time_point sentAt{};
    bool first = false;         // the request that goes first to its host after a hold
    bool versionNoted = false;  // its answer's HTTP version was noted
  };

  // Starts what may start now, up to -j running (see mayStartParked): the
  // lines parked for hosts that have room again, then new lines.
  void startWhatMay(Clock::time_point now);
  void take(std::size_t slot, Clock::time_point now);
  // Starts the lines parked for `origin`, in input order, while -j (see
  // mayStartParked), the host's room and its holds allow; a line whose host
  // asked for a wait longer than anyone's is settled.
  void serve(std::string origin, Clock::time_point now);
  void send(Attempt& attempt, Clock::time_point now);
  // Notes the answers' HTTP versions, and settles or parks again the attempts
  // whose request ended in the last round.
  void collectEnded(Clock::time_point now);
  void requestEnded(Attempt& attempt, RowFetch& fetch, Clock::time_point now);
  // What a request that was not rate-limited gives its row.
  RowResult resultOf(const Attempt& attempt, RowFetch& fetch) const;
  // A rate limit: the attempt waits to try again, or is settled.
  void rateLimited(Attempt& attempt, const http::FinalHead& head, Clock::time_point now);
  // The one place where an attempt ends: its line gets its result.
  void settle(Attempt& attempt, RowResult result);
  // A parked line was taken while the order's window allowed it, but its
  // result comes only once it starts: it may start while a -j place is free
  // and the order has room for more results. The first line not settled,
  // which nothing waits for, starts in any case, even past -j: the requests
  // in the -j places may be paused until its row is out.
  bool mayStartParked(std::size_t slot) const;
  // Ends every request still running, without settling its line.
  void cancelAll();
  // Counts what the requests running hold with what the order holds, gives
  // each its room in the byte window for the next round, and resumes the
  // bodies paused that have room again.
  void shareWindow();
  // How long the next round may wait for the network.
  Clock::duration roundLength(Clock::time_point now) const;

  RowOrder& order_;
  FetchSettings settings_;
  http::Client& client_;
  HostGate gate_;
  HostQueues queues_;
  ByteWindow window_;
  // Started and not settled, by slot: input order.
  std::map<std::size_t, std::unique_ptr<Attempt>> attempts_;
  std::vector<Attempt*> running_;  // those of them whose request runs
  // When the nearest hold on a host with parked lines and room lifts, as
  // startWhatMay last saw it.
  Clock::time_point holdLifts_ = Clock::time_point::max();
};

}  // namespace reporow::table
