#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "reporow/text.h"

namespace reporow::text {
namespace {

TEST(DisplayWidth, CountsColumnsAsTerminalsDo) {
  const struct {
    std::string_view text;
    std::size_t width;
  } cases[] = {
      {"", 0},
      {"Name", 4},
      {"caf\xC3\xA9", 4},               // é precomposed
      {"cafe\xCC\x81", 4},              // e and a combining acute accent
      {"\xE4\xBD\x9C\xE4\xB8\x9A", 4},  // two CJK ideographs
      {"\xEF\xBC\xA1", 2},              // fullwidth A
      {"\xEF\xBD\xB1", 1},              // halfwidth katakana
      {"\xED\x95\x9C\xEA\xB8\x80", 4},  // two Hangul syllables
      {"\xE1\x84\x80\xE1\x85\xA1", 2},  // a leading and a medial jamo
      {"\xF0\x9F\x98\x80", 2},          // an emoji of wide presentation
      {"a\xE2\x80\x8B"
       "b",
       2},                                      // zero width space (a format character)
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 4},  // Hebrew
      {"tab\there", 7},                         // controls take no column
      {"\xFF\xC3(", 3},                         // invalid UTF-8: one a byte
      {"\xF0\xA0\x80\x80", 2},                  // CJK Extension B
      {"\xF0\xAF\xBF\xBD", 2},                  // unassigned in a CJK plane
      {"\xCD\xB8", 1},                          // unassigned elsewhere
  };
  for (const auto& c : cases) EXPECT_EQ(displayWidth(c.text), c.width) << c.text;
}

}  // namespace
}  // namespace reporow::text
