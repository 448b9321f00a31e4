// How many terminal columns a text takes, measured as terminals and Markdown
// table writers measure it.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "reporow/text.h"
#include "utf8.h"

namespace reporow::text {

namespace {

struct WidthRange {
  char32_t first;
  char32_t last;
  unsigned char width;
};

constexpr WidthRange kWidths[] = {
#include "display_width_ranges.inc"
};

std::size_t codePointWidth(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return 1;
  // The first range whose end is not below cp decides.
  const WidthRange* range =
      std::lower_bound(std::begin(kWidths), std::end(kWidths), cp,
                       [](const WidthRange& r, char32_t value) { return r.last < value; });
  return range == std::end(kWidths) || cp < range->first ? 1 : range->width;
}

}  // namespace

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t cp = 0;
    std::size_t length = decodeUtf8(text, at, cp);
    if (length == 0) {  // not valid UTF-8: one replacement character per byte
      width += 1;
      at += 1;
      continue;
    }
    width += codePointWidth(cp);
    at += length;
  }
  return width;
}

}  // namespace reporow::text
