// The blocking GET: a client with one fetch, run until the final head has
// arrived, then (with the body held until then) until the body has ended.
#include <chrono>
#include <utility>

#include "reporow/http.h"
#include "reporow/http/client.h"
#include "reporow/http/test_options.h"

namespace reporow::http {

namespace {
// How long one round of the client may wait; the loops below go on until
// their fetch has moved, so this only bounds a single wait.
constexpr std::chrono::milliseconds kRound{1000};
}  // namespace

class SingleFetch final : public FetchObserver {
 public:
  explicit SingleFetch(const ClientOptions& options) : client_(options) {}

  // Runs until the final head has arrived (true) or the fetch has failed.
  bool open(std::string_view address) {
    id_ = client_.start(address, *this);
    while (!headArrived_ && !ended_ && client_.running() > 0) client_.run(kRound);
    return headArrived_;
  }

  // Runs the body to its end, handing each piece to `sink`.
  bool readAll(const std::function<void(std::string_view)>& sink, std::string& error) {
    sink_ = &sink;
    client_.resume(id_);
    while (!ended_ && client_.running() > 0) client_.run(kRound);
    sink_ = nullptr;
    if (!ended_) {
      error = "read on a closed body";
      return false;
    }
    error = end_.outcome == FetchOutcome::Complete ? "" : end_.text;
    return error.empty();
  }

  const FetchEnd& end() const { return end_; }

  BodyChoice onHead(const FinalHead&) override {
    headArrived_ = true;
    return BodyChoice::Hold;  // until there is a reader
  }
  void onBody(std::string_view chunk) override { (*sink_)(chunk); }
  void onEnd(const FetchEnd& end) override {
    ended_ = true;
    end_ = end;
  }

 private:
  Client client_;
  FetchId id_ = 0;
  bool headArrived_ = false;
  bool ended_ = false;
  FetchEnd end_;
  const std::function<void(std::string_view)>* sink_ = nullptr;
};

ResponseBody::ResponseBody(std::unique_ptr<SingleFetch> fetch) : fetch_(std::move(fetch)) {}

ResponseBody::~ResponseBody() { close(); }

bool ResponseBody::readAll(const std::function<void(std::string_view)>& sink) {
  if (!fetch_) {
    error_ = "read on a closed body";
    return false;
  }
  return fetch_->readAll(sink, error_);
}

void ResponseBody::close() { fetch_.reset(); }

FetchResult get(std::string_view address) { return get(address, ClientOptions{}); }

FetchResult get(std::string_view address, const ClientOptions& options) {
  auto fetch = std::make_unique<SingleFetch>(options);
  if (!fetch->open(address)) return {nullptr, fetch->end().text};
  return {std::make_unique<ResponseBody>(std::move(fetch)), ""};
}

}  // namespace reporow::http
