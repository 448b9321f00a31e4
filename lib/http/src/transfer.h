// One connection's worth of libcurl: an easy handle driven through a multi
// handle, so that a hop can stop once its head has arrived and the body can be
// pulled later, chunk by chunk, by whoever reads the page.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reporow/http.h"
#include "reporow/http/gzip_decoder.h"

namespace reporow::http {

// What one hop sends, assembled by the fetch loop.
struct HopRequest {
  std::string connectUrl;     // scheme://host[:port]/: where to connect, never sent
  std::string requestTarget;  // sent exactly as it is
  std::vector<std::string> headers;
  std::string proxy;  // empty for a direct connection
  bool https = false;
};

// The parts of a response head that the fetch looks at.
struct ResponseHead {
  int status = 0;
  std::optional<std::string> location;         // the first Location
  std::optional<std::string> contentEncoding;  // the first Content-Encoding
};

enum class HopOutcome {
  Final,            // the final response's head is complete; the body follows
  Redirect,         // a redirect with a Location
  MissingLocation,  // 301, 302 or 303 without one
  Failed,           // no response head: see failure()
};

class Transfer {
 public:
  explicit Transfer(const FetchOptions& options);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer();

  // Sends one hop and runs it until its head is complete or it ends.
  HopOutcome open(const HopRequest& request);
  const ResponseHead& head() const { return head_; }
  // Why the last hop failed before its head was complete.
  const std::string& failure() const { return failure_; }

  // Runs the final response to its end, handing each decoded chunk to `sink`.
  // True at a clean end; otherwise `error` says why.
  bool readBody(const std::function<void(std::string_view)>& sink, std::string& error);

  // Ends any running transfer and frees the handles; safe to call again.
  void close();

 private:
  using Clock = std::chrono::steady_clock;

  void setFixedOptions();
  void detach();
  void pumpUntil(const std::function<bool()>& stop);
  bool ownLimitReached();
  int pollTimeoutMs() const;
  std::string curlFailureText() const;
  void emit(std::string_view chunk);

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
  static CURLcode onSslContext(CURL* easy, void* sslContext, void* self);
  static int onRequestReady(void* self, char* remoteIp, char* localIp, int remotePort,
                            int localPort);
  std::size_t takeHeaderLine(std::string_view line);
  std::size_t takeBody(std::string_view data);
  void markProtocolVersion();

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  curl_slist* proxyHeaders_ = nullptr;
  curl_slist* resolve_ = nullptr;
  std::string caFile_;
  std::string caDirs_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  bool attached_ = false;

  // The time limits of the connection phase, checked while pumping.
  std::chrono::milliseconds connectTimeout_;
  std::chrono::milliseconds tlsHandshakeTimeout_;
  bool https_ = false;
  Clock::time_point hopStart_;
  std::optional<Clock::time_point> tlsStart_;
  bool requestReady_ = false;
  char* userAgentVersion_ = nullptr;  // the "1.1" inside our User-Agent line

  // The hop's progress.
  ResponseHead head_;
  bool headComplete_ = false;
  HopOutcome kind_ = HopOutcome::Failed;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  std::string ownError_;  // our own reason, in place of libcurl's
  std::string failure_;

  // The body of the final response.
  std::optional<GzipDecoder> decoder_;
  bool decodeFailed_ = false;
  bool paused_ = false;  // body arrived with the head, before anyone reads; libcurl holds it
  const std::function<void(std::string_view)>* sink_ = nullptr;
  std::exception_ptr sinkException_;
};

}  // namespace reporow::http
