// The origin key: one text for every way of writing the same host.
#include <gtest/gtest.h>

#include <string_view>

#include "reporow/http/client.h"

namespace reporow::http {
namespace {

TEST(OriginKey, OneKeyForEveryWayOfWritingAHost) {
  const struct {
    std::string_view address;
    std::string_view key;
  } cases[] = {
      {"http://localhost/a", "http://localhost:80"},
      {"http://LocalHost:080/b?q#f", "http://localhost:80"},
      {"http://u:pw@localhost:80", "http://localhost:80"},
      {"https://GitHub.com/o/r", "https://github.com:443"},
      {"https://github.com:8443/o/r", "https://github.com:8443"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"http://[::1]/", "http://[::1]:80"},
      {"http://B\u00dccher.test/", "http://xn--bcher-kva.test:80"},
      {"http://xn--bcher-kva.test/", "http://xn--bcher-kva.test:80"},
      // Addresses the client refuses have no origin.
      {"ftp://files.test/x", ""},
      {"github.com/o/r", ""},
      {"http:///o/r", ""},
      {"http://h.test:80a/", ""},
      {"http://[::1/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(originKey(c.address), c.key) << c.address;
}

}  // namespace
}  // namespace reporow::http
