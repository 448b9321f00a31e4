// Choosing a proxy for an address from a snapshot of the proxy variables.
#pragma once

#include <string>
#include <string_view>

namespace reporow::http {

// The proxy variables of the environment, each the upper-case name's value when
// it is non-empty and the lower-case name's otherwise.
struct ProxyEnvironment {
  std::string httpProxy;   // HTTP_PROXY, http_proxy
  std::string httpsProxy;  // HTTPS_PROXY, https_proxy
  std::string noProxy;     // NO_PROXY, no_proxy
  bool cgi = false;        // REQUEST_METHOD is set

  // The variables of this process, read once on first use.
  static const ProxyEnvironment& ofProcess();
};

// The address being fetched, as the proxy rules see it.
struct ProxyTarget {
  std::string_view scheme;  // "http" or "https"
  std::string_view host;    // ASCII host name or IP literal, without brackets
  std::string_view port;    // as given; empty for the scheme's default
};

struct ProxyChoice {
  std::string proxy;  // the proxy's address for libcurl, empty for a direct connection
  std::string error;  // set when the fetch must fail instead
};

ProxyChoice chooseProxy(const ProxyTarget& target, const ProxyEnvironment& environment);

// A proxy variable's value in the form handed to libcurl ("scheme://authority"),
// or empty when it is ignored. The value is read by the URL parser, as an
// address is ("http://" put before a value without "://"); it is ignored when
// it does not parse, or when it names no http, https or socks5 proxy with a
// host and a port from 0 to 65535.
std::string normalizeProxyValue(std::string_view value);

// True when the NO_PROXY list, or the loopback rule, sends `target` direct.
bool bypassesProxy(const ProxyTarget& target, std::string_view noProxy);

}  // namespace reporow::http
