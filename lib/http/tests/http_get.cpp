// http_get [--resolve HOST:PORT:ADDR]... [--connect-timeout-ms N]
//          [--tls-timeout-ms N] ADDRESS
// Fetches ADDRESS with the client and writes the body to standard output.
// Exit status: 0 done, 2 the fetch failed (its text on standard error),
// 3 the body failed while being read ("read failure: REASON"), 64 bad usage.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reporow/http.h"

namespace {

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) std::exit(4);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

int usage() {
  writeAll(2,
           "usage: http_get [--resolve HOST:PORT:ADDR] [--connect-timeout-ms N] "
           "[--tls-timeout-ms N] ADDRESS\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  reporow::http::ClientOptions options;
  int i = 1;
  for (; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--resolve") {
      options.resolve.emplace_back(argv[i + 1]);
    } else if (flag == "--connect-timeout-ms") {
      options.connectTimeout = std::chrono::milliseconds(std::atol(argv[i + 1]));
    } else if (flag == "--tls-timeout-ms") {
      options.tlsHandshakeTimeout = std::chrono::milliseconds(std::atol(argv[i + 1]));
    } else {
      break;
    }
  }
  if (i + 1 != argc) return usage();

  reporow::http::FetchResult result = reporow::http::get(argv[i], options);
  if (!result.body) {
    writeAll(2, result.error + "\n");
    return 2;
  }
  bool ok = result.body->readAll([](std::string_view chunk) { writeAll(1, chunk); });
  if (!ok) {
    writeAll(2, "read failure: " + result.body->error() + "\n");
    return 3;
  }
  result.body->close();
  return 0;
}
