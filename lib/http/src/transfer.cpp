// Driving one easy handle through a multi handle: per-hop settings, the head
// and body callbacks, our own connection-phase limits, and pumping.
#include "transfer.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "ca_roots.h"
#include "reporow/text.h"

namespace reporow::http {

namespace {

constexpr long kHappyEyeballsMs = 300;
constexpr long kKeepAliveSeconds = 30;
constexpr int kMaxPollMs = 1000;

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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

}  // namespace

Transfer::Transfer(const FetchOptions& options)
    : connectTimeout_(options.connectTimeout), tlsHandshakeTimeout_(options.tlsHandshakeTimeout) {
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  for (const std::string& entry : options.resolve)
    resolve_ = curl_slist_append(resolve_, entry.c_str());
  proxyHeaders_ = curl_slist_append(proxyHeaders_, "Proxy-Connection:");
  CaRoots roots = chooseCaRoots();
  caFile_ = roots.file;
  caDirs_ = roots.dirs;
  if (easy_ != nullptr) setFixedOptions();
}

Transfer::~Transfer() { close(); }

void Transfer::setFixedOptions() {
  CURL* e = easy_;
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);         // redirects are our own loop
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);  // gzip is decoded by us
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");  // the environment's NO_PROXY is ours to apply
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  curl_easy_setopt(e, CURLOPT_PROXYHEADER, proxyHeaders_);
  if (resolve_ != nullptr) curl_easy_setopt(e, CURLOPT_RESOLVE, resolve_);

  // TLS 1.0 to 1.2; the system's policy may refuse the older ones, and stays.
  curl_easy_setopt(
      e, CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_0) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_CAINFO, caFile_.empty() ? nullptr : caFile_.c_str());
  curl_easy_setopt(e, CURLOPT_CAPATH, caDirs_.empty() ? nullptr : caDirs_.c_str());

  // Time limits: connecting is bounded (see open()); waiting for and reading
  // the response is not.
  curl_easy_setopt(e, CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, kHappyEyeballsMs);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);

  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Transfer::onSslContext);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::onRequestReady);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
}

HopOutcome Transfer::open(const HopRequest& request) {
  detach();
  head_ = {};
  headComplete_ = false;
  kind_ = HopOutcome::Failed;
  done_ = false;
  result_ = CURLE_OK;
  ownError_.clear();
  failure_.clear();
  errorBuffer_[0] = '\0';
  decoder_.reset();
  decodeFailed_ = false;
  paused_ = false;
  https_ = request.https;
  tlsStart_.reset();
  requestReady_ = false;
  userAgentVersion_ = nullptr;

  if (multi_ == nullptr || easy_ == nullptr) {
    failure_ = "cannot start libcurl";
    return HopOutcome::Failed;
  }
  curl_slist_free_all(headers_);
  headers_ = nullptr;
  for (const std::string& header : request.headers) {
    headers_ = curl_slist_append(headers_, header.c_str());
  }
  for (curl_slist* node = headers_; node != nullptr; node = node->next) {
    constexpr std::string_view agent = "User-Agent: reporow/1.1";
    if (agent == node->data) userAgentVersion_ = node->data + agent.size() - 3;
  }
  curl_easy_setopt(easy_, CURLOPT_URL, request.connectUrl.c_str());
  curl_easy_setopt(easy_, CURLOPT_REQUEST_TARGET, request.requestTarget.c_str());
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
  curl_easy_setopt(easy_, CURLOPT_PROXY, request.proxy.c_str());  // "" for none
  // libcurl's connect limit covers DNS, TCP, a proxy tunnel and TLS together;
  // for https it is only a backstop, and our own checks bound the connection
  // and the handshake apart.
  curl_easy_setopt(
      easy_, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(request.https ? (connectTimeout_ + tlsHandshakeTimeout_).count()
                                      : connectTimeout_.count()));

  hopStart_ = Clock::now();
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    failure_ = "cannot start the transfer";
    return HopOutcome::Failed;
  }
  attached_ = true;
  pumpUntil([this] { return headComplete_; });
  if (sinkException_) std::rethrow_exception(std::exchange(sinkException_, nullptr));
  if (headComplete_) {
    if (kind_ != HopOutcome::Final) detach();
    return kind_;
  }
  failure_ = curlFailureText();
  detach();
  return HopOutcome::Failed;
}

bool Transfer::readBody(const std::function<void(std::string_view)>& sink, std::string& error) {
  error.clear();
  if (!headComplete_ || kind_ != HopOutcome::Final) {
    error = "no response to read";
    return false;
  }
  sink_ = &sink;
  struct SinkReset {
    const std::function<void(std::string_view)>*& sink;
    ~SinkReset() { sink = nullptr; }
  } reset{sink_};
  if (paused_) {
    // Resuming hands the held piece to takeBody at once, now with a sink.
    paused_ = false;
    CURLcode resumed = curl_easy_pause(easy_, CURLPAUSE_CONT);
    if (resumed != CURLE_OK) {
      done_ = true;
      result_ = resumed;
    }
  }
  pumpUntil([] { return false; });
  if (sinkException_) std::rethrow_exception(std::exchange(sinkException_, nullptr));
  if (decodeFailed_) {
    error = decoder_->error();
  } else if (!ownError_.empty() || result_ != CURLE_OK) {
    error = curlFailureText();
  } else if (decoder_ && !decoder_->finish()) {
    error = decoder_->error();
  }
  detach();
  return error.empty();
}

void Transfer::detach() {
  if (attached_) {
    curl_multi_remove_handle(multi_, easy_);
    attached_ = false;
  }
}

void Transfer::close() {
  detach();
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  easy_ = nullptr;
  multi_ = nullptr;
  curl_slist_free_all(headers_);
  curl_slist_free_all(proxyHeaders_);
  curl_slist_free_all(resolve_);
  headers_ = proxyHeaders_ = resolve_ = nullptr;
}

void Transfer::pumpUntil(const std::function<bool()>& stop) {
  while (attached_ && !done_ && !stop()) {
    int running = 0;
    CURLMcode code = curl_multi_perform(multi_, &running);
    if (code != CURLM_OK) {
      done_ = true;
      result_ = CURLE_FAILED_INIT;
      ownError_ = curl_multi_strerror(code);
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
        done_ = true;
        result_ = message->data.result;
      }
    }
    if (done_ || stop() || ownLimitReached()) break;
    curl_multi_poll(multi_, nullptr, 0, pollTimeoutMs(), nullptr);
  }
}

// The connection phase's own limits: for https, connecting (up to the start of
// the TLS handshake) and the handshake itself are bounded apart.
bool Transfer::ownLimitReached() {
  if (requestReady_ || !https_) return false;
  Clock::time_point now = Clock::now();
  if (tlsStart_) {
    if (now - *tlsStart_ < tlsHandshakeTimeout_) return false;
    ownError_ =
        "TLS handshake timeout after " + std::to_string(tlsHandshakeTimeout_.count()) + " ms";
  } else {
    if (now - hopStart_ < connectTimeout_) return false;
    ownError_ = "connection timed out after " + std::to_string(connectTimeout_.count()) + " ms";
  }
  done_ = true;
  result_ = CURLE_OPERATION_TIMEDOUT;
  return true;
}

int Transfer::pollTimeoutMs() const {
  long curlMs = -1;
  curl_multi_timeout(multi_, &curlMs);
  long ms = curlMs < 0 ? kMaxPollMs : std::min<long>(curlMs, kMaxPollMs);
  if (https_ && !requestReady_) {
    Clock::time_point deadline =
        tlsStart_ ? *tlsStart_ + tlsHandshakeTimeout_ : hopStart_ + connectTimeout_;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    ms = std::min<long>(ms, std::max<long>(left + 1, 0));
  }
  return static_cast<int>(ms);
}

std::string Transfer::curlFailureText() const {
  if (!ownError_.empty()) return ownError_;
  if (result_ == CURLE_OK) return "unexpected EOF";  // the connection closed inside the head
  if (errorBuffer_[0] != '\0') return errorBuffer_;
  if (result_ == CURLE_OUT_OF_MEMORY && !headComplete_) {
    // libcurl's way of refusing a header line of 100 KiB or more
    return "response header line too long (the limit is 100 KiB a line, 300 KiB in all)";
  }
  return curl_easy_strerror(result_);
}

std::size_t Transfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->takeHeaderLine(std::string_view(data, size * count));
}

std::size_t Transfer::takeHeaderLine(std::string_view line) {
  if (headComplete_) return line.size();  // trailers of a chunked body
  if (line.starts_with("HTTP/")) {
    head_ = {};
    head_.status = statusOf(line);
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    if (head_.status >= 100 && head_.status < 200) {
      head_ = {};  // an interim response; the real one follows
      return line.size();
    }
    headComplete_ = true;
    if (!isRedirectStatus(head_.status)) {
      kind_ = HopOutcome::Final;
    } else if (head_.location && !head_.location->empty()) {
      kind_ = HopOutcome::Redirect;
    } else {
      kind_ = head_.status == 307 || head_.status == 308 ? HopOutcome::Final
                                                         : HopOutcome::MissingLocation;
    }
    if (kind_ == HopOutcome::Final && head_.contentEncoding &&
        text::ascii::equalsIgnoringCase(*head_.contentEncoding, "gzip")) {
      decoder_.emplace();
    }
    return line.size();
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  std::string_view name = line.substr(0, colon);
  std::string value(text::ascii::trim(line.substr(colon + 1)));
  if (text::ascii::equalsIgnoringCase(name, "Location")) {
    if (!head_.location) head_.location = std::move(value);
  } else if (text::ascii::equalsIgnoringCase(name, "Content-Encoding")) {
    if (!head_.contentEncoding) head_.contentEncoding = std::move(value);
  }
  return line.size();
}

std::size_t Transfer::onBody(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->takeBody(std::string_view(data, size * count));
}

std::size_t Transfer::takeBody(std::string_view data) {
  // A redirect's body is never read: stopping here ends that hop at once.
  if (!headComplete_ || kind_ != HopOutcome::Final) return 0;
  // Body that comes with the head, before anyone reads, pauses the transfer:
  // libcurl holds that one piece, still encoded, and reads no further until
  // readBody resumes. So the body is never gathered in memory, and a small gzip
  // start is not decoded before there is a reader.
  if (sink_ == nullptr) {
    paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  try {
    if (decoder_) {
      if (!decoder_->feed(data, [this](std::string_view chunk) { emit(chunk); })) {
        decodeFailed_ = true;
        return 0;
      }
    } else {
      emit(data);
    }
  } catch (...) {
    sinkException_ = std::current_exception();
    return 0;
  }
  return data.size();
}

void Transfer::emit(std::string_view chunk) { (*sink_)(chunk); }

CURLcode Transfer::onSslContext(CURL*, void*, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  if (!transfer->tlsStart_) transfer->tlsStart_ = Clock::now();
  return CURLE_OK;
}

int Transfer::onRequestReady(void* self, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(self);
  transfer->requestReady_ = true;
  transfer->markProtocolVersion();
  return CURL_PREREQFUNC_OK;
}

// The User-Agent names the protocol version, known only once ALPN has chosen
// it; libcurl reads our header list after this point, so the version is
// written into our own copy of the line.
void Transfer::markProtocolVersion() {
  if (userAgentVersion_ == nullptr) return;
  bool http2 = false;
  curl_tlssessioninfo* session = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_TLS_SSL_PTR, &session) == CURLE_OK && session != nullptr &&
      session->backend == CURLSSLBACKEND_OPENSSL && session->internals != nullptr) {
    const unsigned char* protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(static_cast<SSL*>(session->internals), &protocol, &length);
    http2 = length == 2 && std::memcmp(protocol, "h2", 2) == 0;
  }
  std::memcpy(userAgentVersion_, http2 ? "2.0" : "1.1", 3);
}

}  // namespace reporow::http
