// Turning an address into what one hop sends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reporow/http/proxy.h"
#include "reporow/url.h"

namespace reporow::http {

// What one hop sends, assembled by the fetch's redirect loop.
struct HopRequest {
  std::string connectUrl;     // scheme://host[:port]/: where to connect, never sent
  std::string requestTarget;  // sent exactly as it is
  std::vector<std::string> headers;
  std::size_t userAgentIndex = 0;  // which of `headers` is the User-Agent line
  std::string proxy;               // empty for a direct connection
  bool https = false;
  std::string host;    // the ASCII host name connected to, without IPv6 brackets
  int port = 0;        // the port connected to: as typed, or the scheme's default
  std::string origin;  // the key of originKey
};

// The User-Agent line. It names the protocol version, which is known only once
// the connection is made, so it is written with "1.1" and setUserAgentVersion
// rewrites the version in place when HTTP/2 was negotiated.
inline constexpr std::string_view kUserAgentLine = "User-Agent: reporow/1.1";

// Writes `version` ("1.1" or "2.0") into a copy of kUserAgentLine.
void setUserAgentVersion(char* line, std::string_view version);

// Why the client refuses `address` before any traffic (scheme, host, port), or
// empty when it may be fetched.
std::string refusalOf(const url::Url& address);

// The hop for `address`: the connection, the request target and the headers in
// the order they are sent. Empty on success, otherwise the reason it fails.
std::string buildHop(const url::Url& address, const std::optional<std::string>& referer,
                     const ProxyEnvironment& proxies, HopRequest& hop);

// The Referer for a hop from `from` to `to`: the previous address without user
// information and fragment, or none when leaving https for http.
std::optional<std::string> refererFor(const url::Url& from, const url::Url& to);

// The ASCII-compatible form of a host name (UTS #46, non-transitional) for a
// non-ASCII one; an ASCII one unchanged. Empty on failure, with `error` set.
std::string asciiHostName(const std::string& host, std::string& error);

// The port of an address that refusalOf accepts, as a number: as typed, or the
// scheme's default. A value past the largest port stays past it.
int portNumber(std::string_view digits, bool https);

// originKey's text from its parts: the scheme, the ASCII host name (without
// IPv6 brackets, in any case) and the port.
std::string originKeyOf(std::string_view scheme, std::string_view asciiHost, int port);

std::string base64(std::string_view bytes);

}  // namespace reporow::http
