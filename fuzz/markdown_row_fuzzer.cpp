// Fuzzes the row's composition. The first three input bytes give the lengths
// of the name, the address and the repository path (each cut to what is left),
// which follow in that order; the rest is the description.
//
// Whatever the pieces hold, the row must be one table row of five cells as a
// Markdown table reader splits it: one line, no CR or LF, and exactly six
// pipes that no backslash escapes. (A pipe after an odd number of backslashes
// is escaped; one after an even number greater than zero is never written, so
// readers that take any backslash before a pipe as its escape split the row
// alike.) Each cell must give its piece back: the link's text and the
// description are their pieces with each line break a blank once the
// backslash escapes are undone, and no unescaped "\", "|", "[", "]" or "<"
// is left in them; the link's destination and each of the six badge
// addresses hold no blank, control, "<", ">", "(", ")", "\" or "|", and
// percent-decode to what the address and the path percent-decode to.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "row/steps.h"

namespace {

using reporow::fuzz::check;

constexpr std::size_t kMaxInput = 64 * 1024;

// The piece of `length` bytes at the front of `input`, taken off it.
std::string_view take(std::string_view& input, std::size_t length) {
  std::string_view piece = input.substr(0, length);
  input.remove_prefix(piece.size());
  return piece;
}

// The text between the pipes that no backslash escapes (an odd number of
// backslashes before a pipe escapes it), the pieces before the first and
// after the last included.
std::vector<std::string_view> splitAtUnescapedPipes(std::string_view row) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t backslashes = 0;
  for (std::size_t at = 0; at < row.size(); ++at) {
    if (row[at] == '|') {
      check(backslashes == 0 || backslashes % 2 == 1,
            "a pipe follows an even number of backslashes", row);
      if (backslashes % 2 == 0) {
        pieces.push_back(row.substr(start, at - start));
        start = at + 1;
      }
    }
    backslashes = row[at] == '\\' ? backslashes + 1 : 0;
  }
  pieces.push_back(row.substr(start));
  return pieces;
}

// `text` with each line break (CR LF, CR, LF) one blank.
std::string lineBreaksAsBlanks(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' || text[at] == '\n') {
      out += ' ';
      if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    } else {
      out += text[at];
    }
  }
  return out;
}

// A cell's text with its backslash escapes undone; fails on a special
// character left unescaped.
std::string unescapedCellText(std::string_view text, std::string_view row) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (c == '\\') {
      check(at + 1 < text.size(), "a cell text ends in a lone backslash", row);
      c = text[++at];
      check(std::string_view("\\|[]<").find(c) != std::string_view::npos,
            "a backslash escapes what needs no escape", row);
    } else {
      check(std::string_view("|[]<").find(c) == std::string_view::npos,
            "a cell text holds an unescaped special character", row);
    }
    out += c;
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// `text` with every %XX (two hex digits) decoded, left to right.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 2 < text.size() && hexValue(text[at + 1]) >= 0 &&
        hexValue(text[at + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2]));
      at += 2;
    } else {
      out += text[at];
    }
  }
  return out;
}

// A link destination as the row holds it: nothing that would end or break it.
void checkDestination(std::string_view destination, std::string_view row) {
  for (unsigned char c : destination) {
    check(c > 0x20 && c != 0x7F &&
              std::string_view("<>()\\|").find(static_cast<char>(c)) == std::string_view::npos,
          "a link destination holds a byte it must encode", row);
  }
}

// The destinations of the images "![](DEST)" in a badge cell.
std::vector<std::string_view> imageDestinations(std::string_view cell, std::string_view row) {
  std::vector<std::string_view> destinations;
  for (std::size_t at = cell.find("![]("); at != std::string_view::npos;
       at = cell.find("![](", at)) {
    std::size_t start = at + 4;
    std::size_t end = cell.find(')', start);
    check(end != std::string_view::npos, "a badge image is not closed", row);
    destinations.push_back(cell.substr(start, end - start));
    at = end;
  }
  return destinations;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > kMaxInput) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::string_view name = take(input, data[0]);
  const std::string_view address = take(input, data[1]);
  const std::string_view path = take(input, data[2]);
  const std::string_view desc = input;
  const std::string row = reporow::composeRow(name, address, desc, path);

  check(row.find_first_of("\r\n") == std::string::npos, "the row holds a line break", row);
  std::vector<std::string_view> cells = splitAtUnescapedPipes(row);
  check(cells.size() == 7, "the row has other than six unescaped pipes", row);
  check(cells.front().empty() && cells.back().empty(), "the row does not open and end with a pipe",
        row);

  // " [NAME](ADDRESS) ": the name runs to the first "]" that no backslash escapes.
  std::string_view link = cells[1];
  check(link.starts_with(" [") && link.ends_with(") "), "the first cell is no link", row);
  std::size_t close = 2;
  while (close < link.size() && link[close] != ']') close += link[close] == '\\' ? 2 : 1;
  check(link.substr(std::min(close, link.size())).starts_with("]("),
        "the link's text does not end with \"](\"", row);
  reporow::fuzz::checkSameText(lineBreaksAsBlanks(name),
                               unescapedCellText(link.substr(2, close - 2), row),
                               "the link's text is not the name");
  std::string_view destination = link.substr(close + 2, link.size() - close - 4);
  checkDestination(destination, row);
  check(percentDecoded(destination) == percentDecoded(address),
        "the link's destination names another address", row);

  std::string_view descCell = cells[2];
  check(descCell.size() >= 2 && descCell.front() == ' ' && descCell.back() == ' ',
        "the description cell is not set off by blanks", row);
  reporow::fuzz::checkSameText(lineBreaksAsBlanks(desc),
                               unescapedCellText(descCell.substr(1, descCell.size() - 2), row),
                               "the description cell is not the description");

  const std::size_t imagesPerCell[] = {1, 1, 4};
  const std::string decodedPath = percentDecoded(path);
  for (std::size_t cell = 0; cell < 3; ++cell) {
    std::vector<std::string_view> badges = imageDestinations(cells[3 + cell], row);
    check(badges.size() == imagesPerCell[cell], "a badge cell holds another number of images", row);
    for (std::string_view badge : badges) {
      checkDestination(badge, row);
      check(percentDecoded(badge).ends_with(decodedPath), "a badge names another path", row);
    }
  }
  return 0;
}
