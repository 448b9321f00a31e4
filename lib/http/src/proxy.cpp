// The proxy rules: which variable applies, NO_PROXY, loopback, the CGI refusal.
#include "reporow/http/proxy.h"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <optional>

#include "hop_request.h"
#include "reporow/text.h"
#include "reporow/url.h"

namespace reporow::http {

namespace {

std::string firstSet(const char* upper, const char* lower) {
  const char* value = std::getenv(upper);
  if (value == nullptr || *value == '\0') value = std::getenv(lower);
  return value == nullptr ? std::string() : std::string(value);
}

// An IP address as 16 bytes, IPv4 held in its IPv4-mapped IPv6 form.
struct IpAddress {
  std::array<unsigned char, 16> bytes{};
  bool v4 = false;
};

std::optional<IpAddress> parseIp(std::string_view text) {
  std::string copy(text);
  IpAddress ip;
  in_addr v4{};
  if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    ip.v4 = true;
    ip.bytes[10] = ip.bytes[11] = 0xff;
    const auto* b = reinterpret_cast<const unsigned char*>(&v4.s_addr);
    for (int i = 0; i < 4; ++i) ip.bytes[12 + i] = b[i];
    return ip;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, copy.c_str(), &v6) == 1) {
    for (int i = 0; i < 16; ++i) ip.bytes[i] = v6.s6_addr[i];
    bool mapped = true;
    for (int i = 0; i < 10; ++i) mapped = mapped && ip.bytes[i] == 0;
    ip.v4 = mapped && ip.bytes[10] == 0xff && ip.bytes[11] == 0xff;
    return ip;
  }
  return std::nullopt;
}

bool isLoopback(const IpAddress& ip) {
  if (ip.v4) return ip.bytes[12] == 127;
  for (int i = 0; i < 15; ++i) {
    if (ip.bytes[i] != 0) return false;
  }
  return ip.bytes[15] == 1;
}

// `ip` lies in `network`/`prefix`; an IPv4 network holds only IPv4 addresses.
bool inRange(const IpAddress& ip, const IpAddress& network, int prefix) {
  if (network.v4 != ip.v4) return false;
  int bits = network.v4 ? 96 + prefix : prefix;
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    unsigned mask = bits >= 8 ? 0xffu : (0xffu << (8 - bits)) & 0xffu;
    if ((ip.bytes[i] & mask) != (network.bytes[i] & mask)) return false;
  }
  return true;
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!text::ascii::isDigit(c)) return false;
  }
  return true;
}

// One NO_PROXY entry against the target (lower-cased host, effective port).
bool entryMatches(std::string_view entry, std::string_view host,
                  const std::optional<IpAddress>& hostIp, std::string_view port) {
  if (std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
    std::string_view bits = entry.substr(slash + 1);
    std::optional<IpAddress> network = parseIp(entry.substr(0, slash));
    if (!network || !allDigits(bits) || bits.size() > 3) return false;
    int prefix = std::stoi(std::string(bits));
    if (prefix > (network->v4 ? 32 : 128)) return false;
    return hostIp && inRange(*hostIp, *network, prefix);
  }
  // Split off an optional port: "[v6]:port", "v4:port", "name:port".
  std::string_view entryHost = entry;
  std::string_view entryPort;
  if (!entry.empty() && entry.front() == '[') {
    std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return false;
    entryHost = entry.substr(1, close - 1);
    std::string_view rest = entry.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      entryPort = rest.substr(1);
    }
  } else if (std::size_t colon = entry.rfind(':');
             colon != std::string_view::npos && entry.find(':') == colon) {
    entryHost = entry.substr(0, colon);
    entryPort = entry.substr(colon + 1);
  }
  if (entryHost.empty()) return false;
  bool portMatches = entryPort.empty() || entryPort == port;
  if (std::optional<IpAddress> entryIp = parseIp(entryHost)) {
    return hostIp && entryIp->bytes == hostIp->bytes && portMatches;
  }
  // Domains: "name" matches itself and its subdomains; ".name" and "*.name"
  // match subdomains only.
  bool matchesItself = true;
  if (entryHost.starts_with("*.")) entryHost.remove_prefix(1);
  if (entryHost.starts_with(".")) {
    matchesItself = false;
    entryHost.remove_prefix(1);
  }
  if (entryHost.empty()) return false;
  bool subdomain = host.size() > entryHost.size() && host.ends_with(entryHost) &&
                   host[host.size() - entryHost.size() - 1] == '.';
  return (subdomain || (matchesItself && host == entryHost)) && portMatches;
}

}  // namespace

const ProxyEnvironment& ProxyEnvironment::ofProcess() {
  static const ProxyEnvironment environment = [] {
    ProxyEnvironment e;
    e.httpProxy = firstSet("HTTP_PROXY", "http_proxy");
    e.httpsProxy = firstSet("HTTPS_PROXY", "https_proxy");
    e.noProxy = firstSet("NO_PROXY", "no_proxy");
    e.cgi = std::getenv("REQUEST_METHOD") != nullptr;
    return e;
  }();
  return environment;
}

bool bypassesProxy(const ProxyTarget& target, std::string_view noProxy) {
  std::string host = text::ascii::toLower(target.host);
  if (host == "localhost") return true;
  std::optional<IpAddress> hostIp = parseIp(host);
  if (hostIp && isLoopback(*hostIp)) return true;
  std::string_view port = target.port;
  if (port.empty()) port = target.scheme == "https" ? "443" : "80";
  std::string list = text::ascii::toLower(noProxy);
  std::string_view rest = list;
  for (;;) {
    std::size_t comma = rest.find(',');
    std::string_view entry = text::ascii::trim(rest.substr(0, comma));
    if (entry == "*") return true;
    if (!entry.empty() && entryMatches(entry, host, hostIp, port)) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

std::string normalizeProxyValue(std::string_view value) {
  // Read by the rules of an address; a value that names no scheme, such as
  // "proxy.test:3128" (which those rules read as the scheme "proxy.test"), is
  // read as "http://" and the value. A value that holds "://" is never given a
  // second reading: "http://[::1" must not become the host "http:".
  url::ParseResult parsed = url::parse(
      value.find("://") == std::string_view::npos ? "http://" + std::string(value) : value);
  if (!parsed.ok) return {};
  const url::Url& proxy = parsed.url;
  if (proxy.scheme != "http" && proxy.scheme != "https" && proxy.scheme != "socks5") return {};
  const bool bracketed = proxy.host.starts_with('[');
  std::string error;
  std::string hostname = asciiHostName(proxy.hostname(), error);
  if (hostname.empty() || (bracketed && !parseIp(hostname))) return {};
  std::string port = proxy.port();
  if (!port.empty() && (!allDigits(port) || port.size() > 5 || std::stoi(port) > 65535)) return {};

  // libcurl is given the parts a proxy has, written again: the scheme, the
  // user information (escaped again, as libcurl decodes it) and the host. A
  // path, query or fragment of the value plays no part.
  url::Url written;
  written.scheme = proxy.scheme;
  written.hasUserinfo = proxy.hasUserinfo;
  written.username = proxy.username;
  written.password = proxy.password;
  written.hasPassword = proxy.hasPassword;
  written.host = bracketed ? "[" + hostname + "]" : hostname;
  if (!port.empty()) written.host += ":" + port;
  return written.toString();
}

ProxyChoice chooseProxy(const ProxyTarget& target, const ProxyEnvironment& environment) {
  std::string_view value;
  if (target.scheme == "https") value = environment.httpsProxy;
  bool fromHttpSlot = false;
  if (value.empty()) {
    value = environment.httpProxy;
    fromHttpSlot = !value.empty();
  }
  // A value that does not parse is ignored, wherever it came from; only one
  // that would be used can be refused.
  std::string proxy = normalizeProxyValue(value);
  if (proxy.empty()) return {};
  if (fromHttpSlot && environment.cgi) {
    return {"",
            "refusing to use the HTTP_PROXY value in a CGI environment (REQUEST_METHOD is set)"};
  }
  if (bypassesProxy(target, environment.noProxy)) return {};
  return {proxy, ""};
}

}  // namespace reporow::http
