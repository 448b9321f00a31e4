// The HTTP client: one GET of an address, redirects followed in our own loop,
// proxies from the environment, gzip decoded while the body is read.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace reporow::http {

class Transfer;

// The body of the final response, read once from start to end while it arrives.
// It owns the connection; closing it (or destroying it) ends the transfer.
class ResponseBody {
 public:
  explicit ResponseBody(std::unique_ptr<Transfer> transfer);
  ResponseBody(const ResponseBody&) = delete;
  ResponseBody& operator=(const ResponseBody&) = delete;
  ~ResponseBody();

  // Hands each decoded chunk to `sink` as it arrives, until the end of the body.
  // True at a clean end; false when the body failed while being read (see error()).
  // An exception thrown by `sink` ends the transfer and propagates.
  bool readAll(const std::function<void(std::string_view)>& sink);

  // Why reading failed; empty after a clean end.
  const std::string& error() const { return error_; }

  // Ends the transfer and releases the connection; safe to call more than once.
  void close();

 private:
  std::unique_ptr<Transfer> transfer_;
  std::string error_;
};

struct FetchResult {
  std::unique_ptr<ResponseBody> body;  // the final response's body, open
  std::string error;                   // "Get ADDR: REASON" when body is null
};

// Knobs that only tests turn; the defaults are the client's fixed settings.
struct FetchOptions {
  std::chrono::milliseconds connectTimeout{30000};
  std::chrono::milliseconds tlsHandshakeTimeout{10000};
  // "host:port:address" entries that pin a name to an address without a lookup,
  // so that tests can reach loopback servers under other names.
  std::vector<std::string> resolve;
};

// One GET of `address` as typed, following redirects; blocks until the final
// response's head has arrived.
FetchResult get(std::string_view address);
FetchResult get(std::string_view address, const FetchOptions& options);

}  // namespace reporow::http
