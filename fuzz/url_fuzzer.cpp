// Fuzzes the URL parser and reference resolution. The input up to its first
// newline is an address; what follows, when there is a newline, is a reference
// resolved against it.
//
// A rejected address must carry the "parse ADDR: reason" text with one of the
// parser's reasons; an accepted one must hold no control byte, a well-formed
// scheme, and (but for an IPv6 zone) write back to a normal form that parses to
// the same components and writes back unchanged. A resolved reference must leave no "." or ".."
// segment in its path.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "reporow/text.h"
#include "reporow/url.h"

namespace {

using reporow::fuzz::check;
using reporow::url::ParseResult;
using reporow::url::Url;

constexpr std::array<std::string_view, 9> kReasons{{
    "missing protocol scheme",
    "first path segment in URL cannot contain colon",
    "missing ']' in host",
    "invalid port \"",
    "invalid URL escape \"",
    "invalid character \"",
    "invalid userinfo",
    "invalid control character in URL",
    "invalid URL escape",
}};

void checkRejection(std::string_view address, const ParseResult& result) {
  check(!result.error.empty(), "a rejected address has no error text", address);
  std::string_view beforeFragment = address.substr(0, address.find('#'));
  std::string_view error = result.error;
  std::string_view reason;
  for (std::string_view shown : {beforeFragment, address}) {
    std::string prefix = "parse " + reporow::text::escapeControls(shown) + ": ";
    if (error.starts_with(prefix)) reason = error.substr(prefix.size());
  }
  check(!reason.empty(), "an error text does not begin with \"parse ADDR: \"", error);
  bool known = false;
  for (std::string_view start : kReasons) known = known || reason.starts_with(start);
  check(known, "an error text gives a reason the parser does not define", error);
  reporow::fuzz::checkNoRawControls(error, "an error text holds a raw control character");
}

bool isSchemeByte(char c, bool first) {
  if (c >= 'a' && c <= 'z') return true;
  return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

void checkAcceptance(std::string_view address, const ParseResult& result) {
  check(result.error.empty(), "an accepted address has an error text", result.error);
  for (char c : address.substr(0, address.find('#'))) {
    auto byte = static_cast<unsigned char>(c);
    check(byte >= 0x20 && byte != 0x7F, "an address with a control byte was accepted", address);
  }
  const Url& url = result.url;
  for (std::size_t i = 0; i < url.scheme.size(); ++i) {
    check(isSchemeByte(url.scheme[i], i == 0), "an accepted scheme is malformed", url.scheme);
  }
  if (url.hasPassword && !url.password.empty()) {
    check(url.writtenBack().find(":***@") != std::string::npos,
          "the written-back address shows the password", url.writtenBack());
  }
  // An IPv6 zone takes raw bytes that its written form escapes, and a zone may
  // not hold escapes: such an address has no round trip.
  if (url.host.find('%') != std::string::npos) return;
  std::string normal = url.toString();
  ParseResult again = reporow::url::parse(normal);
  check(again.ok, "the normal form of an accepted address does not parse", normal);
  check(again.url.scheme == url.scheme, "the normal form changes the scheme", normal);
  check(again.url.host == url.host, "the normal form changes the host", normal);
  check(again.url.path == url.path, "the normal form changes the decoded path", normal);
  check(again.url.rawQuery == url.rawQuery, "the normal form changes the query", normal);
  check(again.url.fragment == url.fragment, "the normal form changes the fragment", normal);
  reporow::fuzz::checkSameText(normal, again.url.toString(),
                               "the normal form does not write back unchanged");
}

void checkResolution(const Url& base, std::string_view reference) {
  ParseResult resolved = reporow::url::resolveReference(base, reference);
  if (!resolved.ok) {
    check(!resolved.error.empty(), "a failed resolution has no error text", reference);
    return;
  }
  if (!resolved.url.opaque.empty()) return;
  std::string path = resolved.url.escapedPath();
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    std::string_view segment = std::string_view(path).substr(
        start, slash == std::string::npos ? std::string::npos : slash - start);
    check(segment != "." && segment != "..", "a resolved path keeps a dot segment", path);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t newline = input.find('\n');
  std::string_view address = input.substr(0, newline);

  ParseResult result = reporow::url::parse(address);
  if (!result.ok) {
    checkRejection(address, result);
    return 0;
  }
  checkAcceptance(address, result);
  if (newline != std::string_view::npos) checkResolution(result.url, input.substr(newline + 1));
  return 0;
}
