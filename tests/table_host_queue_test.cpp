// reporow-table's requests per host: six at once until a host is known to
// multiplex, the lines beyond them parked in input order, and the hosts with
// room served by their first line.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "table/host_queue.h"

namespace reporow::table {
namespace {

using http::HttpVersion;
const std::string kHost = "https://h.test:443";
const std::string kOther = "http://other.test:80";

void start(HostQueues& queues, const std::string& origin, int requests) {
  for (int i = 0; i < requests; ++i) {
    ASSERT_TRUE(queues.hasRoom(origin)) << i;
    queues.started(origin);
  }
}

TEST(HostQueues, SixRequestsAtOnceUntilAnAnswerComesOverHttp2) {
  HostQueues queues;
  start(queues, kHost, 6);
  EXPECT_FALSE(queues.hasRoom(kHost));
  EXPECT_TRUE(queues.hasRoom(kOther));  // hosts are apart
  // An HTTP/1.1 answer changes nothing; an HTTP/2 one lifts the bound.
  queues.answered(kHost, HttpVersion::Http1_1);
  EXPECT_FALSE(queues.hasRoom(kHost));
  queues.answered(kHost, HttpVersion::Http2);
  start(queues, kHost, 58);
  // It is kept while nothing runs; an answer over HTTP/1.1 sets the bound again.
  for (int i = 0; i < 64; ++i) queues.ended(kHost);
  start(queues, kHost, 10);
  queues.answered(kHost, HttpVersion::Http1_1);
  EXPECT_FALSE(queues.hasRoom(kHost));
  for (int i = 0; i < 4; ++i) queues.ended(kHost);
  EXPECT_FALSE(queues.hasRoom(kHost));
  queues.ended(kHost);
  EXPECT_TRUE(queues.hasRoom(kHost));
  // An answer from a host that runs nothing is noted too.
  queues.answered(kOther, HttpVersion::Http2);
  start(queues, kOther, 20);
}

TEST(HostQueues, ParkedLinesLeaveInInputOrder) {
  HostQueues queues;
  start(queues, kHost, 6);
  for (std::size_t slot : {10, 11, 14}) queues.park(kHost, slot);
  queues.park(kHost, 3);                     // parked again after its own answer: it goes first
  EXPECT_TRUE(queues.readyHosts().empty());  // no room
  queues.ended(kHost);
  EXPECT_EQ(queues.readyHosts(), std::vector<std::string>{kHost});
  std::vector<std::size_t> order;
  while (std::optional<std::size_t> slot = queues.firstParked(kHost)) {
    order.push_back(*slot);
    queues.unparkFirst(kHost);
  }
  EXPECT_EQ(order, (std::vector<std::size_t>{3, 10, 11, 14}));
  EXPECT_TRUE(queues.readyHosts().empty());
}

TEST(HostQueues, ReadyHostsComeByTheirFirstParkedLine) {
  HostQueues queues;
  const std::string third = "https://third.test:443";
  queues.park(kOther, 7);
  queues.park(kHost, 9);
  queues.park(kHost, 2);
  queues.park(third, 5);
  EXPECT_EQ(queues.readyHosts(), (std::vector<std::string>{kHost, third, kOther}));
  start(queues, third, 6);  // full: not ready
  EXPECT_EQ(queues.readyHosts(), (std::vector<std::string>{kHost, kOther}));
}

}  // namespace
}  // namespace reporow::table
