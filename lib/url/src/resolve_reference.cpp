// Resolving a reference against a base address (RFC 3986, section 5.2).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "percent_encoding.h"
#include "reporow/url.h"

namespace reporow::url {

namespace {

// Section 5.2.4 on a path that is empty or begins with "/": "." and ".."
// segments removed, ".." never climbing above the root. Linear in the path.
std::string removeDotSegments(std::string_view path) {
  if (path.empty()) return "";
  std::vector<std::string_view> kept;
  bool endsInDirectory = false;
  std::size_t start = 1;  // past the leading "/"
  while (true) {
    std::size_t slash = path.find('/', start);
    std::string_view segment = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    endsInDirectory = segment == "." || segment == "..";
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (segment != ".") {
      kept.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string out;
  out.reserve(path.size());
  for (std::string_view segment : kept) {
    out += '/';
    out += segment;
  }
  if (endsInDirectory || out.empty()) out += '/';
  return out;
}

// Section 5.2.3: the reference's path after the base's last "/".
std::string mergePaths(const Url& base, std::string_view referencePath) {
  std::string basePath = base.escapedPath();
  if (basePath.empty() && !base.host.empty()) return "/" + std::string(referencePath);
  std::size_t slash = basePath.rfind('/');
  std::string merged = slash == std::string::npos ? "" : basePath.substr(0, slash + 1);
  merged += referencePath;
  if (!merged.starts_with('/')) merged.insert(0, "/");
  return merged;
}

void setEscapedPath(Url& url, std::string escapedPath) {
  // Both sides were valid encodings, so the result decodes.
  url.path = detail::unescape(escapedPath, detail::Component::Path).text;
  url.rawPath = std::move(escapedPath);
}

}  // namespace

ParseResult resolveReference(const Url& base, std::string_view reference) {
  ParseResult result = parse(reference);
  if (!result.ok) return result;
  Url& target = result.url;  // the reference, completed from the base below
  if (!target.scheme.empty() || !target.host.empty() || target.hasUserinfo) {
    // An absolute reference, or one with its own authority.
    if (target.scheme.empty()) target.scheme = base.scheme;
    setEscapedPath(target, removeDotSegments(target.escapedPath()));
    return result;
  }
  target.scheme = base.scheme;
  target.hasUserinfo = base.hasUserinfo;
  target.username = base.username;
  target.password = base.password;
  target.hasPassword = base.hasPassword;
  target.host = base.host;
  if (target.path.empty()) {
    // The base's path, with its own dot segments removed as well.
    std::string basePath = base.escapedPath();
    if (!basePath.empty() && !basePath.starts_with('/')) basePath.insert(0, "/");
    setEscapedPath(target, removeDotSegments(basePath));
    if (!target.forceQuery && target.rawQuery.empty()) {
      target.rawQuery = base.rawQuery;
      target.forceQuery = base.forceQuery;
    }
  } else {
    std::string referencePath = target.escapedPath();
    setEscapedPath(target, removeDotSegments(referencePath.starts_with('/')
                                                 ? referencePath
                                                 : mergePaths(base, referencePath)));
  }
  return result;
}

}  // namespace reporow::url
