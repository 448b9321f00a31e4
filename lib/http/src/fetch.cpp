// One fetch: the redirect loop, each hop's libcurl settings, the head and body
// callbacks, and our own connection-phase limits.
#include "fetch.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "curl_options.h"
#include "reporow/http/proxy.h"
#include "reporow/text.h"

namespace reporow::http {

namespace {

constexpr int kMaxRequests = 10;
constexpr long kHappyEyeballsMs = 300;
constexpr long kKeepAliveSeconds = 30;
// libcurl 7.88's HTTP/2 code can leave a multiplexed stream's last DATA frame
// undelivered for good, so that the fetch never ends, when a stream's data
// outgrows the receive buffer before its transfer runs. With the default
// 16 KiB that happened in up to half the runs of 4 to 16 streams of 150 kB or
// 1 MB on loopback; with the 100 KiB that curl's own command line uses, in
// none of more than a thousand runs on an idle machine, but still in one run
// of a few dozen on a loaded one: hence also kHttp2WakeUp.
constexpr long kReceiveBufferBytes = 100 * 1024;
// A redirect's body is read and dropped so that its connection can serve the
// next hop; one that is larger, or still coming after this long, is dropped
// with its connection instead.
constexpr std::size_t kRedirectBodyLimit = 4096;
constexpr std::chrono::milliseconds kRedirectBodyTime{1000};
// How long an HTTP/2 hop may be handed nothing before it is woken up, in case
// libcurl holds data for it that it will not deliver by itself (see above).
constexpr std::chrono::milliseconds kHttp2WakeUp{500};
// The stall is known from the libcurl versions before this one.
constexpr unsigned kFirstLibcurlWithoutStall = 0x080100;
// A time limit longer than this is this long: the clock cannot overflow.
constexpr std::chrono::hours kLongestTimeLimit{24 * 365 * 100};

bool libcurlMayStallStreams() {
  static const bool stalls =
      curl_version_info(CURLVERSION_NOW)->version_num < kFirstLibcurlWithoutStall;
  return stalls;
}

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "HTTP/1.1 404 Not Found" gives "Not Found"; "HTTP/2 404" nothing.
std::string_view reasonOf(std::string_view statusLine) {
  std::size_t space = statusLine.find(' ');
  if (space == std::string_view::npos) return {};
  space = statusLine.find(' ', space + 1);
  if (space == std::string_view::npos) return {};
  return text::ascii::trim(statusLine.substr(space + 1));
}

// "HTTP/1.1 200 OK" gives HTTP/1.1; "HTTP/2 200" HTTP/2.
HttpVersion versionOf(std::string_view statusLine) {
  std::string_view protocol = statusLine.substr(0, statusLine.find(' '));
  if (protocol == "HTTP/1.1") return HttpVersion::Http1_1;
  if (protocol == "HTTP/2") return HttpVersion::Http2;
  if (protocol == "HTTP/1.0") return HttpVersion::Http1_0;
  return HttpVersion::Other;
}

int statusOf(std::string_view statusLine) {
  // "HTTP/1.1 200 OK", "HTTP/2 200"
  std::size_t space = statusLine.find(' ');
  if (space == std::string_view::npos) return 0;
  int status = 0;
  for (std::size_t i = space + 1; i < statusLine.size() && text::ascii::isDigit(statusLine[i]);
       ++i) {
    status = status * 10 + (statusLine[i] - '0');
    if (status > 999) return 0;
  }
  return status;
}

std::optional<std::size_t> lengthOf(std::string_view value) {
  if (value.empty() || value.size() > 18) return std::nullopt;
  std::size_t length = 0;
  for (char c : value) {
    if (!text::ascii::isDigit(c)) return std::nullopt;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  return length;
}

}  // namespace

Fetch::Fetch(FetchId id, FetchObserver& observer, const FetchSettings& settings)
    : id_(id), observer_(&observer), settings_(settings), easy_(curl_easy_init()) {}

Fetch::~Fetch() {
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
}

bool Fetch::begin(std::string_view address, std::optional<std::chrono::milliseconds> timeLimit) {
  if (timeLimit) timeLimit_ = std::min<Clock::duration>(*timeLimit, kLongestTimeLimit);
  url::ParseResult parsed = url::parse(address);
  if (!parsed.ok) return end(FetchOutcome::FetchFailed, parsed.error);
  current_ = std::move(parsed.url);
  if (!settings_.setupFailure.empty())
    return failGet(current_.writtenBack(), settings_.setupFailure);
  if (easy_ == nullptr) return failGet(current_.writtenBack(), "cannot start libcurl");
  if (std::string refusal = setFixedOptions(); !refusal.empty()) {
    return failGet(current_.writtenBack(), refusal);
  }
  return startHop();
}

std::string Fetch::setFixedOptions() {
  OptionSetter o(easy_);
  o.set(CURLOPT_PRIVATE, static_cast<void*>(this));
  o.set(CURLOPT_SHARE, settings_.share);
  o.set(CURLOPT_NOSIGNAL, 1L);
  o.set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  o.set(CURLOPT_PROTOCOLS_STR, "http,https");
  o.set(CURLOPT_FOLLOWLOCATION, 0L);         // redirects are our own loop
  o.set(CURLOPT_HTTP_CONTENT_DECODING, 0L);  // gzip is decoded by us
  o.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  o.set(CURLOPT_PATH_AS_IS, 1L);
  o.set(CURLOPT_NOPROXY, "");  // the environment's NO_PROXY is ours to apply
  o.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  o.set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  o.set(CURLOPT_PROXYHEADER, settings_.proxyHeaders);
  if (settings_.resolve != nullptr) o.set(CURLOPT_RESOLVE, settings_.resolve);

  // TLS 1.0 to 1.2; the system's policy may refuse the older ones, and stays.
  o.set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_0) |
                                static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
  // An HTTPS proxy's certificate is checked against the same roots as the
  // origin's, not against libcurl's built-in bundle.
  const char* caFile = settings_.caFile.empty() ? nullptr : settings_.caFile.c_str();
  const char* caDirs = settings_.caDirs.empty() ? nullptr : settings_.caDirs.c_str();
  o.set(CURLOPT_SSL_VERIFYPEER, 1L);
  o.set(CURLOPT_SSL_VERIFYHOST, 2L);
  o.set(CURLOPT_CAINFO, caFile);
  o.set(CURLOPT_CAPATH, caDirs);
  o.set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  o.set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  o.set(CURLOPT_PROXY_CAINFO, caFile);
  o.set(CURLOPT_PROXY_CAPATH, caDirs);

  // Time limits: connecting is bounded (see startHop); waiting for and reading
  // the response is not.
  o.set(CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, kHappyEyeballsMs);
  o.set(CURLOPT_TCP_KEEPALIVE, 1L);
  o.set(CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  o.set(CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);

  o.set(CURLOPT_HEADERFUNCTION, &Fetch::onHeader);
  o.set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  o.set(CURLOPT_WRITEFUNCTION, &Fetch::onBody);
  o.set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  o.set(CURLOPT_SSL_CTX_FUNCTION, &Fetch::onSslContext);
  o.set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
  o.set(CURLOPT_PREREQFUNCTION, &Fetch::onRequestReady);
  o.set(CURLOPT_PREREQDATA, static_cast<void*>(this));
  o.set(CURLOPT_NOPROGRESS, 0L);
  o.set(CURLOPT_XFERINFOFUNCTION, &Fetch::onProgress);
  o.set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
  return o.refusal();
}

// Sets up the next hop of the loop for current_, with a fresh HopState.
bool Fetch::startHop() {
  ++requests_;
  if (std::string refusal = refusalOf(current_); !refusal.empty()) {
    return failGet(current_.writtenBack(), refusal);
  }
  HopRequest request;
  if (std::string reason = buildHop(current_, referer_, ProxyEnvironment::ofProcess(), request);
      !reason.empty()) {
    return failGet(current_.writtenBack(), reason);
  }
  hop_ = HopState{};
  hop_.request = std::move(request);
  curl_slist* headers = nullptr;
  for (const std::string& header : hop_.request.headers) {
    curl_slist* grown = curl_slist_append(headers, header.c_str());
    if (grown == nullptr) {
      curl_slist_free_all(headers);
      return failGet(current_.writtenBack(), "out of memory");
    }
    headers = grown;
  }
  hop_.headers.reset(headers);
  std::size_t index = 0;
  for (curl_slist* node = headers; node != nullptr; node = node->next, ++index) {
    if (index == hop_.request.userAgentIndex) hop_.userAgent = node->data;
  }

  const HopRequest& r = hop_.request;
  OptionSetter o(easy_);
  o.set(CURLOPT_ERRORBUFFER, hop_.errorBuffer);
  o.set(CURLOPT_URL, r.connectUrl.c_str());
  o.set(CURLOPT_REQUEST_TARGET, r.requestTarget.c_str());
  o.set(CURLOPT_HTTPHEADER, headers);
  o.set(CURLOPT_PROXY, r.proxy.c_str());  // "" for none
  // Simultaneous fetches to a new https origin wait for its first connection,
  // to share it should it speak HTTP/2.
  o.set(CURLOPT_PIPEWAIT, r.https ? 1L : 0L);
  // libcurl's connect limit covers DNS, TCP, a proxy tunnel and TLS together;
  // for https it is only a backstop, and our own checks bound the connection
  // and the handshake apart.
  auto connectLimit =
      r.https ? settings_.connectTimeout + settings_.tlsHandshakeTimeout : settings_.connectTimeout;
  o.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectLimit.count()));
  if (!o.refusal().empty()) return failGet(current_.writtenBack(), o.refusal());
  return true;
}

bool Fetch::end(FetchOutcome outcome, std::string text) {
  end_ = {outcome, std::move(text)};
  return false;
}

// "Get ADDR: REASON". Both parts may hold what a server sent (a Location, a
// text of the network layer), so their control characters are escaped.
bool Fetch::failGet(std::string_view address, std::string_view reason) {
  return end(FetchOutcome::FetchFailed,
             "Get " + text::escapeControls(address) + ": " + text::escapeControls(reason));
}

bool Fetch::hopEnded(CURLcode result) {
  if (timedOut_) return end(FetchOutcome::TimedOut, current_.writtenBack());
  if (!hop_.headComplete) return failGet(current_.writtenBack(), hopFailureText(result));
  switch (hop_.kind) {
    case HopKind::Final:
      return bodyEnded(result);
    case HopKind::MissingLocation:
      return failGet(current_.writtenBack(),
                     std::to_string(hop_.head.status) + " response missing Location header");
    case HopKind::Redirect:
      // Whatever happened to its body, the redirect's head is complete.
      return redirect();
  }
  return false;
}

bool Fetch::redirect() {
  const std::string& location = *hop_.head.location;
  url::ParseResult next = url::resolveReference(current_, location);
  if (!next.ok) {
    return failGet(current_.writtenBack(), "failed to parse Location header " +
                                               text::quoteForMessage(location) + ": " + next.error);
  }
  if (requests_ >= kMaxRequests) return failGet(location, "stopped after 10 redirects");
  if (hop_.head.status == 301 || hop_.head.status == 308) movedPermanently_ = true;
  referer_ = refererFor(current_, next.url);
  current_ = std::move(next.url);
  return startHop();
}

bool Fetch::bodyEnded(CURLcode result) {
  if (hop_.choice == BodyChoice::Stop || hop_.choice == BodyChoice::Drop) {
    return end(FetchOutcome::Stopped, "");
  }
  if (hop_.decodeFailed) return end(FetchOutcome::BodyFailed, hop_.decoder->error());
  if (!hop_.ownError.empty() || result != CURLE_OK) {
    return end(FetchOutcome::BodyFailed, hopFailureText(result));
  }
  if (hop_.decoder && !hop_.decoder->finish()) {
    return end(FetchOutcome::BodyFailed, hop_.decoder->error());
  }
  return end(FetchOutcome::Complete, "");
}

std::string Fetch::hopFailureText(CURLcode result) const {
  if (!hop_.ownError.empty()) return hop_.ownError;
  if (result == CURLE_OK) return "unexpected EOF";  // the connection closed inside the head
  std::string text;
  if (hop_.errorBuffer[0] != '\0') {
    text = hop_.errorBuffer;
  } else if (result == CURLE_OUT_OF_MEMORY && !hop_.headComplete) {
    // libcurl's way of refusing a header line of 100 KiB or more
    text = "response header line too long (the limit is 100 KiB a line, 300 KiB in all)";
  } else {
    text = curl_easy_strerror(result);
  }
  // libcurl's TLS texts do not say whose certificate or handshake failed
  bool tlsFailure = result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CONNECT_ERROR;
  return tlsFailure && !hop_.headComplete && tlsIsTheProxys() ? "HTTPS proxy: " + text : text;
}

// Before the tunnel through an HTTPS proxy stands (and always for plain http,
// which has no TLS of its own there), the hop's TLS is the proxy's.
bool Fetch::tlsIsTheProxys() const {
  if (!hop_.request.proxy.starts_with("https://")) return false;
  long connectStatus = 0;
  curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
  return connectStatus == 0;
}

// The fetch's own limit, from its first connection on, moved on by the time
// its body has been paused: a caller that pauses a body for as long as it
// likes does not make the fetch fail. None while the body is paused.
std::optional<Clock::time_point> Fetch::fetchLimit() const {
  if (!timeLimit_ || !firstConnecting_ || pauseWanted()) return std::nullopt;
  return *firstConnecting_ + *timeLimit_ + pausedFor_;
}

// The fetch's own limit, and the connection phase's: for https, connecting (up
// to the start of the TLS handshake) and the handshake itself are bounded
// apart. A body that is dropped has a limit of its own.
std::optional<Clock::time_point> Fetch::deadline() const {
  if (!attached_) return std::nullopt;
  std::optional<Clock::time_point> fetchLimit = this->fetchLimit();
  std::optional<Clock::time_point> hopLimit;
  if (hop_.headComplete) {
    if (hop_.drainStart) hopLimit = *hop_.drainStart + kRedirectBodyTime;
  } else if (hop_.request.https && !hop_.requestReady && hop_.connecting) {
    hopLimit = hop_.tlsStart ? *hop_.tlsStart + settings_.tlsHandshakeTimeout
                             : *hop_.connecting + settings_.connectTimeout;
  }
  if (fetchLimit && hopLimit) return std::min(*fetchLimit, *hopLimit);
  return fetchLimit ? fetchLimit : hopLimit;
}

bool Fetch::limitPassed(Clock::time_point now) {
  std::optional<Clock::time_point> limit = deadline();
  if (!limit || now < *limit) return false;
  if (std::optional<Clock::time_point> fetchLimit = this->fetchLimit();
      fetchLimit && now >= *fetchLimit) {
    timedOut_ = true;
  } else if (!hop_.headComplete) {
    hop_.ownError = hop_.tlsStart
                        ? "TLS handshake timeout after " +
                              std::to_string(settings_.tlsHandshakeTimeout.count()) + " ms"
                        : "connection timed out after " +
                              std::to_string(settings_.connectTimeout.count()) + " ms";
  }
  return true;
}

std::optional<Clock::time_point> Fetch::wakeUpDue() const {
  if (!attached_ || !hop_.http2 || hop_.bodyBytes == 0 || !hop_.lastActivity) return std::nullopt;
  if (pauseWanted()) return std::nullopt;  // paused on purpose: libcurl keeps what comes
  if (!libcurlMayStallStreams()) return std::nullopt;
  return *hop_.lastActivity + kHttp2WakeUp;
}

bool Fetch::wakeUpNow(Clock::time_point now) {
  std::optional<Clock::time_point> due = wakeUpDue();
  if (!due || now < *due) return false;
  hop_.lastActivity = now;
  return true;
}

void Fetch::pause(Clock::time_point now) {
  if (hop_.kind != HopKind::Final || !hop_.headComplete) {
    pauseAtHead_ = true;  // the body is paused from its start; the head still comes
  } else if (!pausedSince_) {
    pausedSince_ = now;
  }
}

bool Fetch::release(Clock::time_point now) {
  pauseAtHead_ = false;
  if (!pausedSince_) return false;
  pausedFor_ += now - *pausedSince_;
  pausedSince_.reset();
  if (hop_.choice == BodyChoice::Hold) hop_.choice = BodyChoice::Read;
  // The wait before a wake-up starts again: libcurl had nothing to hand on.
  if (hop_.lastActivity) hop_.lastActivity = now;
  return std::exchange(hop_.paused, false);
}

// What libcurl has received of the body and not yet handed over for good:
// over HTTP/1.1 no more than its receive buffer, as it stops reading the
// connection; over HTTP/2 what the server sends within the stream's
// flow-control window.
std::size_t Fetch::keptBytes() const {
  if (!hop_.paused) return 0;
  curl_off_t received = 0;
  if (curl_easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &received) != CURLE_OK) return 0;
  auto count = static_cast<std::size_t>(std::max<curl_off_t>(received, 0));
  return count > hop_.bodyBytes ? count - hop_.bodyBytes : 0;
}

FinalHead Fetch::finalHead() const {
  FinalHead head;
  head.status = hop_.head.status;
  head.version = hop_.head.version;
  head.reason = hop_.head.reason;
  head.retryAfter = hop_.head.retryAfter;
  head.host = text::ascii::toLower(hop_.request.host);
  head.port = hop_.request.port;
  head.origin = hop_.request.origin;
  head.address = current_.writtenBack();
  head.movedPermanently = movedPermanently_;
  return head;
}

// The two data callbacks let no exception into libcurl: whatever the observer
// or our own code throws stops the transfer and waits in exception_ until the
// client rethrows it from run.
std::size_t Fetch::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* fetch = static_cast<Fetch*>(self);
  try {
    return fetch->takeHeaderLine(std::string_view(data, size * count));
  } catch (...) {
    fetch->keepException(std::current_exception());
    return 0;
  }
}

std::size_t Fetch::onBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* fetch = static_cast<Fetch*>(self);
  try {
    return fetch->takeBody(std::string_view(data, size * count));
  } catch (...) {
    fetch->keepException(std::current_exception());
    return 0;
  }
}

void Fetch::keepException(std::exception_ptr thrown) {
  exception_ = std::move(thrown);
  observer_ = nullptr;
}

std::size_t Fetch::takeHeaderLine(std::string_view line) {
  if (!live()) return 0;  // cancelled: stop the transfer
  markConnecting();
  if (hop_.http2) hop_.lastActivity = Clock::now();
  if (hop_.headComplete) return line.size();  // trailers of a chunked body
  if (line.starts_with("HTTP/")) {
    hop_.head = {};
    hop_.head.status = statusOf(line);
    hop_.head.version = versionOf(line);
    hop_.head.reason = reasonOf(line);
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    if (hop_.head.status >= 100 && hop_.head.status < 200) {
      hop_.head = {};  // an interim response; the real one follows
      return line.size();
    }
    return headEnded() ? line.size() : 0;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  std::string_view name = line.substr(0, colon);
  std::string_view value = text::ascii::trim(line.substr(colon + 1));
  ResponseHead& head = hop_.head;
  if (text::ascii::equalsIgnoringCase(name, "Location")) {
    if (!head.location) head.location = std::string(value);
  } else if (text::ascii::equalsIgnoringCase(name, "Content-Encoding")) {
    if (!head.contentEncoding) head.contentEncoding = std::string(value);
  } else if (text::ascii::equalsIgnoringCase(name, "Retry-After")) {
    if (!head.retryAfter) head.retryAfter = std::string(value);
  } else if (text::ascii::equalsIgnoringCase(name, "Content-Length")) {
    if (!head.contentLength) head.contentLength = lengthOf(value);
  }
  return line.size();
}

// The head is complete: what the hop is decides what becomes of its body.
// False stops the transfer.
bool Fetch::headEnded() {
  hop_.headComplete = true;
  const ResponseHead& head = hop_.head;
  if (!isRedirectStatus(head.status)) {
    hop_.kind = HopKind::Final;
  } else if (head.location && !head.location->empty()) {
    hop_.kind = HopKind::Redirect;
  } else {
    hop_.kind =
        head.status == 307 || head.status == 308 ? HopKind::Final : HopKind::MissingLocation;
  }
  if (hop_.kind != HopKind::Final) {
    hop_.drainStart = Clock::now();
    return !head.contentLength || *head.contentLength <= kRedirectBodyLimit;
  }
  if (head.contentEncoding && text::ascii::equalsIgnoringCase(*head.contentEncoding, "gzip")) {
    hop_.decoder = std::make_unique<GzipDecoder>();
  }
  hop_.choice = observer_->onHead(finalHead());
  if (!live()) return false;
  bool pauseAsked = std::exchange(pauseAtHead_, false);
  if (hop_.choice == BodyChoice::Hold || (pauseAsked && hop_.choice == BodyChoice::Read)) {
    pause(Clock::now());
  }
  if (hop_.choice == BodyChoice::Drop) {
    hop_.drainStart = Clock::now();
    return !head.contentLength || *head.contentLength <= kRedirectBodyLimit;
  }
  return hop_.choice != BodyChoice::Stop;
}

std::size_t Fetch::takeBody(std::string_view data) {
  if (!live() || !hop_.headComplete) return 0;
  markConnecting();
  if (hop_.http2) hop_.lastActivity = Clock::now();
  if (hop_.drainStart) {  // a redirect's body, or one dropped by choice
    hop_.drained += data.size();
    return hop_.drained <= kRedirectBodyLimit ? data.size() : 0;
  }
  // A paused body stays with libcurl: it keeps this piece, still encoded,
  // and reads no further until the fetch is resumed (over HTTP/2 it takes
  // what the stream's window lets the server send). So the body is never
  // gathered here, and a small gzip start is not decoded before there is a
  // reader.
  if (pauseWanted()) return keepPiece();
  // After a pause libcurl hands the kept piece again from its first byte;
  // what was used of it before goes no further.
  std::size_t usedBefore = std::min(hop_.usedAhead, data.size());
  std::string_view fresh = data.substr(usedBefore);
  std::size_t used = fresh.size();
  if (hop_.decoder) {
    // The observer may pause the body from onBody: the decoder stops after
    // that piece of output, and keeps what it took of the input until more
    // comes.
    GzipDecoder::Fed fed = hop_.decoder->feed(
        fresh, [this](std::string_view chunk) { emit(chunk); },
        [this] { return pauseWanted() || !live(); });
    if (!fed.ok) {
      hop_.decodeFailed = true;
      return 0;
    }
    used = fed.used;
  } else if (!fresh.empty()) {
    emit(fresh);
  }
  if (!live()) return 0;
  if (pauseWanted()) {
    // Paused during this piece: libcurl keeps all of it and hands it again.
    hop_.usedAhead = usedBefore + used;
    return keepPiece();
  }
  hop_.usedAhead -= usedBefore;
  hop_.bodyBytes += data.size();
  return data.size();
}

std::size_t Fetch::keepPiece() {
  hop_.paused = true;
  return CURL_WRITEFUNC_PAUSE;
}

void Fetch::emit(std::string_view chunk) {
  if (live()) observer_->onBody(chunk);
}

// The start of the origin's TLS handshake. An HTTPS proxy's handshake, like
// its tunnel, belongs to connecting. No TLS secrets are logged, even should
// libcurl have been started by someone else with SSLKEYLOGFILE set.
CURLcode Fetch::onSslContext(CURL*, void* sslContext, void* self) {
  SSL_CTX_set_keylog_callback(static_cast<SSL_CTX*>(sslContext), nullptr);
  auto* fetch = static_cast<Fetch*>(self);
  fetch->markConnecting();
  if (!fetch->hop_.tlsStart && !fetch->tlsIsTheProxys()) fetch->hop_.tlsStart = Clock::now();
  return CURLE_OK;
}

int Fetch::onRequestReady(void* self, char*, char*, int, int) {
  auto* fetch = static_cast<Fetch*>(self);
  fetch->markConnecting();
  fetch->hop_.requestReady = true;
  fetch->hop_.lastActivity = Clock::now();
  fetch->markProtocolVersion();
  return CURL_PREREQFUNC_OK;
}

// libcurl runs the progress function from the moment it starts a transfer's
// connection (or takes a connection for it) on, never while the transfer waits
// for a connection to its host (measured with 7.88); the other callbacks mark
// the same moment should it not.
int Fetch::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  static_cast<Fetch*>(self)->markConnecting();
  return 0;
}

void Fetch::markConnecting() {
  if (hop_.connecting) return;
  hop_.connecting = Clock::now();
  if (!firstConnecting_) firstConnecting_ = hop_.connecting;
}

// The User-Agent names the protocol version, known only once ALPN has chosen
// it (on a reused connection, when it was made); libcurl reads our header list
// after this point, so the version is written into our own copy of the line.
void Fetch::markProtocolVersion() {
  if (hop_.userAgent == nullptr) return;
  bool http2 = false;
  curl_tlssessioninfo* session = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_TLS_SSL_PTR, &session) == CURLE_OK && session != nullptr &&
      session->backend == CURLSSLBACKEND_OPENSSL && session->internals != nullptr) {
    const unsigned char* protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(static_cast<SSL*>(session->internals), &protocol, &length);
    http2 = length == 2 && std::memcmp(protocol, "h2", 2) == 0;
  }
  hop_.http2 = http2;
  setUserAgentVersion(hop_.userAgent, http2 ? "2.0" : "1.1");
}

}  // namespace reporow::http
