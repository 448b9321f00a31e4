#include <gtest/gtest.h>

#include "reporow/text.h"

namespace reporow::text::ascii {
namespace {

TEST(Ascii, ComparesLettersWithoutCaseAndNothingElse) {
  EXPECT_TRUE(equalsIgnoringCase("Content-Encoding", "content-ENCODING"));
  EXPECT_FALSE(equalsIgnoringCase("gzip", "gzip "));
  EXPECT_FALSE(equalsIgnoringCase("[", "{"));  // 0x5B and 0x7B differ by the case bit only
  EXPECT_FALSE(equalsIgnoringCase("\xc3\x84", "\xc3\xa4"));  // no case folding beyond ASCII
  EXPECT_TRUE(startsWithIgnoringCase("-//W3C//DTD HTML 4.01//EN", "-//w3c//dtd html 4.01//"));
  EXPECT_FALSE(startsWithIgnoringCase("-//W3C", "-//W3C//"));
  EXPECT_EQ(toLower("ExAmple.COM:80"), "example.com:80");
}

TEST(Ascii, TrimsBlanksTabsAndLineEnds) {
  EXPECT_EQ(trim(" \t gzip \r\n"), "gzip");
  EXPECT_EQ(trim(" \t\r\n"), "");
  EXPECT_EQ(trim("a b"), "a b");
  EXPECT_EQ(trim("\va\f"), "\va\f");  // only blank, tab, CR and LF
}

}  // namespace
}  // namespace reporow::text::ascii
