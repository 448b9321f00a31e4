// reporow-table's requests per host. Over HTTP/1.1 a connection carries one
// request at a time, and the HTTP client opens at most six to a host, so a
// seventh request would only wait inside the client, holding one of the -j
// places that rows of other hosts could use. Here it waits instead: its line
// is parked in its host's queue, in input order, and starts when one of the
// host's requests ends. A host whose latest answer came over HTTP/2 carries
// every request on one connection, and only -j bounds it. Until a host has
// answered, six requests go out, which is what either protocol takes at once
// before its first answer (the client waits for an HTTPS host's first
// connection before opening more, and shares it when it speaks HTTP/2).
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "reporow/http/client.h"

namespace reporow::table {

// Keyed by origin (http::originKey), as the rate limits are.
class HostQueues {
 public:
  explicit HostQueues(std::size_t perHost = http::kConnectionsPerHost);

  // Whether another request to `origin` may start without waiting for one of
  // its own to end.
  bool hasRoom(const std::string& origin) const;
  // A request to `origin` started, or ended.
  void started(const std::string& origin);
  void ended(const std::string& origin);
  // An answer from `origin` came in `version`: HTTP/2 lifts the host's bound,
  // anything else sets it again.
  void answered(const std::string& origin, http::HttpVersion version);

  // Lines waiting for their host, by slot (the order's input order).
  void park(const std::string& origin, std::size_t slot);
  std::optional<std::size_t> firstParked(const std::string& origin) const;
  void unparkFirst(const std::string& origin);
  // The hosts that have lines parked and room for another request, the one
  // whose first parked line came first in input order first.
  std::vector<std::string> readyHosts() const;

 private:
  struct Host {
    std::size_t running = 0;
    bool multiplexes = false;
    std::set<std::size_t> parked;
  };
  bool hasRoom(const Host& host) const;
  // A host that runs nothing, parks nothing and is not known to multiplex is
  // forgotten, so that what is kept follows what is in flight.
  void forgetIfIdle(std::unordered_map<std::string, Host>::iterator host);

  std::size_t perHost_;
  std::unordered_map<std::string, Host> hosts_;
};

}  // namespace reporow::table
