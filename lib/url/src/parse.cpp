// Splitting an address into scheme, authority, path, query and fragment.
#include <string>
#include <string_view>
#include <utility>

#include "percent_encoding.h"
#include "reporow/text.h"
#include "reporow/url.h"

namespace reporow::url {

namespace {

using detail::Component;
using detail::unescape;

constexpr std::size_t npos = std::string_view::npos;

// A default-made Step means success, which is why the functions below end with `return {}`. The
// reason is the bare cause, such as "invalid userinfo"; parse puts the "parse ADDR: " in front of
// it.
struct Step {
  bool ok = true;
  std::string reason;
};

Step fail(std::string reason) { return {false, std::move(reason)}; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The loop variable is unsigned on purpose: where char is signed, a UTF-8 byte such as 0xC3 would
// be negative, count as below 0x20 and get the address refused.
bool holdsControlByte(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The scheme is the text before the first ":" when it begins with a letter and
// holds only letters, digits, "+", "-" and "."; otherwise there is none.
Step takeScheme(std::string_view& rest, std::string& scheme) {
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (isLetter(c)) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return {};
      continue;
    }
    if (c == ':') {
      if (i == 0) return fail("missing protocol scheme");
      scheme.assign(rest.substr(0, i));
      for (char& s : scheme) {
        if (s >= 'A' && s <= 'Z') s = static_cast<char>(s - 'A' + 'a');
      }
      rest.remove_prefix(i + 1);
      return {};
    }
    return {};
  }
  return {};
}

// Takes the port together with its colon. Empty text and a lone ":" pass, ":8080" passes, "x" and
// ":8a" fail. The number itself has no upper bound here.
bool isValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A host with any ":port", its escapes decoded. Only a bracketed IP literal has
// its port checked here; an IPv6 zone ("%25" on) may escape more freely.
Step parseHost(std::string_view text, std::string& host) {
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.rfind(']');
    if (close == npos) return fail("missing ']' in host");
    std::string_view colonPort = text.substr(close + 1);
    if (!isValidOptionalPort(colonPort)) {
      return fail("invalid port " + text::quoteForMessage(colonPort) + " after host");
    }
    // The literal is decoded in three pieces because the zone has its own rule. In
    // "[fe80::1%25en0]" the zone starts at 8 and the bracket closes at 14, so "[fe80::1", "%25en0"
    // and "]" join up as "[fe80::1%en0]".
    std::size_t zone = text.substr(0, close).find("%25");
    if (zone != npos) {
      detail::Unescaped address = unescape(text.substr(0, zone), Component::Host);
      if (!address.ok) return fail(address.reason);
      detail::Unescaped zoneId = unescape(text.substr(zone, close - zone), Component::Zone);
      if (!zoneId.ok) return fail(zoneId.reason);
      detail::Unescaped tail = unescape(text.substr(close), Component::Host);
      if (!tail.ok) return fail(tail.reason);
      host = address.text + zoneId.text + tail.text;
      return {};
    }
  }
  detail::Unescaped decoded = unescape(text, Component::Host);
  if (!decoded.ok) return fail(decoded.reason);
  host = std::move(decoded.text);
  return {};
}

// Judges the text as typed, before decoding. "%" passes because unescape checks the escape later,
// and "@" passes because parseAuthority splits at the last one, so earlier ones belong to the user
// name or password.
bool isValidUserinfo(std::string_view text) {
  for (unsigned char c : text) {
    if (isLetter(static_cast<char>(c)) || (c >= '0' && c <= '9')) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case '%':
      case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// The authority: user information up to the last "@", then the host.
Step parseAuthority(std::string_view authority, Url& url) {
  std::size_t at = authority.rfind('@');
  // The host goes first, so its error wins when both halves are faulty. The return below serves a
  // failed host as well as an address without user information.
  Step host = parseHost(at == npos ? authority : authority.substr(at + 1), url.host);
  if (!host.ok || at == npos) return host;
  std::string_view userinfo = authority.substr(0, at);
  if (!isValidUserinfo(userinfo)) return fail("invalid userinfo");
  url.hasUserinfo = true;
  // Splitting before decoding keeps an escaped "%3A" from acting as the separator. For "u@v:w:x"
  // the first colon is at 3, giving the name "u@v" and the password "w:x".
  std::size_t colon = userinfo.find(':');
  detail::Unescaped username = unescape(userinfo.substr(0, colon), Component::UserPassword);
  if (!username.ok) return fail(username.reason);
  url.username = std::move(username.text);
  if (colon != npos) {
    detail::Unescaped password = unescape(userinfo.substr(colon + 1), Component::UserPassword);
    if (!password.ok) return fail(password.reason);
    url.password = std::move(password.text);
    // Set even when the password is empty, so that ":@h" and "@h" stay distinct.
    url.hasPassword = true;
  }
  return {};
}

// Everything before the "#": scheme, authority, path and query.
Step parseBeforeFragment(std::string_view rest, Url& url) {
  if (holdsControlByte(rest)) return fail("invalid control character in URL");
  if (rest == "*") {
    url.rawPath = url.path = "*";
    return {};
  }
  Step scheme = takeScheme(rest, url.scheme);
  if (!scheme.ok) return scheme;

  std::size_t question = rest.find('?');
  if (question != npos) {
    if (question + 1 == rest.size()) {
      url.forceQuery = true;
    } else {
      url.rawQuery.assign(rest.substr(question + 1));
    }
    rest = rest.substr(0, question);
  }

  if (!rest.starts_with('/')) {
    if (!url.scheme.empty()) {
      // A rootless path after a scheme is opaque.
      url.opaque.assign(rest);
      return {};
    }
    // Without a scheme a colon in the first segment would read as one.
    std::size_t colon = rest.find(':');
    // With no "/" at all the second find gives npos, the largest value, so a colon anywhere is
    // refused; "a/b:c" passes because its slash comes first.
    if (colon != npos && colon < rest.find('/')) {
      return fail("first path segment in URL cannot contain colon");
    }
  }

  if (rest.starts_with("//") && (!url.scheme.empty() || !rest.starts_with("///"))) {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    Step authority = parseAuthority(rest.substr(0, slash), url);
    if (!authority.ok) return authority;
    rest = slash == npos ? std::string_view() : rest.substr(slash);
  }
  detail::Unescaped path = unescape(rest, Component::Path);
  if (!path.ok) return fail(path.reason);
  url.rawPath.assign(rest);
  url.path = std::move(path.text);
  return {};
}

}  // namespace

ParseResult parse(std::string_view address) {
  ParseResult result;
  // The "#" is found before anything else, so a "?" or ":" after it belongs to the fragment and
  // cannot disturb the earlier steps.
  std::size_t hash = address.find('#');
  std::string_view beforeFragment = address.substr(0, hash);
  Step step = parseBeforeFragment(beforeFragment, result.url);
  if (!step.ok) {
    // The steps fill the Url as they go, so a late failure leaves a scheme or host behind; the
    // reset keeps a failed result empty.
    result.url = Url();
    result.error = "parse " + text::escapeControls(beforeFragment) + ": " + step.reason;
    return result;
  }
  if (hash != npos) {
    detail::Unescaped fragment = unescape(address.substr(hash + 1), Component::Fragment);
    if (!fragment.ok) {
      result.url = Url();
      result.error = "parse " + text::escapeControls(address) + ": " + fragment.reason;
      return result;
    }
    result.url.fragment = std::move(fragment.text);
  }
  result.ok = true;
  return result;
}

}  // namespace reporow::url
