// Resolving a redirect's reference against the current address.
#include <gtest/gtest.h>

#include <string>

#include "reporow/url.h"

namespace reporow::url {
namespace {

struct ReferenceCase {
  const char* reference;
  const char* resolved;
};

std::string resolved(const std::string& base, const std::string& reference) {
  ParseResult baseResult = parse(base);
  EXPECT_TRUE(baseResult.ok) << baseResult.error;
  ParseResult result = resolveReference(baseResult.url, reference);
  EXPECT_TRUE(result.ok) << reference << ": " << result.error;
  return result.url.toString();
}

// The examples of RFC 3986 section 5.4, normal and abnormal.
TEST(ResolveReference, StandardExamples) {
  const ReferenceCase cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const ReferenceCase& c : cases) {
    EXPECT_EQ(resolved("http://a/b/c/d;p?q", c.reference), c.resolved) << c.reference;
  }
}

// What redirects meet: user information, escapes, fragments and other hosts.
TEST(ResolveReference, RedirectLocations) {
  struct BaseCase {
    const char* base;
    const char* reference;
    const char* resolved;
  };
  const BaseCase cases[] = {
      {"https://u:p@h/o/r", "/login", "https://u:p@h/login"},
      {"https://u:p@h/o/r", "//other/x", "https://other/x"},
      {"https://h/o/r", "HTTP://Other:8080/./x/../y?z", "http://Other:8080/y?z"},
      {"https://h/o/r#top", "r2", "https://h/o/r2"},
      {"https://h/o/r?tab=1#top", "#readme", "https://h/o/r?tab=1#readme"},
      {"https://h/o/r?", "#f", "https://h/o/r?#f"},
      {"https://h", "o/r", "https://h/o/r"},
      {"https://h/a%2Fb/c", "d", "https://h/a%2Fb/d"},
      {"https://h/a b/c", "d e", "https://h/a%20b/d%20e"},
      {"https://h/o/r", "/../../x", "https://h/x"},
      {"https://h/a/./b/../c?q", "#f", "https://h/a/c?q#f"},
  };
  for (const BaseCase& c : cases) {
    EXPECT_EQ(resolved(c.base, c.reference), c.resolved) << c.base << " + " << c.reference;
  }
}

TEST(ResolveReference, KeepsTheDecodedPathInStep) {
  ParseResult result = resolveReference(parse("https://h/a%2Fb/c").url, "d%20e");
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.url.rawPath, "/a%2Fb/d%20e");
  EXPECT_EQ(result.url.path, "/a/b/d e");
  EXPECT_EQ(result.url.host, "h");
}

TEST(ResolveReference, AnUnparsableReferenceGivesTheParseError) {
  Url base = parse("https://h/o/r").url;
  ParseResult bracket = resolveReference(base, "http://[::1/x#f");
  EXPECT_FALSE(bracket.ok);
  EXPECT_EQ(bracket.error, "parse http://[::1/x: missing ']' in host");
  ParseResult escape = resolveReference(base, "/x#%zz");
  EXPECT_FALSE(escape.ok);
  EXPECT_EQ(escape.error, "parse /x#%zz: invalid URL escape \"%zz\"");
}

}  // namespace
}  // namespace reporow::url
