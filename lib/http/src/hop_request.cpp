// The request of one hop: target, Host, User-Agent, authorization, Referer,
// Accept-Encoding, and the proxy that carries it; the origin it goes to.
#include "hop_request.h"

#include <idn2.h>

#include <cstdlib>
#include <cstring>

#include "reporow/http/client.h"
#include "reporow/text.h"

namespace reporow::http {

namespace {

// The unsigned loop variable matters: with a signed char, bytes from 0x80 up would be negative and
// the test would never match.
bool isAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

// refusalOf has checked that the port is all digits. One past the largest
// port cannot wrap to a valid one.
int portNumber(std::string_view digits, bool https) {
  // Empty digits mean that the address names no port, so the scheme's default applies.
  if (digits.empty()) return https ? 443 : 80;
  int port = 0;
  for (char c : digits) {
    port = port * 10 + (c - '0');
    // Testing after each digit keeps the value at 65535 or less before the next multiplication, so
    // a digit string of any length cannot overflow the int. "70000" gives 65536, "00080" gives 80.
    if (port > 65535) return 65536;
  }
  return port;
}

std::string originKeyOf(std::string_view scheme, std::string_view asciiHost, int port) {
  std::string host = text::ascii::toLower(asciiHost);
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return std::string(scheme) + "://" + host + ":" + std::to_string(port);
}

// Returns an empty key for an address that does not parse, is refused or has no ASCII host form.
// The refusal check must come before portNumber, which does no digit check itself.
std::string originKey(std::string_view address) {
  url::ParseResult parsed = url::parse(address);
  if (!parsed.ok || !refusalOf(parsed.url).empty()) return {};
  std::string error;
  std::string host = asciiHostName(parsed.url.hostname(), error);
  if (!error.empty()) return {};
  const std::string& scheme = parsed.url.scheme;
  return originKeyOf(scheme, host, portNumber(parsed.url.port(), scheme == "https"));
}

// Overwrites the tail of the line in place and writes no terminator, so the length stays the same.
// The line must be a writable copy of kUserAgentLine, and the version no longer than it.
void setUserAgentVersion(char* line, std::string_view version) {
  std::memcpy(line + kUserAgentLine.size() - version.size(), version.data(), version.size());
}

// An empty result means the address is accepted. Only the port's characters are checked, not its
// range: 70000 passes here.
std::string refusalOf(const url::Url& address) {
  if (address.scheme != "http" && address.scheme != "https") {
    return "unsupported protocol scheme " + text::quoteForMessage(address.scheme);
  }
  if (address.host.empty()) return "http: no Host in request URL";
  std::string port = address.port();
  for (char c : port) {
    if (!text::ascii::isDigit(c)) return "invalid URL port " + text::quoteForMessage(port);
  }
  return {};
}

// `error` is written only on failure, so callers pass an empty string and test it afterwards.
std::string asciiHostName(const std::string& host, std::string& error) {
  if (isAscii(host)) return host;
  char* converted = nullptr;
  int code = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(host.c_str()),
                            reinterpret_cast<uint8_t**>(&converted), IDN2_NONTRANSITIONAL);
  if (code != IDN2_OK) {
    error = std::string("idna: ") + idn2_strerror(code);
    return {};
  }
  std::string result(converted);
  idn2_free(converted);
  return result;
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left gives two characters and "==", two give three and "=": "M" (0x4D) yields indexes
  // 19 and 16, so "TQ==".
  if (std::size_t left = bytes.size() - i; left > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Going from https to http sends no Referer, which would expose the secure page's address in clear
// text.
std::optional<std::string> refererFor(const url::Url& from, const url::Url& to) {
  if (from.scheme == "https" && to.scheme == "http") return std::nullopt;
  url::Url previous = from;
  previous.fragment.clear();
  return previous.withoutUserinfo();
}

// Returns the error text, empty on success; `hop` stays untouched on failure. The address must
// have passed refusalOf, since portNumber relies on its digits.
std::string buildHop(const url::Url& address, const std::optional<std::string>& referer,
                     const ProxyEnvironment& proxies, HopRequest& hop) {
  std::string error;
  std::string hostname = asciiHostName(address.hostname(), error);
  if (!error.empty()) return error;
  bool bracketed = address.host.starts_with("[");
  std::string port = address.port();
  std::string authority = bracketed ? "[" + hostname + "]" : hostname;
  if (!port.empty()) authority += ":" + port;

  ProxyChoice proxy = chooseProxy({address.scheme, hostname, port}, proxies);
  if (!proxy.error.empty()) return proxy.error;

  hop = {};
  hop.https = address.scheme == "https";
  hop.host = hostname;
  hop.port = portNumber(port, hop.https);
  hop.origin = originKeyOf(address.scheme, hostname, hop.port);
  hop.connectUrl = address.scheme + "://" + authority + "/";
  hop.proxy = proxy.proxy;
  hop.requestTarget = address.requestTarget();
  // Through a proxy, plain http is asked for in absolute form; https goes
  // through a tunnel and keeps the origin form.
  if (!hop.proxy.empty() && !hop.https)
    hop.requestTarget = "http://" + authority + hop.requestTarget;

  hop.headers.push_back("Host: " + authority);
  // Taken before the push, so the index is that of the User-Agent line itself.
  hop.userAgentIndex = hop.headers.size();
  hop.headers.emplace_back(kUserAgentLine);
  if (address.hasUserinfo) {
    hop.headers.push_back("Authorization: Basic " +
                          base64(address.username + ":" + address.password));
  }
  if (referer) hop.headers.push_back("Referer: " + *referer);
  hop.headers.push_back("Accept-Encoding: gzip");
  hop.headers.push_back("Accept:");            // libcurl's own, removed
  hop.headers.push_back("Proxy-Connection:");  // likewise
  return {};
}

}  // namespace reporow::http
