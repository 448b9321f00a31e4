// The forms the fetch takes from a parsed address: host and port apart, the
// request target, and the address as written back in messages.
#include <gtest/gtest.h>

#include <string>

#include "reporow/url.h"

namespace reporow::url {
namespace {

Url parsed(const std::string& address) {
  ParseResult result = parse(address);
  EXPECT_TRUE(result.ok) << result.error;
  return result.url;
}

struct HostPortCase {
  const char* address;
  const char* hostname;
  const char* port;
};

TEST(UrlForms, SplitsHostAndPort) {
  const HostPortCase cases[] = {
      {"http://h:8080/", "h", "8080"},
      {"http://h/", "h", ""},
      {"http://h:/", "h", ""},
      {"http://h:port:9/", "h", "port:9"},
      {"http://[::1]:80/", "::1", "80"},
      {"http://[::1]/", "::1", ""},
      {"http://[fe80::1%25en0]:1/", "fe80::1%en0", "1"},
      {"https://u:p@b%C3%BCcher.de:443/",
       "b\xC3\xBC"
       "cher.de",
       "443"},
      {"host/owner/repo", "", ""},
  };
  for (const HostPortCase& c : cases) {
    Url url = parsed(c.address);
    EXPECT_EQ(url.hostname(), c.hostname) << c.address;
    EXPECT_EQ(url.port(), c.port) << c.address;
  }
}

struct TargetCase {
  const char* address;
  const char* escapedPath;
  const char* requestTarget;
};

TEST(UrlForms, EscapesThePathForTheRequestTarget) {
  const TargetCase cases[] = {
      // As typed when that encodes the decoded path...
      {"https://h/owner%2Frepo", "/owner%2Frepo", "/owner%2Frepo"},
      {"https://h/%c3%bc%41", "/%c3%bc%41", "/%c3%bc%41"},
      {"https://h/a!'()*[x]:@;=", "/a!'()*[x]:@;=", "/a!'()*[x]:@;="},
      // ...re-escaped otherwise, which gives up the typed escapes.
      {"https://h/a b", "/a%20b", "/a%20b"},
      {"https://h/\xC3\xBC{\"}", "/%C3%BC%7B%22%7D", "/%C3%BC%7B%22%7D"},
      {"https://h/a%2Fb c", "/a/b%20c", "/a/b%20c"},
      // "/" for an empty path; the query raw; never the fragment.
      {"https://h", "", "/"},
      {"https://h?x=1 2#f", "", "/?x=1 2"},
      {"https://h/p?#f", "/p", "/p?"},
      {"https://h/a b?q=%zz#f g", "/a%20b", "/a%20b?q=%zz"},
      {"*", "*", "*"},
  };
  for (const TargetCase& c : cases) {
    Url url = parsed(c.address);
    EXPECT_EQ(url.escapedPath(), c.escapedPath) << c.address;
    EXPECT_EQ(url.requestTarget(), c.requestTarget) << c.address;
  }
}

TEST(UrlForms, RequestTargetOfAnOpaqueAddress) {
  Url url = parsed("http:opaque/%zz?q");
  EXPECT_EQ(url.requestTarget(), "opaque/%zz?q");
  url.opaque = "//h/x";
  EXPECT_EQ(url.requestTarget(), "http://h/x?q");
}

struct WrittenCase {
  const char* address;
  const char* full;
  const char* writtenBack;
  const char* withoutUserinfo;
};

TEST(UrlForms, WritesTheAddressBack) {
  const WrittenCase cases[] = {
      {"HTTPS://u:secret@Host/o/r?q#f", "https://u:secret@Host/o/r?q#f",
       "https://u:***@Host/o/r?q#f", "https://Host/o/r?q#f"},
      {"https://u@h/", "https://u@h/", "https://u@h/", "https://h/"},
      {"https://:@h/", "https://:@h/", "https://:***@h/", "https://h/"},
      // The user name is escaped in the full form, shown decoded beside "***".
      {"https://u%40x:a%2Fb@h/", "https://u%40x:a%2Fb@h/", "https://u@x:***@h/", "https://h/"},
      {"host/owner/repo", "host/owner/repo", "host/owner/repo", "host/owner/repo"},
      {"https://b%C3%BCcher.de/x", "https://b%C3%BCcher.de/x", "https://b%C3%BCcher.de/x",
       "https://b%C3%BCcher.de/x"},
      {"http://[fe80::1%25en0]:8080/", "http://[fe80::1%25en0]:8080/",
       "http://[fe80::1%25en0]:8080/", "http://[fe80::1%25en0]:8080/"},
      {"https://h/a b#x y!/?", "https://h/a%20b#x%20y!/?", "https://h/a%20b#x%20y!/?",
       "https://h/a%20b#x%20y!/?"},
      {"https://h/p?", "https://h/p?", "https://h/p?", "https://h/p?"},
      {"mailto:x@y?s#f", "mailto:x@y?s#f", "mailto:x@y?s#f", "mailto:x@y?s#f"},
      {"http:", "http:", "http:", "http:"},
      {"http:/o", "http:///o", "http:///o", "http:///o"},
      {"", "", "", ""},
      // Re-escaped paths that would otherwise read back as a scheme or a host.
      {"a%3Ab%3Ac/d:e f", "a%3Ab%3Ac/d:e%20f", "a%3Ab%3Ac/d:e%20f", "a%3Ab%3Ac/d:e%20f"},
      {"a%3Ab c", "a%3Ab%20c", "a%3Ab%20c", "a%3Ab%20c"},
      {"/%2Fx y", "/%2Fx%20y", "/%2Fx%20y", "/%2Fx%20y"},
      {"///x y", "///x%20y", "///x%20y", "///x%20y"},
  };
  for (const WrittenCase& c : cases) {
    Url url = parsed(c.address);
    EXPECT_EQ(url.toString(), c.full) << c.address;
    EXPECT_EQ(url.writtenBack(), c.writtenBack) << c.address;
    EXPECT_EQ(url.withoutUserinfo(), c.withoutUserinfo) << c.address;
  }
}

}  // namespace
}  // namespace reporow::url
