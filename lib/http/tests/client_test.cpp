// The client's own rules: when observers are called, starting fetches from
// inside them, exceptions thrown by them, and libcurl refusing an option.
// Addresses the client refuses need no network; where a response is needed, a
// small loopback server answers every request with one fixed response.
#include "reporow/http/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "curl_options.h"
#include "reporow/http.h"

namespace reporow::http {
namespace {

using namespace std::chrono_literals;

// A socket listening on 127.0.0.1 at a port the system chose, which goes to
// `port`.
int listenOnLoopback(int backlog, int& port) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return listener;
}

// Accepts one connection at a time, answers each request on it with
// `response` and closes it, until destroyed.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string response)
      : response_(std::move(response)), listener_(listenOnLoopback(16, port_)) {
    thread_ = std::thread([this] { serve(); });
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void serve() {
    for (;;) {
      int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      std::string_view rest = response_;
      while (!rest.empty()) {
        ssize_t n = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(connection);
    }
  }

  std::string response_;
  int port_ = 0;  // before listener_, which sets it
  int listener_ = -1;
  std::thread thread_;
};

const std::string kPage =
    "HTTP/1.1 200 OK\r\nContent-Length: 21\r\nConnection: close\r\n\r\n<title>a page</title>";

// Records the events of one fetch; each hook may act or throw.
struct Recorder : FetchObserver {
  std::vector<std::string> events;
  std::string body;
  FetchEnd end;
  std::function<void()> atHead;
  std::function<void()> atBody;
  std::function<void()> atEnd;

  BodyChoice onHead(const FinalHead& head) override {
    events.push_back("head " + std::to_string(head.status));
    if (atHead) atHead();
    return BodyChoice::Read;
  }
  void onBody(std::string_view chunk) override {
    if (events.back() != "body") events.push_back("body");
    body += chunk;
    if (atBody) atBody();
  }
  void onEnd(const FetchEnd& fetchEnd) override {
    events.push_back("end");
    end = fetchEnd;
    if (atEnd) atEnd();
  }
};

// Runs the client until no fetch is left, counting what run threw.
int runToEnd(Client& client) {
  int thrown = 0;
  for (int rounds = 0; client.running() > 0 && rounds < 1000; ++rounds) {
    try {
      client.run(100ms);
    } catch (const std::runtime_error&) {
      ++thrown;
    }
  }
  return thrown;
}

TEST(Client, EndsAreDeliveredFromRunNeverFromStart) {
  Client client;
  Recorder refused;
  Recorder unparsable;
  client.start("ftp://files.test/x", refused);
  client.start("http://[::1/x", unparsable);
  EXPECT_TRUE(refused.events.empty());
  EXPECT_EQ(client.running(), 2u);
  client.run(0ms);
  EXPECT_EQ(client.running(), 0u);
  EXPECT_EQ(refused.events, std::vector<std::string>{"end"});
  EXPECT_EQ(refused.end.outcome, FetchOutcome::FetchFailed);
  EXPECT_EQ(refused.end.text, "Get ftp://files.test/x: unsupported protocol scheme \"ftp\"");
  EXPECT_EQ(unparsable.end.outcome, FetchOutcome::FetchFailed);
  EXPECT_EQ(unparsable.end.text, "parse http://[::1/x: missing ']' in host");
}

TEST(Client, AnObserverMayStartTheNextFetchFromItsEnd) {
  LoopbackServer server(kPage);
  Client client;
  std::vector<Recorder> fetches(5);
  std::vector<FetchId> ids;
  for (std::size_t i = 0; i + 1 < fetches.size(); ++i) {
    fetches[i].atEnd = [&, i] { ids.push_back(client.start(server.url(), fetches[i + 1])); };
  }
  ids.push_back(client.start(server.url(), fetches[0]));
  EXPECT_EQ(runToEnd(client), 0);
  for (const Recorder& fetch : fetches) {
    EXPECT_EQ(fetch.events, (std::vector<std::string>{"head 200", "body", "end"}));
    EXPECT_EQ(fetch.body, "<title>a page</title>");
  }
  EXPECT_EQ(ids, (std::vector<FetchId>{1, 2, 3, 4, 5}));
}

TEST(Client, AnObserverThatThrowsEndsOnlyItsOwnFetch) {
  LoopbackServer server(kPage);
  struct Case {
    const char* where;
    std::function<void()> Recorder::*hook;
    std::vector<std::string> events;  // what the throwing observer saw
  };
  const Case cases[] = {
      {"head", &Recorder::atHead, {"head 200"}},
      {"body", &Recorder::atBody, {"head 200", "body"}},
      {"end", &Recorder::atEnd, {"head 200", "body", "end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Client client;
    Recorder thrower;
    Recorder other;
    thrower.*c.hook = [] { throw std::runtime_error("observer failure"); };
    client.start(server.url(), thrower);
    client.start(server.url(), other);
    EXPECT_EQ(runToEnd(client), 1);
    EXPECT_EQ(thrower.events, c.events);
    EXPECT_EQ(other.events, (std::vector<std::string>{"head 200", "body", "end"}));
    EXPECT_EQ(other.end.outcome, FetchOutcome::Complete);
  }
}

TEST(Client, ExceptionsOfOneRoundLeaveRunOneAtATime) {
  Client client;
  std::vector<Recorder> fetches(3);
  for (Recorder& fetch : fetches) {
    fetch.atEnd = [] { throw std::runtime_error("observer failure"); };
    client.start("ftp://files.test/x", fetch);
  }
  EXPECT_THROW(client.run(0ms), std::runtime_error);
  EXPECT_EQ(client.running(), 0u);  // every end was delivered in that round
  EXPECT_THROW(client.run(0ms), std::runtime_error);
  EXPECT_THROW(client.run(0ms), std::runtime_error);
  EXPECT_NO_THROW(client.run(0ms));
}

// A listener that never accepts: the kernel completes the connection, the
// request goes out, and no answer ever comes.
class SilentListener {
 public:
  SilentListener() : listener_(listenOnLoopback(4, port_)) {}
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  ~SilentListener() { ::close(listener_); }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int port_ = 0;  // before listener_, which sets it
  int listener_ = -1;
};

TEST(Client, RunReturnsWithoutWaitingOnceAFetchHasEnded) {
  SilentListener listener;
  Client client;
  Recorder silent;
  Recorder refused;
  client.start(listener.url(), silent);
  for (int i = 0; i < 10; ++i) client.run(100ms);  // connected, the request sent
  client.start("ftp://files.test/x", refused);
  auto started = std::chrono::steady_clock::now();
  client.run(30s);
  // The refused fetch's end is told at once, not after the silent one's wait.
  EXPECT_EQ(refused.events, std::vector<std::string>{"end"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(silent.events.empty());
  EXPECT_EQ(client.running(), 1u);
}

// Paused before its head, a fetch still hears of its head, then of nothing,
// well past its time limit, until it is resumed; the wait for a head that
// never comes stays bounded by the time limit.
TEST(Client, AFetchPausedBeforeItsHeadGetsItsHeadThenWaitsForResume) {
  LoopbackServer server(kPage);
  SilentListener listener;
  Client client;
  Recorder paused;
  Recorder unanswered;
  FetchId id = client.start(server.url(), paused, 300ms);
  client.pause(id);
  client.pause(client.start(listener.url(), unanswered, 300ms));
  for (auto until = std::chrono::steady_clock::now() + 800ms;
       std::chrono::steady_clock::now() < until;) {
    client.run(50ms);
  }
  EXPECT_EQ(paused.events, std::vector<std::string>{"head 200"});
  EXPECT_EQ(unanswered.events, std::vector<std::string>{"end"});
  EXPECT_EQ(unanswered.end.outcome, FetchOutcome::TimedOut);
  client.resume(id);
  EXPECT_EQ(runToEnd(client), 0);
  EXPECT_EQ(paused.events, (std::vector<std::string>{"head 200", "body", "end"}));
  EXPECT_EQ(paused.body, "<title>a page</title>");
  EXPECT_EQ(paused.end.outcome, FetchOutcome::Complete);
}

TEST(Client, CancellingAFetchThatEndedInStartSilencesIt) {
  Client client;
  Recorder cancelled;
  Recorder kept;
  FetchId id = client.start("ftp://files.test/x", cancelled);
  client.start("ftp://files.test/y", kept);
  client.cancel(id);
  client.cancel(id);    // a second time: ignored
  client.cancel(9999);  // unknown: ignored
  EXPECT_EQ(client.running(), 1u);
  client.run(0ms);
  EXPECT_TRUE(cancelled.events.empty());
  EXPECT_EQ(kept.events, std::vector<std::string>{"end"});
}

TEST(OptionSetter, KeepsTheFirstRefusalWithTheOptionsName) {
  CURL* easy = curl_easy_init();
  ASSERT_NE(easy, nullptr);
  OptionSetter options(easy);
  options.set(CURLOPT_NOSIGNAL, 1L);
  EXPECT_EQ(options.refusal(), "");
  options.set(CURLOPT_TCP_KEEPIDLE, -5L);  // libcurl takes no negative idle time
  options.set(CURLOPT_HTTP_VERSION, 99L);
  EXPECT_EQ(options.refusal(),
            "libcurl refused CURLOPT_TCP_KEEPIDLE: A libcurl function was given a bad argument");
  curl_easy_cleanup(easy);
}

TEST(SingleFetch, AnExceptionFromTheReaderLeavesReadAll) {
  LoopbackServer server(kPage);
  FetchResult result = get(server.url());
  ASSERT_NE(result.body, nullptr) << result.error;
  EXPECT_THROW(result.body->readAll([](std::string_view) { throw std::runtime_error("full"); }),
               std::runtime_error);
  result.body->close();
}

}  // namespace
}  // namespace reporow::http
