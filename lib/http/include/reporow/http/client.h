// The HTTP client: any number of GETs at once on one libcurl multi handle,
// driven from the caller's thread. Each fetch follows redirects in our own
// loop, takes its proxy from the environment, and hands its body on decoded
// (gzip) while it arrives. A single blocking fetch (reporow/http.h) is the
// same client with one fetch.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace reporow::http {

// Knobs that only tests turn (reporow/http/test_options.h).
struct ClientOptions;

// The HTTP version a response came in, as its status line names it ("HTTP/1.1
// 200 OK", "HTTP/2 200"); Other for any other.
enum class HttpVersion : std::uint8_t { Other, Http1_0, Http1_1, Http2 };

// The head of a fetch's final response (the first that is neither interim nor
// a redirect that is followed).
struct FinalHead {
  int status = 0;
  // Over HTTP/2 one connection carries every request to the origin at once;
  // over HTTP/1.1 each connection one request at a time.
  HttpVersion version = HttpVersion::Other;
  std::string reason;  // the status line's reason phrase as sent, trimmed; empty over HTTP/2
  std::optional<std::string> retryAfter;  // the first Retry-After value, trimmed, as sent
  // The final hop's origin as the connection was made (through a proxy too):
  // the ASCII host name (a non-ASCII one in its ASCII-compatible form) with
  // letters lower-cased and without IPv6 brackets, and the port as typed or
  // the scheme's default; `origin` is the same as originKey gives it.
  std::string host;
  int port = 0;
  std::string origin;
  std::string address;  // the final hop's address as messages show it (password "***")
  // A redirect on the way here was permanent (301 or 308).
  bool movedPermanently = false;
};

// What onHead asks for the body.
enum class BodyChoice {
  Read,  // hand the body to onBody as it arrives
  Hold,  // read nothing yet: the body is paused from its start (see Client::pause)
  Stop,  // end the fetch now without reading the body (onEnd: Stopped)
  // Read the body and drop it, as a redirect's is, so that its connection
  // serves later fetches; one over 4 KiB, or still coming after 1 s, is
  // dropped with its connection instead (onEnd: Stopped).
  Drop,
};

enum class FetchOutcome {
  Complete,     // the final response's body was read to its end
  FetchFailed,  // no final response; the text is what the fetch failed with
  BodyFailed,   // the body failed while it was read; the text is why
  Stopped,      // onHead returned BodyChoice::Stop or Drop
  TimedOut,     // the fetch's time limit passed (see Client::start)
};

struct FetchEnd {
  FetchOutcome outcome = FetchOutcome::Complete;
  // FetchFailed: "Get ADDR: REASON" (controls in both parts escaped), or the
  // URL parser's "parse ADDR: reason" for an address that does not parse.
  // BodyFailed: the reason, such as "gzip: unexpected EOF". TimedOut: the
  // address of the hop that was running, as messages show it. Otherwise empty.
  std::string text;
};

// Receives one fetch's events, always from inside Client::run (never from
// start, cancel or resume). onHead is called at most once, then onBody any
// number of times, then onEnd exactly once, unless the fetch is cancelled
// first or one of these calls throws (see Client::run). The observer must
// outlive its fetch: until onEnd returns, or until cancel or the client's
// destructor has ended the fetch.
class FetchObserver {
 public:
  virtual ~FetchObserver() = default;
  // The final response's head has arrived. Not called when the fetch fails
  // before it (a redirect loop, a connection failure).
  virtual BodyChoice onHead(const FinalHead& head) = 0;
  // The next piece of the decoded body, in order, at most 16 KiB (however much
  // a piece of gzip expands to); valid only during the call. Client::pause
  // called from here takes effect before the next piece.
  virtual void onBody(std::string_view chunk) = 0;
  virtual void onEnd(const FetchEnd& end) = 0;
};

// Identifies a fetch within its client; never reused by that client.
using FetchId = std::uint64_t;

// How many connections the client opens to one host at a time (a host and
// port; through an HTTP proxy that is not tunnelled, the proxy).
inline constexpr long kConnectionsPerHost = 6;

// The origin an address is fetched from, as one text for keying what belongs
// to it: "scheme://host:port", the host in ASCII (a non-ASCII name in its
// ASCII-compatible form) with letters lower-cased, an IPv6 address in
// brackets, and the port as a number, the scheme's default filled in. So
// "http://LocalHost:080/a" and "http://localhost/b" have the same origin.
// Empty for an address that does not parse or that the client refuses (a
// scheme other than http and https, no host, a port that is not a number).
std::string originKey(std::string_view address);

// Runs fetches on one multi handle in the caller's thread. Connections are kept
// alive and reused between hops and fetches to the same origin, simultaneous
// fetches to a new HTTPS origin wait for its first connection and share it as
// HTTP/2 streams when the server speaks HTTP/2, and DNS answers and TLS
// sessions are shared by all fetches. How many fetches run at once is the
// caller's choice: each started fetch runs at once, but at most
// kConnectionsPerHost connections are open to one host at a time, so a fetch
// may wait inside the client for one of them (or for a stream on an HTTP/2
// one); time limits start only when its connection does.
//
// Observer callbacks may call start, cancel, pause, resume, keptBytes and
// running on the client that calls them, for any fetch, their own included
// (cancelling one's own fetch from onHead or onBody ends it without onEnd).
// They must not call run or destroy the client.
//
// The first client made in a process starts libcurl, and removes SSLKEYLOGFILE
// from the environment first: libcurl would write TLS secrets to that file.
class Client {
 public:
  // The client's fixed settings.
  Client();
  // The same with the knobs of tests.
  explicit Client(const ClientOptions& options);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  // Ends every fetch still running, without calling observers.
  ~Client();

  // Starts a GET of `address` as typed. Its events go to `observer`, from the
  // next call of run on; an address that does not parse or is refused ends
  // the fetch there with FetchFailed. With a `timeLimit`, the fetch may take
  // that long from the moment its first connection starts (not while it waits
  // its turn for one) to the end of its body, redirects included, not
  // counting the time its body is paused; past it, it ends with TimedOut.
  FetchId start(std::string_view address, FetchObserver& observer,
                std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);

  // Stops handing a fetch's body on until resume: after the piece being
  // handed on when called from onBody, otherwise before the next piece (from
  // the start of the body when called before the final head, whose onHead
  // still comes). What arrives meanwhile stays with libcurl, still encoded
  // (of a piece of gzip partly decoded, the rest); over HTTP/1.1 libcurl
  // stops reading the connection, over HTTP/2 the stream's window closes and
  // the connection's other streams go on. The time a body is paused does not
  // count towards the fetch's time limit. An id that has ended or is unknown
  // is ignored.
  void pause(FetchId id);

  // Lets a fetch whose body is paused (by pause, or by onHead returning Hold)
  // read it again. What libcurl kept is handed on first, from inside run, in
  // order: no byte is lost or handed on twice.
  void resume(FetchId id);

  // Bytes of a paused fetch's body that libcurl has received and keeps for
  // it, still encoded: no more than a receive buffer (100 KiB) over HTTP/1.1;
  // over HTTP/2, as much as the stream's flow-control window let the server
  // send after the pause (with libcurl 7.88 up to 32 MiB). None while the
  // body is read.
  std::size_t keptBytes(FetchId id) const;

  // Ends a fetch at once; its observer is never called again. An id that has
  // ended or is unknown is ignored.
  void cancel(FetchId id);

  // Fetches started whose onEnd has not been called yet (cancelled ones and
  // ones whose observer threw not counted).
  std::size_t running() const;

  // Drives every fetch: does the work that is ready, waits at most `timeout`
  // for network activity (or the nearest time limit), does the work that
  // brought, and returns. Observers are called from here. Returns at once when
  // no fetch is running, and without waiting when the ready work ended a
  // fetch. Call it until running() is 0 to see every fetch end.
  //
  // An exception thrown by an observer ends that fetch on the spot (no onEnd;
  // its connection is dropped) and leaves run once the current round is over;
  // the other fetches are untouched and run may be called again. Should
  // several observers throw in one round, later calls of run throw the rest,
  // one each, before doing any work.
  void run(std::chrono::milliseconds timeout);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace reporow::http
