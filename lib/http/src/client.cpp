// The client: one multi handle and one share handle for any number of fetches,
// the run loop that drives them, and the queues that let observers start,
// cancel and resume fetches from inside libcurl's callbacks (where libcurl
// allows no calls on the multi handle).
#include "reporow/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <exception>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ca_roots.h"
#include "fetch.h"
#include "reporow/http/test_options.h"

namespace reporow::http {

namespace {

// The connection cache keeps this many connections per fetch in flight at the
// busiest moment so far (libcurl's own rule, without shrinking when fewer
// run), and never fewer than the minimum.
constexpr long kCachedConnectionsPerFetch = 4;
constexpr long kMinCachedConnections = 16;

// libcurl with OpenSSL appends the TLS secrets of every connection to the file
// that SSLKEYLOGFILE names, opened when libcurl starts. The client writes no
// file of its own, so the variable is removed before then, and for good, lest
// a later reader of the environment act on it.
void initialiseLibcurlOnce() {
  static const bool initialised = [] {
    unsetenv("SSLKEYLOGFILE");
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }();
  (void)initialised;
}

}  // namespace

class Client::Impl {
 public:
  explicit Impl(const ClientOptions& options);
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl();

  FetchId start(std::string_view address, FetchObserver& observer,
                std::optional<std::chrono::milliseconds> timeLimit);
  void pause(FetchId id);
  void resume(FetchId id);
  std::size_t keptBytes(FetchId id) const;
  void cancel(FetchId id);
  std::size_t running() const { return running_; }
  void run(std::chrono::milliseconds timeout);

 private:
  // Counts the calls into libcurl that may call back; while one runs, the
  // multi handle takes no calls, so changes wait in the queues below.
  class InsideLibcurl {
   public:
    explicit InsideLibcurl(int& depth) : depth_(depth) { ++depth_; }
    ~InsideLibcurl() { --depth_; }
    InsideLibcurl(const InsideLibcurl&) = delete;
    InsideLibcurl& operator=(const InsideLibcurl&) = delete;

   private:
    int& depth_;
  };

  void setUp();
  void refuse(std::string what, std::string_view why);
  Fetch* find(FetchId id) const;
  void attach(Fetch& fetch);
  void detach(Fetch& fetch);
  void erase(FetchId id);
  void hopEnded(Fetch& fetch, CURLcode result);
  void growConnectionCache(std::size_t inFlight);

  void step();
  void applyPending();
  void perform();
  void collectDone();
  void checkLimits();
  void wakeUp(Fetch& fetch);
  void deliverEnds();
  int pollTimeoutMs(Clock::time_point until) const;
  void rethrowOne();

  FetchSettings settings_;
  CurlList resolve_;
  CurlList proxyHeaders_;
  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  long cachedConnections_ = 0;

  std::unordered_map<FetchId, std::unique_ptr<Fetch>> fetches_;
  FetchId nextId_ = 1;
  std::size_t running_ = 0;
  std::size_t attached_ = 0;
  std::size_t endsDelivered_ = 0;  // onEnd calls so far
  int insideLibcurl_ = 0;

  // Work for the next round of the run loop.
  std::vector<FetchId> toAttach_;  // a hop set up, its handle to go into the multi handle
  std::vector<FetchId> toResume_;  // a paused body to be unpaused
  std::vector<FetchId> toDrop_;    // cancelled inside a callback
  std::vector<FetchId> ended_;     // onEnd to be called
  std::deque<std::exception_ptr> exceptions_;
};

Client::Impl::Impl(const ClientOptions& options) {
  initialiseLibcurlOnce();
  settings_.connectTimeout = options.connectTimeout;
  settings_.tlsHandshakeTimeout = options.tlsHandshakeTimeout;
  curl_slist* resolve = nullptr;
  for (const std::string& entry : options.resolve) {
    if (curl_slist* grown = curl_slist_append(resolve, entry.c_str())) resolve = grown;
  }
  resolve_.reset(resolve);
  settings_.resolve = resolve;
  proxyHeaders_.reset(curl_slist_append(nullptr, "Proxy-Connection:"));
  settings_.proxyHeaders = proxyHeaders_.get();
  CaRoots roots = chooseCaRoots();
  settings_.caFile = roots.file;
  settings_.caDirs = roots.dirs;
  setUp();
}

// The shared handles. What libcurl refuses here fails every fetch, with the
// option named.
void Client::Impl::setUp() {
  multi_ = curl_multi_init();
  share_ = curl_share_init();
  if (multi_ == nullptr || share_ == nullptr) {
    settings_.setupFailure = "cannot start libcurl";
    return;
  }
  settings_.share = share_;
  // DNS answers and TLS sessions are shared by every fetch; the connections
  // themselves live in the multi handle's cache.
  if (CURLSHcode code = curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      code != CURLSHE_OK) {
    refuse("CURLSHOPT_SHARE CURL_LOCK_DATA_DNS", curl_share_strerror(code));
  }
  if (CURLSHcode code = curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      code != CURLSHE_OK) {
    refuse("CURLSHOPT_SHARE CURL_LOCK_DATA_SSL_SESSION", curl_share_strerror(code));
  }
  if (CURLMcode code = curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
      code != CURLM_OK) {
    refuse("CURLMOPT_PIPELINING", curl_multi_strerror(code));
  }
  // A transfer beyond the limit waits inside libcurl for one of the host's
  // connections (or a stream on it), before its connection phase starts.
  if (CURLMcode code =
          curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerHost);
      code != CURLM_OK) {
    refuse("CURLMOPT_MAX_HOST_CONNECTIONS", curl_multi_strerror(code));
  }
  growConnectionCache(1);
}

void Client::Impl::refuse(std::string what, std::string_view why) {
  if (settings_.setupFailure.empty()) {
    settings_.setupFailure = "libcurl refused " + std::move(what) + ": " + std::string(why);
  }
}

void Client::Impl::growConnectionCache(std::size_t inFlight) {
  long wanted =
      std::max(kMinCachedConnections, kCachedConnectionsPerFetch * static_cast<long>(inFlight));
  if (multi_ == nullptr || wanted <= cachedConnections_) return;
  if (CURLMcode code = curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, wanted); code != CURLM_OK) {
    refuse("CURLMOPT_MAXCONNECTS", curl_multi_strerror(code));
    return;
  }
  cachedConnections_ = wanted;
}

Client::Impl::~Impl() {
  for (auto& [id, fetch] : fetches_) {
    if (fetch->attached()) curl_multi_remove_handle(multi_, fetch->easy());
  }
  fetches_.clear();  // the easy handles, before the handles they share
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  if (share_ != nullptr) curl_share_cleanup(share_);
}

FetchId Client::Impl::start(std::string_view address, FetchObserver& observer,
                            std::optional<std::chrono::milliseconds> timeLimit) {
  FetchId id = nextId_++;
  auto owned = std::make_unique<Fetch>(id, observer, settings_);
  Fetch& fetch = *owned;
  fetches_.emplace(id, std::move(owned));
  ++running_;
  // Even a fetch that ends at once hears of it from run, never from here.
  (fetch.begin(address, timeLimit) ? toAttach_ : ended_).push_back(id);
  return id;
}

void Client::Impl::pause(FetchId id) {
  Fetch* fetch = find(id);
  if (fetch != nullptr && fetch->live()) fetch->pause(Clock::now());
}

void Client::Impl::resume(FetchId id) {
  Fetch* fetch = find(id);
  if (fetch != nullptr && fetch->live() && fetch->release(Clock::now())) toResume_.push_back(id);
}

std::size_t Client::Impl::keptBytes(FetchId id) const {
  Fetch* fetch = find(id);
  return fetch != nullptr && fetch->attached() ? fetch->keptBytes() : 0;
}

void Client::Impl::cancel(FetchId id) {
  Fetch* fetch = find(id);
  if (fetch == nullptr || !fetch->live()) return;
  fetch->cancel();
  --running_;
  if (insideLibcurl_ > 0) {
    toDrop_.push_back(id);  // its callbacks now stop the transfer
  } else {
    erase(id);
  }
}

Fetch* Client::Impl::find(FetchId id) const {
  auto it = fetches_.find(id);
  return it == fetches_.end() ? nullptr : it->second.get();
}

void Client::Impl::attach(Fetch& fetch) {
  if (CURLMcode code = curl_multi_add_handle(multi_, fetch.easy()); code != CURLM_OK) {
    fetch.failHop(std::string("cannot start the transfer: ") + curl_multi_strerror(code));
    hopEnded(fetch, CURLE_FAILED_INIT);
    return;
  }
  fetch.setAttached(true);
  ++attached_;
}

void Client::Impl::detach(Fetch& fetch) {
  if (!fetch.attached()) return;
  curl_multi_remove_handle(multi_, fetch.easy());
  fetch.setAttached(false);
  --attached_;
}

void Client::Impl::erase(FetchId id) {
  auto it = fetches_.find(id);
  if (it == fetches_.end()) return;
  detach(*it->second);
  fetches_.erase(it);
}

// A hop's transfer is over and its handle out of the multi handle: the fetch
// goes on with its next hop, ends, or is dropped (cancelled, or its observer
// threw).
void Client::Impl::hopEnded(Fetch& fetch, CURLcode result) {
  if (std::exception_ptr thrown = fetch.takeException()) {
    exceptions_.push_back(thrown);
    --running_;
    erase(fetch.id());
    return;
  }
  if (!fetch.live()) {
    erase(fetch.id());
    return;
  }
  (fetch.hopEnded(result) ? toAttach_ : ended_).push_back(fetch.id());
}

void Client::Impl::run(std::chrono::milliseconds timeout) {
  rethrowOne();
  Clock::time_point until = Clock::now() + timeout;
  const std::size_t delivered = endsDelivered_;
  step();
  rethrowOne();
  // Ends just delivered return at once: the caller may have fetches to start
  // in their place, which a wait for the network would hold up.
  if (running_ == 0 || endsDelivered_ != delivered) return;
  if (multi_ != nullptr) {
    InsideLibcurl inside(insideLibcurl_);
    curl_multi_poll(multi_, nullptr, 0, pollTimeoutMs(until), nullptr);
  }
  step();
  rethrowOne();
}

// Rounds of work until nothing is left that needs no waiting: handles to add
// or unpause, hops that ended, ends to deliver (whose observers may start
// more).
void Client::Impl::step() {
  for (;;) {
    applyPending();
    perform();
    collectDone();
    checkLimits();
    deliverEnds();
    if (!exceptions_.empty()) return;
    if (toAttach_.empty() && toResume_.empty() && toDrop_.empty() && ended_.empty()) return;
  }
}

void Client::Impl::applyPending() {
  for (FetchId id : std::exchange(toDrop_, {})) erase(id);
  for (FetchId id : std::exchange(toResume_, {})) {
    Fetch* fetch = find(id);
    if (fetch == nullptr || !fetch->attached()) continue;
    CURLcode code;
    {
      // Unpausing hands the piece libcurl kept to the body callback at once.
      InsideLibcurl inside(insideLibcurl_);
      code = curl_easy_pause(fetch->easy(), CURLPAUSE_CONT);
    }
    if (code != CURLE_OK) {
      detach(*fetch);
      hopEnded(*fetch, code);
    }
  }
  std::vector<FetchId> attaching = std::exchange(toAttach_, {});
  growConnectionCache(attached_ + attaching.size());
  for (FetchId id : attaching) {
    if (Fetch* fetch = find(id)) attach(*fetch);
  }
}

void Client::Impl::perform() {
  if (multi_ == nullptr || attached_ == 0) return;
  CURLMcode code;
  {
    InsideLibcurl inside(insideLibcurl_);
    int stillRunning = 0;
    code = curl_multi_perform(multi_, &stillRunning);
  }
  if (code == CURLM_OK) return;
  // The multi handle itself failed: no transfer can go on.
  std::vector<Fetch*> attached;
  for (auto& [id, fetch] : fetches_) {
    if (fetch->attached()) attached.push_back(fetch.get());
  }
  for (Fetch* fetch : attached) {
    detach(*fetch);
    fetch->failHop(curl_multi_strerror(code));
    hopEnded(*fetch, CURLE_FAILED_INIT);
  }
}

void Client::Impl::collectDone() {
  if (multi_ == nullptr) return;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    CURLcode result = message->data.result;  // the message is gone once the handle is removed
    char* owner = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
    auto* fetch = reinterpret_cast<Fetch*>(owner);
    detach(*fetch);
    hopEnded(*fetch, result);
  }
}

void Client::Impl::checkLimits() {
  Clock::time_point now = Clock::now();
  std::vector<Fetch*> due;
  std::vector<Fetch*> idle;
  for (auto& [id, fetch] : fetches_) {
    if (!fetch->live()) continue;
    if (fetch->limitPassed(now)) {
      due.push_back(fetch.get());
    } else if (fetch->wakeUpNow(now)) {
      idle.push_back(fetch.get());
    }
  }
  for (Fetch* fetch : due) {
    detach(*fetch);
    hopEnded(*fetch, CURLE_OPERATION_TIMEDOUT);
  }
  for (Fetch* fetch : idle) wakeUp(*fetch);
}

// Pausing and unpausing a transfer makes libcurl run it again and look for
// what it may hold for it already; the next round of perform does that. A
// transfer that cannot be paused or unpaused cannot be trusted to go on.
void Client::Impl::wakeUp(Fetch& fetch) {
  CURLcode code;
  const char* failed = nullptr;
  {
    InsideLibcurl inside(insideLibcurl_);
    code = curl_easy_pause(fetch.easy(), CURLPAUSE_RECV);
    if (code != CURLE_OK) {
      failed = "pause";
    } else if (code = curl_easy_pause(fetch.easy(), CURLPAUSE_CONT); code != CURLE_OK) {
      failed = "unpause";
    }
  }
  if (failed == nullptr) return;
  fetch.failHop(std::string("cannot ") + failed +
                " the HTTP/2 stream to wake it up: " + curl_easy_strerror(code));
  detach(fetch);
  hopEnded(fetch, code);
}

void Client::Impl::deliverEnds() {
  for (FetchId id : std::exchange(ended_, {})) {
    auto it = fetches_.find(id);
    if (it == fetches_.end()) continue;  // cancelled meanwhile
    std::unique_ptr<Fetch> fetch = std::move(it->second);
    fetches_.erase(it);
    detach(*fetch);
    FetchObserver* observer = fetch->observer();
    FetchEnd end = fetch->end();
    fetch.reset();
    if (observer == nullptr) continue;
    --running_;
    ++endsDelivered_;
    try {
      observer->onEnd(end);
    } catch (...) {
      exceptions_.push_back(std::current_exception());
    }
  }
}

int Client::Impl::pollTimeoutMs(Clock::time_point until) const {
  Clock::time_point now = Clock::now();
  Clock::time_point wake = until;
  long curlMs = -1;
  curl_multi_timeout(multi_, &curlMs);
  if (curlMs >= 0) wake = std::min(wake, now + std::chrono::milliseconds(curlMs));
  for (const auto& [id, fetch] : fetches_) {
    if (std::optional<Clock::time_point> limit = fetch->deadline()) wake = std::min(wake, *limit);
    if (std::optional<Clock::time_point> due = fetch->wakeUpDue()) wake = std::min(wake, *due);
  }
  if (wake <= now) return 0;
  // Rounded up, so that a limit has passed when the wait ends.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
  return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

void Client::Impl::rethrowOne() {
  if (exceptions_.empty()) return;
  std::exception_ptr thrown = exceptions_.front();
  exceptions_.pop_front();
  std::rethrow_exception(thrown);
}

Client::Client() : Client(ClientOptions{}) {}
Client::Client(const ClientOptions& options) : impl_(std::make_unique<Impl>(options)) {}
Client::~Client() = default;

FetchId Client::start(std::string_view address, FetchObserver& observer,
                      std::optional<std::chrono::milliseconds> timeLimit) {
  return impl_->start(address, observer, timeLimit);
}
void Client::pause(FetchId id) { impl_->pause(id); }
void Client::resume(FetchId id) { impl_->resume(id); }
std::size_t Client::keptBytes(FetchId id) const { return impl_->keptBytes(id); }
void Client::cancel(FetchId id) { impl_->cancel(id); }
std::size_t Client::running() const { return impl_->running(); }
void Client::run(std::chrono::milliseconds timeout) { impl_->run(timeout); }

}  // namespace reporow::http
