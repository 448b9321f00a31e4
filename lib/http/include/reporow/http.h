// One blocking GET of an address: the final response's head is waited for,
// then the body is pulled piece by piece. It is the client of
// reporow/http/client.h running a single fetch.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace reporow::http {

class SingleFetch;
struct ClientOptions;

// The body of the final response, read once from start to end while it arrives.
// It owns the connection; closing it (or destroying it) ends the transfer.
class ResponseBody {
 public:
  explicit ResponseBody(std::unique_ptr<SingleFetch> fetch);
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
  std::unique_ptr<SingleFetch> fetch_;
  std::string error_;
};

struct FetchResult {
  std::unique_ptr<ResponseBody> body;  // the final response's body, open
  std::string error;                   // "Get ADDR: REASON" when body is null
};

// One GET of `address` as typed, following redirects; blocks until the final
// response's head has arrived. Body bytes that come with the head wait, still
// encoded, inside libcurl until the body is read.
FetchResult get(std::string_view address);
// The same with the knobs of tests (reporow/http/test_options.h).
FetchResult get(std::string_view address, const ClientOptions& options);

}  // namespace reporow::http
