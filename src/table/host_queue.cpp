// reporow-table's requests per host.
#include "table/host_queue.h"

#include <algorithm>
#include <utility>

namespace reporow::table {

// Keeps one record per origin, made on first need and dropped once it says no more than a missing
// one would. Parking, unparking and counting are separate steps that don't check the bound, so the
// caller asks for room first and matches every start with one end.
HostQueues::HostQueues(std::size_t perHost) : perHost_(std::max<std::size_t>(perHost, 1)) {}

bool HostQueues::hasRoom(const Host& host) const {
  return host.multiplexes || host.running < perHost_;
}

bool HostQueues::hasRoom(const std::string& origin) const {
  auto found = hosts_.find(origin);
  return found == hosts_.end() || hasRoom(found->second);
}

void HostQueues::started(const std::string& origin) { ++hosts_[origin].running; }

void HostQueues::ended(const std::string& origin) {
  auto found = hosts_.find(origin);
  // An end with no counted start is ignored: the unsigned count would wrap from 0 to its maximum
  // and leave the host without room.
  if (found == hosts_.end() || found->second.running == 0) return;
  --found->second.running;
  forgetIfIdle(found);
}

void HostQueues::answered(const std::string& origin, http::HttpVersion version) {
  bool multiplexes = version == http::HttpVersion::Http2;
  auto found = hosts_.find(origin);
  if (found == hosts_.end()) {
    if (multiplexes) hosts_[origin].multiplexes = true;
    return;
  }
  // Requests already running stay counted: with a bound of 6 and 9 running, a return to HTTP/1.1
  // leaves no room until 5 remain.
  found->second.multiplexes = multiplexes;
  forgetIfIdle(found);
}

void HostQueues::park(const std::string& origin, std::size_t slot) {
  hosts_[origin].parked.insert(slot);
}

std::optional<std::size_t> HostQueues::firstParked(const std::string& origin) const {
  auto found = hosts_.find(origin);
  if (found == hosts_.end() || found->second.parked.empty()) return std::nullopt;
  return *found->second.parked.begin();
}

void HostQueues::unparkFirst(const std::string& origin) {
  auto found = hosts_.find(origin);
  if (found == hosts_.end() || found->second.parked.empty()) return;
  found->second.parked.erase(found->second.parked.begin());
  forgetIfIdle(found);
}

std::vector<std::string> HostQueues::readyHosts() const {
  std::vector<std::pair<std::size_t, const std::string*>> ready;
  for (const auto& [origin, host] : hosts_) {
    if (!host.parked.empty() && hasRoom(host)) ready.emplace_back(*host.parked.begin(), &origin);
  }
  std::ranges::sort(ready);
  std::vector<std::string> origins;
  origins.reserve(ready.size());
  // Copies, not pointers to the map's keys, since unparking or ending a request while the caller
  // walks the list may erase a host.
  for (const auto& [slot, origin] : ready) origins.push_back(*origin);
  return origins;
}

void HostQueues::forgetIfIdle(std::unordered_map<std::string, Host>::iterator host) {
  // A multiplexing host stays even when idle, or its next burst would be bounded again.
  if (host->second.running == 0 && host->second.parked.empty() && !host->second.multiplexes) {
    hosts_.erase(host);
  }
}

}  // namespace reporow::table
