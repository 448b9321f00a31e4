#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "reporow/text.h"

namespace reporow::text {
namespace {

struct QuoteCase {
  std::string_view input;
  std::string_view quoted;
};

TEST(QuoteForMessage, EscapesLikeTheMessagesShowValues) {
  using namespace std::string_view_literals;
  const std::vector<QuoteCase> cases = {
      {"", R"("")"},
      {"yes", R"("yes")"},
      {" a b ", R"(" a b ")"},
      {R"(say "hi" \o/)", R"("say \"hi\" \\o/")"},
      {"'single'", R"("'single'")"},
      // Named control escapes, then \x for the other C0 controls and DEL.
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\0\x01\x1b\x1f\x7f"sv, R"("\x00\x01\x1b\x1f\x7f")"},
      // Bytes that are not valid UTF-8, one \x each.
      {"\xff", R"("\xff")"},
      {"a\x80z", R"("a\x80z")"},
      {"\xe2\x82", R"("\xe2\x82")"},  // truncated sequence
      {"\xe2\x82x", R"("\xe2\x82x")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong "/"
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},          // overlong, three bytes
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // a surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", R"("\xf8\x88\x80\x80\x80")"},
      // Printable multi-byte characters pass unchanged.
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xe2\x82\xac", "\"\xe2\x82\xac\""},  // U+20AC EURO SIGN
      {"\xe4\xb8\xad\xe6\x96\x87", "\"\xe4\xb8\xad\xe6\x96\x87\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // U+1F600
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},          // U+FFFD itself is printable
      // Non-printable characters: C1 controls, spaces other than U+0020, format
      // characters, unassigned and private-use code points.
      {"\xc2\x80", R"("\u0080")"},
      {"\xc2\x9f", R"("\u009f")"},
      {"\xc2\xa0", R"("\u00a0")"},      // NO-BREAK SPACE
      {"\xc2\xad", R"("\u00ad")"},      // SOFT HYPHEN
      {"\xe2\x80\x8b", R"("\u200b")"},  // ZERO WIDTH SPACE
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"\xe3\x80\x80", R"("\u3000")"},          // IDEOGRAPHIC SPACE
      {"\xef\xbb\xbf", R"("\ufeff")"},          // BYTE ORDER MARK
      {"\xee\x80\x80", R"("\ue000")"},          // private use
      {"\xef\xbf\xbf", R"("\uffff")"},          // noncharacter
      {"\xf0\x9d\x85\xb3", R"("\U0001d173")"},  // MUSICAL SYMBOL BEGIN BEAM
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // LANGUAGE TAG
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
      {"\xf0\xb0\x80\x80x", "\"\xf0\xb0\x80\x80x\""},  // U+30000, a CJK ideograph
      {"\xf1\x80\x80\x80", R"("\U00040000")"},         // unassigned plane
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(std::string(c.quoted));
    EXPECT_EQ(quoteForMessage(c.input), c.quoted);
  }
}

TEST(EscapeControls, EscapesControlCharactersAndNothingElse) {
  using namespace std::string_view_literals;
  const std::vector<QuoteCase> cases = {
      {"", ""},
      {"http://example.org/a b?q=\"x\"", "http://example.org/a b?q=\"x\""},  // no quotes added
      {R"(back\slash)", R"(back\slash)"},  // backslashes stay single
      // C0 controls, TAB and LF included, and DEL.
      {"a\tb\nc\rd", R"(a\tb\nc\rd)"},
      {"/o/\x1b]0;title\x07", R"(/o/\x1b]0;title\a)"},
      {"\0\x01\x1f\x7f"sv, R"(\x00\x01\x1f\x7f)"},
      // C1 controls as characters, and as lone bytes that an 8-bit terminal reads.
      {"\xc2\x9b"
       "31m",
       R"(\u009b31m)"},
      {"\xc2\x80\xc2\x9f", R"(\u0080\u009f)"},
      {"x\x9by", R"(x\x9by)"},
      {"\x85", R"(\x85)"},
      // Everything else passes as it is, printable or not, valid UTF-8 or not.
      {"\xc2\xa0\xc2\xad", "\xc2\xa0\xc2\xad"},                  // U+00A0, U+00AD
      {"\xe2\x82\xac\xe4\xb8\xad", "\xe2\x82\xac\xe4\xb8\xad"},  // C1-range continuation bytes
      {"\xe2\x80\x8b\xef\xbb\xbf", "\xe2\x80\x8b\xef\xbb\xbf"},
      {"\xff\xfe\xc2", "\xff\xfe\xc2"},
      {"\xe2\x82", "\xe2\\x82"},  // truncated: the lone 0x82 is a C1 byte
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(std::string(c.quoted));
    EXPECT_EQ(escapeControls(c.input), c.quoted);
  }
}

}  // namespace
}  // namespace reporow::text
