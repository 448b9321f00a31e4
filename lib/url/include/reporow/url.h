// The URL parser: an address split into its components, the forms the fetch
// writes back or sends, and the resolution of a redirect's reference.
#pragma once

#include <string>
#include <string_view>

namespace reporow::url {

// A parsed address. Texts are bytes, carried through unchanged apart from the
// decoding each field names.
struct Url {
  std::string scheme{};  // lower-cased; empty when the address has none
  std::string opaque{};  // what follows "scheme:" when no "/" does (such as "mailto:x")
  bool hasUserinfo = false;
  std::string username{};  // decoded
  std::string password{};  // decoded
  bool hasPassword = false;
  std::string host{};       // with any ":port"; brackets kept for IPv6; escapes decoded
  std::string rawPath{};    // the path as typed
  std::string path{};       // percent-decoded ("%2F" gives "/", "+" stays "+")
  std::string rawQuery{};   // after the first "?", not decoded
  bool forceQuery = false;  // a "?" with nothing after it
  std::string fragment{};   // after the first "#", decoded

  // The host without its port and without IPv6 brackets.
  std::string hostname() const;
  // The digits (or whatever was typed) after the host's ":", or empty.
  std::string port() const;
  // rawPath when it is a valid encoding of path, otherwise path re-escaped.
  std::string escapedPath() const;
  // The request target: the escaped path ("/" when empty) and any "?query".
  std::string requestTarget() const;
  // The whole address in its normal form: scheme lower-cased, host, path and
  // fragment escaped where they need it.
  std::string toString() const;
  // The form shown in messages: toString() with a password shown as "***".
  std::string writtenBack() const;
  // toString() without the user information, as sent in a Referer header.
  std::string withoutUserinfo() const;

  friend bool operator==(const Url&, const Url&) = default;
};

struct ParseResult {
  bool ok = false;
  Url url;
  std::string error;  // on failure the full text, "parse ADDR: reason"
};

// Splits an address into its components. An empty address is accepted.
ParseResult parse(std::string_view address);

// Resolves a reference (such as a redirect's Location) against `base` by
// RFC 3986 section 5.2; a reference that does not parse gives parse's error.
ParseResult resolveReference(const Url& base, std::string_view reference);

}  // namespace reporow::url
