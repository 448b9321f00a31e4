// The proxy rules, over environment snapshots: no traffic involved.
#include "reporow/http/proxy.h"

#include <gtest/gtest.h>

#include <string>

namespace reporow::http {
namespace {

ProxyEnvironment withProxies(std::string http, std::string https, std::string noProxy = "",
                             bool cgi = false) {
  return {std::move(http), std::move(https), std::move(noProxy), cgi};
}

TEST(ChooseProxy, TakesTheVariableOfTheScheme) {
  ProxyEnvironment env = withProxies("http://hp:1", "http://sp:2");
  EXPECT_EQ(chooseProxy({"http", "origin.test", ""}, env).proxy, "http://hp:1");
  EXPECT_EQ(chooseProxy({"https", "origin.test", ""}, env).proxy, "http://sp:2");
}

TEST(ChooseProxy, HttpsFallsBackToTheHttpValueButHttpNeverUsesTheHttpsOne) {
  EXPECT_EQ(chooseProxy({"https", "origin.test", ""}, withProxies("http://hp:1", "")).proxy,
            "http://hp:1");
  EXPECT_EQ(chooseProxy({"http", "origin.test", ""}, withProxies("", "http://sp:2")).proxy, "");
}

TEST(ChooseProxy, CgiRefusesAnyValueFromTheHttpSlotThatParses) {
  ProxyEnvironment http = withProxies("http://hp:1", "", "", true);
  EXPECT_FALSE(chooseProxy({"http", "origin.test", ""}, http).error.empty());
  EXPECT_FALSE(chooseProxy({"https", "origin.test", ""}, http).error.empty());  // fallback too
  // even where the address would not use it
  EXPECT_FALSE(chooseProxy({"http", "localhost", ""}, http).error.empty());
  ProxyChoice https = chooseProxy({"https", "origin.test", ""},
                                  withProxies("http://hp:1", "http://sp:2", "", true));
  EXPECT_EQ(https.error, "");
  EXPECT_EQ(https.proxy, "http://sp:2");
  EXPECT_EQ(chooseProxy({"http", "origin.test", ""}, withProxies("", "", "", true)).error, "");
  // a value that does not parse, or names no proxy, is ignored, as it is outside CGI
  for (const char* unparsable :
       {"http://%zz", "http://[::1", "http://h p:1", "ftp://hp:1", "http://hp:port"}) {
    ProxyChoice choice =
        chooseProxy({"http", "origin.test", ""}, withProxies(unparsable, "", "", true));
    EXPECT_EQ(choice.error, "") << unparsable;
    EXPECT_EQ(choice.proxy, "") << unparsable;
  }
}

TEST(NormalizeProxyValue, ReadsTheValueAsAnAddressAndIgnoresWhatDoesNotParse) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"http://proxy.test:3128", "http://proxy.test:3128"},
      {"proxy.test:3128", "http://proxy.test:3128"},  // read as "http://" and the value
      {"127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"[::1]:3128", "http://[::1]:3128"},
      {"proxy.test", "http://proxy.test"},
      {"HTTPS://proxy.test", "https://proxy.test"},
      {"socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080"},
      {"http://user:pw@proxy.test:8080/ignored/path?q#f", "http://user:pw@proxy.test:8080"},
      // the parts as decoded, escaped again where libcurl would read them
      {"http://us%65r:p%40ss@proxy.test:1", "http://user:p%40ss@proxy.test:1"},
      {"http://b%C3%BCcher.test:1", "http://xn--bcher-kva.test:1"},
      {"http://[::1]:3128", "http://[::1]:3128"},
      {"http://proxy.test:", "http://proxy.test"},  // the scheme's port
      {"http://bücher.test:1", "http://xn--bcher-kva.test:1"},
      // what does not parse as an address
      {"http://%zz", ""},
      {"http://proxy.test/%zz", ""},
      {"http://[::1", ""},
      {"http://[::1]x", ""},
      {"http://pro xy.test", ""},
      {"  http://proxy.test:1  ", ""},
      {"http://proxy.test:1\n", ""},
      {":3128", ""},
      // what parses but names no proxy
      {"ftp://proxy.test", ""},
      {"http://", ""},
      {"http:proxy.test", ""},
      {"http://proxy.test:port", ""},
      {"http://proxy.test:99999", ""},
      {"http://[zz]:1", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeProxyValue(c.value), c.expected) << c.value;
}

TEST(ChooseProxy, UnparsableValueMeansADirectConnection) {
  ProxyChoice choice = chooseProxy({"http", "origin.test", ""}, withProxies("ftp://x", ""));
  EXPECT_EQ(choice.proxy, "");
  EXPECT_EQ(choice.error, "");
}

TEST(BypassesProxy, LocalhostAndLoopbackAlwaysGoDirect) {
  for (const char* host :
       {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(bypassesProxy({"http", host, ""}, "")) << host;
  }
  for (const char* host : {"128.0.0.1", "::2", "localhost.test", "10.0.0.1"}) {
    EXPECT_FALSE(bypassesProxy({"http", host, ""}, "")) << host;
  }
}

TEST(BypassesProxy, NoProxyEntries) {
  struct Case {
    const char* noProxy;
    const char* host;
    const char* port;
    bool direct;
  } cases[] = {
      {"*", "anything.test", "", true},
      {"a.test, *", "anything.test", "", true},
      {"origin.test", "origin.test", "", true},
      {"origin.test", "www.origin.test", "", true},
      {"origin.test", "notorigin.test", "", false},
      {".origin.test", "origin.test", "", false},
      {".origin.test", "www.origin.test", "", true},
      {"*.origin.test", "origin.test", "", false},
      {"*.origin.test", "a.b.origin.test", "", true},
      {"ORIGIN.TEST", "Origin.Test", "", true},
      {" other.test ,  origin.test ", "origin.test", "", true},
      {"origin.test:8080", "origin.test", "8080", true},
      {"origin.test:8080", "origin.test", "8081", false},
      {"origin.test:80", "origin.test", "", true},    // the scheme's default port
      {"origin.test:443", "origin.test", "", false},  // ... of http
      {"10.1.2.3", "10.1.2.3", "", true},
      {"10.1.2.3", "10.1.2.4", "", false},
      {"10.1.2.3:81", "10.1.2.3", "81", true},
      {"10.1.2.3:81", "10.1.2.3", "82", false},
      {"10.0.0.0/8", "10.200.3.4", "", true},
      {"10.0.0.0/8", "11.0.0.1", "", false},
      {"192.168.4.0/22", "192.168.7.255", "", true},
      {"192.168.4.0/22", "192.168.8.0", "", false},
      {"10.0.0.0/8", "anything.test", "", false},
      {"2001:db8::/32", "2001:db8:1::5", "", true},
      {"2001:db8::/32", "2001:db9::5", "", false},
      {"2001:db8::1", "2001:db8::1", "", true},
      {"[2001:db8::1]:8443", "2001:db8::1", "8443", true},
      {"[2001:db8::1]:8443", "2001:db8::1", "8444", false},
      {"", "origin.test", "", false},
      {",,", "origin.test", "", false},
      {"*.", "origin.test", "", false},
      {":80", "origin.test", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bypassesProxy({"http", c.host, c.port}, c.noProxy), c.direct)
        << "NO_PROXY=" << c.noProxy << " host=" << c.host << " port=" << c.port;
  }
}

TEST(ChooseProxy, NoProxyAppliesToBothSchemes) {
  ProxyEnvironment env = withProxies("http://hp:1", "http://sp:2", "origin.test");
  EXPECT_EQ(chooseProxy({"http", "origin.test", ""}, env).proxy, "");
  EXPECT_EQ(chooseProxy({"https", "origin.test", ""}, env).proxy, "");
  EXPECT_EQ(chooseProxy({"https", "other.test", ""}, env).proxy, "http://sp:2");
  ProxyEnvironment httpsPort = withProxies("", "http://sp:2", "origin.test:443");
  EXPECT_EQ(chooseProxy({"https", "origin.test", ""}, httpsPort).proxy, "");
}

}  // namespace
}  // namespace reporow::http
