// Knobs of the HTTP client that only tests and test tools turn: shorter time
// limits, and host names pinned to loopback addresses. The commands never use
// them; Client's default constructor and get(address) take the fixed settings.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace reporow::http {

struct ClientOptions {
  std::chrono::milliseconds connectTimeout{30000};
  std::chrono::milliseconds tlsHandshakeTimeout{10000};
  // "host:port:address" entries that pin a name to an address without a lookup,
  // so that tests can reach loopback servers under other names.
  std::vector<std::string> resolve;
};

}  // namespace reporow::http
