// Every way an address can fail to parse, with the exact text of the error.
#include <gtest/gtest.h>

#include <string>

#include "reporow/url.h"

namespace reporow::url {
namespace {

struct ErrorCase {
  std::string address;
  std::string error;
};

class ParseErrorTable : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrorTable, GivesTheExactText) {
  ParseResult result = parse(GetParam().address);
  EXPECT_FALSE(result.ok);
  // Callers get the reason for a failure as this one text, so the prefix, the quoting and the
  // escaping are all compared, not just the cause.
  EXPECT_EQ(result.error, GetParam().error);
  EXPECT_EQ(result.url, Url());
}

INSTANTIATE_TEST_SUITE_P(
    Scheme, ParseErrorTable,
    ::testing::Values(ErrorCase{":foo", "parse :foo: missing protocol scheme"},
                      ErrorCase{"://h/o/r#x", "parse ://h/o/r: missing protocol scheme"},
                      // No scheme is recognised, so the colon lands in the first segment.
                      ErrorCase{" https://h/o/r",
                                "parse  https://h/o/r: first path segment in URL cannot "
                                "contain colon"},
                      ErrorCase{"ht_tp://h/o/r",
                                "parse ht_tp://h/o/r: first path segment in URL cannot "
                                "contain colon"},
                      ErrorCase{"127.0.0.1:8080/o/r",
                                "parse 127.0.0.1:8080/o/r: first path segment in URL "
                                "cannot contain colon"},
                      ErrorCase{"%61:b/c",
                                "parse %61:b/c: first path segment in URL cannot contain colon"}));

INSTANTIATE_TEST_SUITE_P(
    BracketedHost, ParseErrorTable,
    ::testing::Values(
        ErrorCase{"http://[::1/o/r", "parse http://[::1/o/r: missing ']' in host"},
        ErrorCase{"http://[::1]x/", "parse http://[::1]x/: invalid port \"x\" after host"},
        ErrorCase{"http://[::1]:8a/", "parse http://[::1]:8a/: invalid port \":8a\" after host"},
        ErrorCase{"http://[::1]:\xC3\xA9\xFF/",
                  "parse http://[::1]:\xC3\xA9\xFF/: invalid port \":\xC3\xA9\\xff\" after host"},
        // An IPv6 zone may escape only what a host could hold as it is.
        ErrorCase{"http://[fe80::1%25en%2F0]/",
                  "parse http://[fe80::1%25en%2F0]/: invalid URL escape \"%2F\""},
        ErrorCase{"http://[fe80::1%25%zz]/",
                  "parse http://[fe80::1%25%zz]/: invalid URL escape \"%zz\""}));

// A faulty escape is quoted as at most three bytes, whatever they are. In "%a\xC3\xA9" that cuts
// the two-byte character in half, so the lone \xC3 is shown escaped; in "%\xC3\xA9!" the three
// bytes take in the whole character, which is shown as typed.
INSTANTIATE_TEST_SUITE_P(
    Escapes, ParseErrorTable,
    ::testing::Values(
        ErrorCase{"https://h/%zz", "parse https://h/%zz: invalid URL escape \"%zz\""},
        ErrorCase{"https://h/a%", "parse https://h/a%: invalid URL escape \"%\""},
        ErrorCase{"https://h/a%4", "parse https://h/a%4: invalid URL escape \"%4\""},
        ErrorCase{"https://h/%4g/x", "parse https://h/%4g/x: invalid URL escape \"%4g\""},
        ErrorCase{"https://h/%a\xC3\xA9",
                  "parse https://h/%a\xC3\xA9: invalid URL escape "
                  "\"%a\\xc3\""},
        // A host may escape only non-ASCII bytes, and the percent sign.
        ErrorCase{"https://h%41/", "parse https://h%41/: invalid URL escape \"%41\""},
        ErrorCase{"https://u:%zz@h/", "parse https://u:%zz@h/: invalid URL escape \"%zz\""},
        // A fault in the fragment names the whole address.
        ErrorCase{"https://h/x#%zz", "parse https://h/x#%zz: invalid URL escape \"%zz\""},
        ErrorCase{"https://h/x#%\xC3\xA9!",
                  "parse https://h/x#%\xC3\xA9!: invalid URL escape "
                  "\"%\xC3\xA9\""},
        ErrorCase{"https://h/%zz#f", "parse https://h/%zz: invalid URL escape \"%zz\""}));

INSTANTIATE_TEST_SUITE_P(
    HostCharacters, ParseErrorTable,
    ::testing::Values(
        ErrorCase{"https://h h/o/r#x",
                  "parse https://h h/o/r: invalid character \" \" in host "
                  "name"},
        ErrorCase{"https://h{/", "parse https://h{/: invalid character \"{\" in host name"},
        ErrorCase{"https://h\\/", "parse https://h\\/: invalid character \"\\\\\" in host name"},
        ErrorCase{"https://u@h|/", "parse https://u@h|/: invalid character \"|\" in host name"}));

// The raw strings expect visible characters: R"(\x01)" is a backslash and three more, not the byte
// 1. In "#\xC2\x9B%zz" the two bytes are the control U+009B, yet it is the broken escape that
// fails. A non-ASCII byte typed as it is fails in the user information, though a host accepts it.
INSTANTIATE_TEST_SUITE_P(
    ControlAndUserinfo, ParseErrorTable,
    ::testing::Values(
        // The address is shown with its control characters escaped.
        ErrorCase{"https://h/\x01", R"(parse https://h/\x01: invalid control character in URL)"},
        ErrorCase{"https://h/x\x7F#y",
                  R"(parse https://h/x\x7f: invalid control character in URL)"},
        ErrorCase{std::string("https://h/\0x", 12),
                  R"(parse https://h/\x00x: invalid control character in URL)"},
        ErrorCase{"\thttps://h/", R"(parse \thttps://h/: invalid control character in URL)"},
        ErrorCase{"https://h/o/r\n", R"(parse https://h/o/r\n: invalid control character in URL)"},
        ErrorCase{"https://h/\x1b]0;t\x07",
                  R"(parse https://h/\x1b]0;t\a: invalid control character in URL)"},
        // C1 controls after the "#" are not refused, but shown escaped all the same.
        ErrorCase{"https://h/#\xC2\x9B%zz",
                  R"(parse https://h/#\u009b%zz: invalid URL escape "%zz")"},
        ErrorCase{"https://us er@h/", "parse https://us er@h/: invalid userinfo"},
        ErrorCase{"https://\xC3\xA9@h/", "parse https://\xC3\xA9@h/: invalid userinfo"},
        // The host is judged before the user information.
        ErrorCase{"https://a b@[x/", "parse https://a b@[x/: missing ']' in host"}));

}  // namespace
}  // namespace reporow::url
