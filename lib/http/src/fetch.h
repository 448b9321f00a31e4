// One fetch as a small state machine over the hops of its redirect loop: each
// hop is one transfer of the fetch's easy handle (request, head, then the
// body, or a redirect's body read and dropped). The Client puts the handle into
// its multi handle, takes it out when libcurl or a time limit ends the hop, and
// delivers the fetch's end.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gzip_decoder.h"
#include "hop_request.h"
#include "reporow/http/client.h"
#include "reporow/url.h"

namespace reporow::http {

using Clock = std::chrono::steady_clock;

struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// What all fetches of one client share; owned by the client.
struct FetchSettings {
  std::chrono::milliseconds connectTimeout{};
  std::chrono::milliseconds tlsHandshakeTimeout{};
  curl_slist* resolve = nullptr;
  curl_slist* proxyHeaders = nullptr;  // libcurl's Proxy-Connection, removed
  CURLSH* share = nullptr;
  std::string caFile;  // empty for none
  std::string caDirs;  // empty for none
  // Why the client's own libcurl handles could not be set up; every fetch
  // then fails with it.
  std::string setupFailure;
};

// The parts of a response head that the fetch looks at.
struct ResponseHead {
  int status = 0;
  HttpVersion version = HttpVersion::Other;
  std::string reason;                          // the status line's reason phrase
  std::optional<std::string> location;         // the first Location
  std::optional<std::string> contentEncoding;  // the first Content-Encoding
  std::optional<std::string> retryAfter;       // the first Retry-After
  std::optional<std::size_t> contentLength;    // the first Content-Length, when all digits
};

enum class HopKind {
  Final,            // the final response; its body is the page
  Redirect,         // a redirect with a Location
  MissingLocation,  // 301, 302 or 303 without one
};

// Everything that belongs to one hop. It is replaced whole when the next hop
// starts, so nothing of one hop can leak into the next.
struct HopState {
  HopRequest request;
  CurlList headers;
  char* userAgent = nullptr;  // our User-Agent line inside `headers`

  // The connection phase and its own time limits. libcurl may keep a handle
  // waiting for a connection to its host (kConnectionsPerHost) or for a
  // stream on one; the phase starts when libcurl first runs the transfer.
  std::optional<Clock::time_point> connecting;
  std::optional<Clock::time_point> tlsStart;
  bool requestReady = false;  // connected (or reused), request about to go out
  bool http2 = false;         // ALPN chose h2
  // When libcurl last handed the hop something (the request going out, a
  // piece of the head or body), or the hop was last woken up; kept for HTTP/2
  // hops only, the ones that may need waking up.
  std::optional<Clock::time_point> lastActivity;

  ResponseHead head;
  bool headComplete = false;
  HopKind kind = HopKind::Final;

  // A response that is not the final one: its body is read and dropped.
  std::optional<Clock::time_point> drainStart;
  std::size_t drained = 0;

  // The final response's body.
  BodyChoice choice = BodyChoice::Read;
  // libcurl keeps a piece of the body (CURL_WRITEFUNC_PAUSE) until resume,
  // and then hands all of it again, from its first byte.
  bool paused = false;
  // Bytes at the front of what libcurl hands next that were used already:
  // the part of a kept piece that went to the decoder or the observer before
  // the pause.
  std::size_t usedAhead = 0;
  std::size_t bodyBytes = 0;  // taken from libcurl so far (still encoded)
  std::unique_ptr<GzipDecoder> decoder;
  bool decodeFailed = false;

  std::string ownError;  // our own reason, in place of libcurl's
  char errorBuffer[CURL_ERROR_SIZE] = {};
};

class Fetch {
 public:
  Fetch(FetchId id, FetchObserver& observer, const FetchSettings& settings);
  Fetch(const Fetch&) = delete;
  Fetch& operator=(const Fetch&) = delete;
  ~Fetch();

  // Parses the address and sets up the first hop. False when the fetch has
  // ended already (see end()). With a `timeLimit`, the fetch ends TimedOut
  // once that long has passed since its first connection started.
  bool begin(std::string_view address, std::optional<std::chrono::milliseconds> timeLimit);

  // The hop's transfer is over: libcurl reported it done with `result`, or the
  // client dropped it. The handle is out of the multi handle. True when the
  // next hop is set up and the handle goes back in; false when the fetch has
  // ended.
  bool hopEnded(CURLcode result);

  // Gives the hop a reason of our own to fail with, in place of libcurl's:
  // the client could not run it.
  void failHop(std::string reason) { hop_.ownError = std::move(reason); }

  // The nearest of the fetch's and the hop's own time limits, while one runs.
  std::optional<Clock::time_point> deadline() const;
  // True when a limit has passed: the client drops the hop, then calls hopEnded.
  bool limitPassed(Clock::time_point now);

  // libcurl before 8.1.0 can leave what it has read for an HTTP/2 stream in
  // its own buffers without running the stream's transfer again, so that it
  // never ends. With such a libcurl, an HTTP/2 hop whose body has begun to
  // arrive and that has been handed nothing for a while is woken up: when
  // that is due, and whether it is now (which restarts the wait).
  std::optional<Clock::time_point> wakeUpDue() const;
  bool wakeUpNow(Clock::time_point now);

  // The handle went into the multi handle (true) or came out (false).
  void setAttached(bool attached) { attached_ = attached; }
  bool attached() const { return attached_; }

  // Stops handing the body on (BodyChoice::Hold does it from the head):
  // the body callback keeps what it is given from then on. Inside the body
  // callback it takes effect after the piece of output being handed on;
  // before the final head, from the head on.
  void pause(Clock::time_point now);
  // Lets a paused body go on. True when libcurl keeps a piece of it and the
  // transfer must be unpaused.
  bool release(Clock::time_point now);
  // Bytes of a paused body that libcurl has received and keeps (still
  // encoded); none while the body is read.
  std::size_t keptBytes() const;

  // Drops the observer; the callbacks then stop the transfer.
  void cancel() { observer_ = nullptr; }
  // False once cancelled or once the observer threw.
  bool live() const { return observer_ != nullptr; }
  // What the observer threw inside a callback, once.
  std::exception_ptr takeException() { return std::exchange(exception_, nullptr); }

  FetchId id() const { return id_; }
  CURL* easy() const { return easy_; }
  FetchObserver* observer() const { return observer_; }
  const FetchEnd& end() const { return end_; }

 private:
  std::string setFixedOptions();
  bool startHop();
  bool end(FetchOutcome outcome, std::string text);
  bool failGet(std::string_view address, std::string_view reason);
  bool redirect();
  bool bodyEnded(CURLcode result);
  std::string hopFailureText(CURLcode result) const;
  bool tlsIsTheProxys() const;
  FinalHead finalHead() const;
  std::optional<Clock::time_point> fetchLimit() const;
  bool pauseWanted() const { return pausedSince_.has_value(); }
  void emit(std::string_view chunk);

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
  static CURLcode onSslContext(CURL* easy, void* sslContext, void* self);
  static int onRequestReady(void* self, char* remoteIp, char* localIp, int remotePort,
                            int localPort);
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  void markConnecting();
  void keepException(std::exception_ptr thrown);
  std::size_t takeHeaderLine(std::string_view line);
  bool headEnded();
  std::size_t takeBody(std::string_view data);
  std::size_t keepPiece();
  void markProtocolVersion();

  FetchId id_;
  FetchObserver* observer_;
  const FetchSettings& settings_;
  CURL* easy_ = nullptr;
  bool attached_ = false;

  // The redirect loop.
  url::Url current_;
  std::optional<std::string> referer_;
  int requests_ = 0;
  bool movedPermanently_ = false;

  // The fetch's own time limit, from its first connection on; the time its
  // body is paused does not count.
  std::optional<Clock::duration> timeLimit_;
  std::optional<Clock::time_point> firstConnecting_;
  bool timedOut_ = false;

  // The body is paused on the observer's behalf (Client::pause, or
  // BodyChoice::Hold), since then; and how long earlier pauses took. A pause
  // asked for before the final head starts with it.
  bool pauseAtHead_ = false;
  std::optional<Clock::time_point> pausedSince_;
  Clock::duration pausedFor_{};

  HopState hop_;
  FetchEnd end_;
  std::exception_ptr exception_;
};

}  // namespace reporow::http
