// Turning an address into what one hop sends.
#pragma once

#include <optional>
#include <string>

#include "reporow/http/proxy.h"
#include "reporow/url.h"
#include "transfer.h"

namespace reporow::http {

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

std::string base64(std::string_view bytes);

}  // namespace reporow::http
