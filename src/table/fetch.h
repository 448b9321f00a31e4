// reporow-table's fetches: up to -j at once on one HTTP client, each feeding
// its own streaming title parser as its body arrives, with the rate limits
// that hosts ask for.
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
    std::string_view repourl;
    RepositoryAddress address;
    std::string hostKey;  // "host:port" of the address as typed
    int tries = 0;        // requests made so far
    // Waiting (no fetch): when it may start; running: its fetch.
    Clock::time_point startAt;
    std::unique_ptr<RowFetch> fetch;
    http::FetchId id = 0;
  };

  // Starts the requests that may start now: attempts whose wait is over, in
  // input order, then new addresses, up to -j running.
  void startWhatMay(Clock::time_point now);
  void startNew(std::size_t slot, Clock::time_point now);
  // Starts a request for `attempt`, unless its host is held: then it waits,
  // or fails at once when the host asked for a wait longer than anyone waits.
  void launch(Attempt& attempt, Clock::time_point now);
  void settle(std::size_t slot, RowResult result);
  // Ends every fetch still running, without settling its line.
  void cancelAll();
  // Settles or re-queues the attempts whose fetch ended in the last round.
  void collectEnded();
  // How long the next round may wait for the network.
  Clock::duration roundLength(Clock::time_point now) const;

  RowOrder& order_;
  FetchSettings settings_;
  http::Client& client_;
  HostHolds holds_;
  std::map<std::size_t, std::unique_ptr<Attempt>> attempts_;  // by slot: input order
  std::size_t running_ = 0;
  std::vector<Attempt*> ended_;  // whose fetch ended in the current round
};

}  // namespace reporow::table
