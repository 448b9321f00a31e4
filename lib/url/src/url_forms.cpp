// The forms a parsed address is written in: its host and port apart, the
// request target, and the whole address as shown or sent.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "percent_encoding.h"
#include "reporow/url.h"

namespace reporow::url {

namespace {

using detail::Component;
using detail::escape;

enum class UserinfoForm { Full, PasswordMasked, Omitted };

// With nothing written before it, a path must not read as something else: a
// leading "//" (but not "///") as an authority, a ":" in the first segment as
// the end of a scheme (RFC 3986, section 4.2). Escaping that "/" or ":" keeps
// the decoded path as it is.
void keepRelativePathAPath(std::string& path) {
  if (path.starts_with("//") && !path.starts_with("///")) {
    path.replace(1, 1, "%2F");
    return;
  }
  std::size_t firstSlash = std::min(path.find('/'), path.size());
  if (path.find(':') >= firstSlash) return;
  std::string kept;
  kept.reserve(path.size() + 16);
  for (std::size_t i = 0; i < firstSlash; ++i) {
    if (path[i] == ':') {
      kept += "%3A";
    } else {
      kept += path[i];
    }
  }
  kept.append(path, firstSlash);
  path = std::move(kept);
}

std::string compose(const Url& url, UserinfoForm userinfoForm) {
  std::string out;
  if (!url.scheme.empty()) {
    out += url.scheme;
    out += ':';
  }
  if (!url.opaque.empty()) {
    out += url.opaque;
  } else {
    if (!url.scheme.empty() || !url.host.empty() || url.hasUserinfo) {
      if (!url.host.empty() || !url.path.empty() || url.hasUserinfo) out += "//";
      if (url.hasUserinfo && userinfoForm != UserinfoForm::Omitted) {
        if (url.hasPassword && userinfoForm == UserinfoForm::PasswordMasked) {
          out += url.username;  // as decoded, the way messages have always shown it
          out += ":***";
        } else {
          out += escape(url.username, Component::UserPassword);
          if (url.hasPassword) {
            out += ':';
            out += escape(url.password, Component::UserPassword);
          }
        }
        out += '@';
      }
      out += escape(url.host, Component::Host);
    }
    std::string path = url.escapedPath();
    if (!path.empty() && path[0] != '/' && !url.host.empty()) out += '/';
    if (out.empty()) keepRelativePathAPath(path);
    out += path;
  }
  if (url.forceQuery || !url.rawQuery.empty()) {
    out += '?';
    out += url.rawQuery;
  }
  if (!url.fragment.empty()) {
    out += '#';
    out += escape(url.fragment, Component::Fragment);
  }
  return out;
}

}  // namespace

std::string Url::hostname() const {
  std::string_view text = host;
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return host;
  std::size_t close = text.find(']');
  if (close != std::string_view::npos) {
    text = text.substr(0, close);
    if (text.starts_with('[')) text.remove_prefix(1);
    return std::string(text);
  }
  return std::string(text.substr(0, colon));
}

std::string Url::port() const {
  std::string_view text = host;
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return "";
  std::size_t closeColon = text.find("]:");
  if (closeColon != std::string_view::npos) return std::string(text.substr(closeColon + 2));
  if (text.find(']') != std::string_view::npos) return "";
  return std::string(text.substr(colon + 1));
}

std::string Url::escapedPath() const {
  if (detail::isValidEncodedPath(rawPath)) {
    detail::Unescaped decoded = detail::unescape(rawPath, Component::Path);
    if (decoded.ok && decoded.text == path) return rawPath;
  }
  if (path == "*") return "*";
  return escape(path, Component::Path);
}

std::string Url::requestTarget() const {
  std::string target = opaque;
  if (target.empty()) {
    target = escapedPath();
    if (target.empty()) target = "/";
  } else if (target.starts_with("//")) {
    target = scheme + ":" + target;
  }
  if (forceQuery || !rawQuery.empty()) {
    target += '?';
    target += rawQuery;
  }
  return target;
}

std::string Url::toString() const { return compose(*this, UserinfoForm::Full); }

std::string Url::writtenBack() const { return compose(*this, UserinfoForm::PasswordMasked); }

std::string Url::withoutUserinfo() const { return compose(*this, UserinfoForm::Omitted); }

}  // namespace reporow::url
