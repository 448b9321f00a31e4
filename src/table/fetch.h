// reporow-table's fetches: up to -j at once on one HTTP client, each feeding
// its own streaming title parser as its body arrives, with the rate limits
// that hosts ask for and a time limit on each attempt.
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

  // One address on its way to a result, over its tries.
  struct Attempt {
    std::size_t slot = 0;
    std::string_view repourl;  // valid until the slot is settled
    RepositoryAddress address;
    std::string origin;  // of the address as typed; empty when the client takes none
    int tries = 0;       // requests made so far
    // While it waits: not before this, and whether it waits for another
    // request to its host to be answered first.
    Clock::time_point startAt{};
    bool waitsForFirst = false;
    std::string lastAnswer;  // what its last request was told, when it waits to try again
    // While its request runs.
    std::unique_ptr<RowFetch> fetch;
    http::FetchId id = 0;
    Clock::time_point sentAt{};
    bool first = false;  // the request that goes first to its host after a hold
  };

  // Starts what may start now: attempts whose wait is over, in input order,
  // then new lines, up to -j running.
  void startWhatMay(Clock::time_point now);
  void take(std::size_t slot, Clock::time_point now);
  // Starts a request for `attempt` unless its host holds it back: then it
  // waits, or is settled when the host asked for a wait longer than anyone's.
  void launch(Attempt& attempt, Clock::time_point now);
  // Settles or re-queues the attempts whose request ended in the last round.
  void collectEnded(Clock::time_point now);
  void requestEnded(Attempt& attempt, RowFetch& fetch, Clock::time_point now);
  // What a request that was not rate-limited gives its row.
  RowResult resultOf(const Attempt& attempt, RowFetch& fetch) const;
  // A rate limit: the attempt waits to try again, or is settled.
  void rateLimited(Attempt& attempt, const http::FinalHead& head, Clock::time_point now);
  // The one place where an attempt ends: its line gets its result.
  void settle(Attempt& attempt, RowResult result);
  // Ends every request still running, without settling its line.
  void cancelAll();
  // How long the next round may wait for the network.
  Clock::duration roundLength(Clock::time_point now) const;

  RowOrder& order_;
  FetchSettings settings_;
  http::Client& client_;
  HostGate hosts_;
  // Started and not settled, by slot: input order.
  std::map<std::size_t, std::unique_ptr<Attempt>> attempts_;
  std::vector<Attempt*> running_;  // those of them whose request runs
};

}  // namespace reporow::table
