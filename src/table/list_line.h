// The address of a line of list input as people write such lists: a bare
// address, a Markdown list item, a link or an autolink, with a comment after
// it or none.
#pragma once

#include <optional>
#include <string_view>

namespace reporow::table {

// The address that `line` (trimmed, neither blank, nor a comment, nor a table
// line) gives, a view into it:
// - a list item ("- ", "* ", "+ ", "1. ", "1) "): the destination of its first
//   link ("[text](ADDRESS)", never an image's) or autolink ("<ADDRESS>"), or
//   the first "http://" or "https://" address in its text, as Markdown
//   renderers link it (without the punctuation that ends a sentence); failing
//   those, its text;
// - a line that opens with a link or an autolink: that link's destination;
// - any other line: itself.
// A comment (a blank, then "#", then anything; or a list item's text that
// opens with "#") is cut off a text that is no link. None when nothing is left: an empty list item,
// say.
std::optional<std::string_view> addressOfListLine(std::string_view line);

}  // namespace reporow::table
