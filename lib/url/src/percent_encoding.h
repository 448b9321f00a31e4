// Percent-encoding and decoding of the address components, each by its own
// rule of which bytes may stand for themselves.
#pragma once

#include <string>
#include <string_view>

namespace reporow::url::detail {

enum class Component {
  Path,
  Host,
  Zone,  // an IPv6 zone identifier, from its "%25" on
  UserPassword,
  Fragment,
};

// True when byte `c` must be written as "%XX" in the component.
bool shouldEscape(unsigned char c, Component component);

// `text` with every byte that shouldEscape names written as "%XX" (upper-case hex).
std::string escape(std::string_view text, Component component);

struct Unescaped {
  bool ok = false;
  std::string text;    // the decoded bytes
  std::string reason;  // why the text does not decode
};

// Decodes the "%XX" escapes of `text`. Fails on a "%" not followed by two hex
// digits; in a host, also on an escaped ASCII byte other than "%25" and on a
// byte that a host cannot hold; in a zone, on an escape of such a byte.
Unescaped unescape(std::string_view text, Component component);

// True when `text` is a path that needs no escaping beyond what it has.
bool isValidEncodedPath(std::string_view text);

}  // namespace reporow::url::detail
