// How the row's pieces are written into it so that the row stays one table row
// and shows what the page holds: cell text with Markdown's special characters
// escaped, link destinations with the bytes that would end or break them
// percent-encoded.
#pragma once

#include <cstddef>
#include <string_view>

namespace reporow {

enum class Escaping : unsigned char {
  // The row's own text: written as it is.
  None,
  // The text of a cell (the name, the description): each line break (CR LF,
  // CR or LF) becomes one blank, and "\", "|", "[", "]" and "<" get a
  // backslash before them, so that the text splits no cell, ends no row and
  // opens no link, image or HTML tag.
  CellText,
  // A link destination (the typed address, the badges' repository path):
  // blanks, "<", ">", "(", ")", "\", "|" and the bytes 0x00-0x1F and 0x7F
  // become %XX (upper-case hex), so that the destination ends only where the
  // row ends it and still names the same address.
  LinkDestination,
};

// Whether `text` is written unchanged under `escaping`.
bool writtenAsIs(std::string_view text, Escaping escaping);

// The size of `text` once escaped.
std::size_t escapedSize(std::string_view text, Escaping escaping);

// Every byte becomes at most this many.
inline constexpr std::size_t kMaxEscapedBytesPerByte = 3;

// Writes `text` escaped to `out`, which has room for escapedSize(text) bytes;
// returns how many it wrote. A CR at the end of `text` becomes a blank of its
// own, so a caller that escapes a text in pieces keeps each CR LF in one piece.
std::size_t escapeInto(std::string_view text, Escaping escaping, char* out);

}  // namespace reporow
