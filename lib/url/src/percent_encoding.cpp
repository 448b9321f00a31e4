/*
 * Decides for each component which bytes may stand as they are, and builds encoding, decoding and
 * path checking on that one decision. shouldEscape makes it; escape consults it for the bytes it
 * writes, and isValidEncodedPath for those it does not accept outright. unescape consults it just
 * for hosts and zones, since the other components take any unescaped byte. The functions share no
 * state, so they can be called in any order.
 */
#include "percent_encoding.h"

#include "reporow/text.h"

namespace reporow::url::detail {

namespace {

bool isAlphanumeric(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a byte that isHexDigit has accepted; anything else falls into the upper-case branch and
// gives a meaningless number.
unsigned char hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string invalidEscape(std::string_view escape) {
  return "invalid URL escape " + text::quoteForMessage(escape);
}

}  // namespace

bool shouldEscape(unsigned char c, Component component) {
  if (isAlphanumeric(c)) return false;
  if (component == Component::Host || component == Component::Zone) {
    // A registered name's sub-delimiters, ":" before the port, the brackets
    // of an IPv6 literal, and the few bytes left that hosts could never
    // escape (an escape in a host may only stand for a non-ASCII byte).
    switch (c) {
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
      case ':':
      case '[':
      case ']':
      case '<':
      case '>':
      case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      // For a host or zone just "/", "?" and "@" get this far, as the switch above has already let
      // the others through.
      switch (component) {
        case Component::Path:
          // The path is handled whole, so only "?" would change its meaning.
          return c == '?';
        case Component::UserPassword:
          // "@", "/" and "?" end the user information, ":" splits it.
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Component::Fragment:
          return false;
        case Component::Host:
        case Component::Zone:
          return true;
      }
      return true;
    default:
      break;
  }
  if (component == Component::Fragment) {
    switch (c) {
      case '!':
      case '(':
      case ')':
      case '*':
        return false;
      default:
        break;
    }
  }
  // "%" ends here in each component, so a literal percent sign is written "%25" and decodes back
  // to itself. Bytes from 0x80 up end here too.
  return true;
}

std::string escape(std::string_view text, Component component) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (shouldEscape(c, component)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Unescaped unescape(std::string_view text, Component component) {
  Unescaped result;
  std::string& out = result.text;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    if (c == '%') {
      // The length test comes first so that the digits are never read past the end. In "a%4" the
      // "%" is at 1 and 1 + 2 reaches the size 3, so it fails, and substr shortens the quoted
      // escape to "%4".
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
        result.reason = invalidEscape(text.substr(i, 3));
        return result;
      }
      std::string_view escapeText = text.substr(i, 3);
      // The first digit is the high half: "%C3" gives 12 * 16 + 3 = 195, the byte 0xC3.
      unsigned char value = hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]);
      if (component == Component::Host && value < 0x80 && escapeText != "%25") {
        result.reason = invalidEscape(escapeText);
        return result;
      }
      // A zone may escape a space or "%", or a byte that a host holds as it is; "%2F" fails
      // because "/" would need escaping in a host.
      if (component == Component::Zone && escapeText != "%25" && value != ' ' &&
          shouldEscape(value, Component::Host)) {
        result.reason = invalidEscape(escapeText);
        return result;
      }
      out += static_cast<char>(value);
      i += 3;
      continue;
    }
    // Bytes from 0x80 up pass, so a host name typed in UTF-8 is kept as typed.
    if ((component == Component::Host || component == Component::Zone) && c < 0x80 &&
        shouldEscape(c, component)) {
      result.reason =
          "invalid character " + text::quoteForMessage(text.substr(i, 1)) + " in host name";
      return result;
    }
    out += static_cast<char>(c);
    ++i;
  }
  // Callers must look at `ok` before `text`: on failure `text` may hold the part decoded before
  // the fault.
  result.ok = true;
  return result;
}

// The digits after a "%" are not looked at, so "/%zz" gives true here; Url::escapedPath also
// decodes the path before relying on the answer. Empty text gives true.
bool isValidEncodedPath(std::string_view text) {
  for (unsigned char c : text) {
    switch (c) {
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
      case ':':
      case '@':
      case '[':
      case ']':  // not in RFC 3986's pchar, but left alone by browsers
      case '%':  // an escape, checked when decoded
        break;
      default:
        if (shouldEscape(c, Component::Path)) return false;
    }
  }
  return true;
}

}  // namespace reporow::url::detail
