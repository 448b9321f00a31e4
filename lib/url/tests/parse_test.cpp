// Addresses and the components they split into.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "reporow/url.h"

namespace reporow::url {

// Shows every component when a comparison fails.
void PrintTo(const Url& url, std::ostream* out) {
  *out << "{scheme=\"" << url.scheme << "\" opaque=\"" << url.opaque
       << "\" userinfo=" << url.hasUserinfo << " username=\"" << url.username << "\" password=\""
       << url.password << "\" hasPassword=" << url.hasPassword << " host=\"" << url.host
       << "\" rawPath=\"" << url.rawPath << "\" path=\"" << url.path << "\" rawQuery=\""
       << url.rawQuery << "\" forceQuery=" << url.forceQuery << " fragment=\"" << url.fragment
       << "\"}";
}

namespace {

struct ParseCase {
  // Read up to its terminating NUL when it turns into parse's string_view, so an address with a
  // NUL inside cannot be tested here; it would be cut short without notice. The pointer must not
  // be null, while "" is a valid case and expects a default Url.
  const char* address;
  Url expected;
};

// The fixture holds no state, so a case cannot affect another, and they may run in any order. The
// suite name given to each table below becomes the front of its tests' names, as in
// RepositoryAddresses/ParseTable.SplitsIntoComponents/0, where the last number is the case's place
// in the table; inserting a case in the middle renumbers those after it.
class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, SplitsIntoComponents) {
  ParseResult result = parse(GetParam().address);
  // ASSERT rather than EXPECT: after a failure the Url is empty, and comparing it would just list
  // missing components. Stopping here shows the reason from the parser instead.
  ASSERT_TRUE(result.ok) << result.error;
  // Url's defaulted comparison takes in a newly added member by itself, but PrintTo above names
  // its members one by one and needs the new one added by hand, or a mismatch in it would print
  // two texts that look alike. googletest finds that PrintTo because it stands in the same
  // namespace as Url.
  EXPECT_EQ(result.url, GetParam().expected);
}

// The repository page's own addresses: the path decoded, query and fragment apart.
INSTANTIATE_TEST_SUITE_P(
    RepositoryAddresses, ParseTable,
    ::testing::Values(
        ParseCase{"https://github.com/owner/repo",
                  {.scheme = "https",
                   .host = "github.com",
                   .rawPath = "/owner/repo",
                   .path = "/owner/repo"}},
        ParseCase{"HTTPS://GitHub.com/owner/repo/tree/main",
                  {.scheme = "https",
                   .host = "GitHub.com",
                   .rawPath = "/owner/repo/tree/main",
                   .path = "/owner/repo/tree/main"}},
        ParseCase{"https://h/owner/",
                  {.scheme = "https", .host = "h", .rawPath = "/owner/", .path = "/owner/"}},
        ParseCase{
            "https://h/owner%2Frepo",
            {.scheme = "https", .host = "h", .rawPath = "/owner%2Frepo", .path = "/owner/repo"}},
        ParseCase{"https://h/a+b%20c%C3%BC",
                  {.scheme = "https",
                   .host = "h",
                   .rawPath = "/a+b%20c%C3%BC",
                   .path = "/a+b c\xC3\xBC"}},
        ParseCase{"host/owner/repo", {.rawPath = "host/owner/repo", .path = "host/owner/repo"}},
        ParseCase{"/owner/repo", {.rawPath = "/owner/repo", .path = "/owner/repo"}},
        ParseCase{"https://h/o/r?tab=1&q=a+b#readme",
                  {.scheme = "https",
                   .host = "h",
                   .rawPath = "/o/r",
                   .path = "/o/r",
                   .rawQuery = "tab=1&q=a+b",
                   .fragment = "readme"}},
        ParseCase{"", {}}, ParseCase{"https://h", {.scheme = "https", .host = "h"}},
        ParseCase{"a+b-c.9://h/x",
                  {.scheme = "a+b-c.9", .host = "h", .rawPath = "/x", .path = "/x"}}));

// The query runs from the first "?", the fragment from the first "#".
INSTANTIATE_TEST_SUITE_P(
    QueryAndFragment, ParseTable,
    ::testing::Values(
        ParseCase{
            "https://h/x?",
            {.scheme = "https", .host = "h", .rawPath = "/x", .path = "/x", .forceQuery = true}},
        ParseCase{"https://h/x??",
                  {.scheme = "https", .host = "h", .rawPath = "/x", .path = "/x", .rawQuery = "?"}},
        ParseCase{"https://h?q=/a", {.scheme = "https", .host = "h", .rawQuery = "q=/a"}},
        ParseCase{"https://h/x?a#b?c#d",
                  {.scheme = "https",
                   .host = "h",
                   .rawPath = "/x",
                   .path = "/x",
                   .rawQuery = "a",
                   .fragment = "b?c#d"}},
        ParseCase{
            "https://h/x#a%20b",
            {.scheme = "https", .host = "h", .rawPath = "/x", .path = "/x", .fragment = "a b"}},
        // Control bytes are only refused before the "#".
        ParseCase{
            "https://h/x#\t",
            {.scheme = "https", .host = "h", .rawPath = "/x", .path = "/x", .fragment = "\t"}},
        ParseCase{"#top:1", {.fragment = "top:1"}},
        ParseCase{"foo?a:b", {.rawPath = "foo", .path = "foo", .rawQuery = "a:b"}}));

// The authority: user information up to the last "@", the host with its port.
INSTANTIATE_TEST_SUITE_P(
    Authority, ParseTable,
    ::testing::Values(
        ParseCase{"https://user:p%40ss@h/o/r",
                  {.scheme = "https",
                   .hasUserinfo = true,
                   .username = "user",
                   .password = "p@ss",
                   .hasPassword = true,
                   .host = "h",
                   .rawPath = "/o/r",
                   .path = "/o/r"}},
        ParseCase{"https://u@v:w:x@h:8080",
                  {.scheme = "https",
                   .hasUserinfo = true,
                   .username = "u@v",
                   .password = "w:x",
                   .hasPassword = true,
                   .host = "h:8080"}},
        ParseCase{"https://user@h/",
                  {.scheme = "https",
                   .hasUserinfo = true,
                   .username = "user",
                   .host = "h",
                   .rawPath = "/",
                   .path = "/"}},
        ParseCase{"https://:@h/",
                  {.scheme = "https",
                   .hasUserinfo = true,
                   .hasPassword = true,
                   .host = "h",
                   .rawPath = "/",
                   .path = "/"}},
        ParseCase{"http://[::1]:8080/o/r",
                  {.scheme = "http", .host = "[::1]:8080", .rawPath = "/o/r", .path = "/o/r"}},
        ParseCase{"http://[fe80::1%25en0]/",
                  {.scheme = "http", .host = "[fe80::1%en0]", .rawPath = "/", .path = "/"}},
        ParseCase{"http://[::1]:/",
                  {.scheme = "http", .host = "[::1]:", .rawPath = "/", .path = "/"}},
        // An ordinary host's port is left for the fetch to judge.
        ParseCase{"http://h:port:9/x",
                  {.scheme = "http", .host = "h:port:9", .rawPath = "/x", .path = "/x"}},
        ParseCase{"https://b%C3%BCcher.de/",
                  {.scheme = "https",
                   .host = "b\xC3\xBC"
                           "cher.de",
                   .rawPath = "/",
                   .path = "/"}},
        ParseCase{"https://B\xC3\x9C"
                  "CHER.de/",
                  {.scheme = "https",
                   .host = "B\xC3\x9C"
                           "CHER.de",
                   .rawPath = "/",
                   .path = "/"}},
        ParseCase{"//h/o/r", {.host = "h", .rawPath = "/o/r", .path = "/o/r"}},
        ParseCase{"http:///o/r", {.scheme = "http", .rawPath = "/o/r", .path = "/o/r"}},
        ParseCase{"///o/r", {.rawPath = "///o/r", .path = "///o/r"}}));

// A scheme without "//" after it leaves an opaque rest and an empty path.
INSTANTIATE_TEST_SUITE_P(
    Opaque, ParseTable,
    ::testing::Values(
        ParseCase{"mailto:someone@example.com",
                  {.scheme = "mailto", .opaque = "someone@example.com"}},
        ParseCase{"localhost:8080/owner/repo",
                  {.scheme = "localhost", .opaque = "8080/owner/repo"}},
        ParseCase{"http:owner/%zz?q", {.scheme = "http", .opaque = "owner/%zz", .rawQuery = "q"}},
        ParseCase{"http:", {.scheme = "http"}},
        ParseCase{"http:/owner/repo",
                  {.scheme = "http", .rawPath = "/owner/repo", .path = "/owner/repo"}}));

}  // namespace
}  // namespace reporow::url
