/*
 * Reports broken invariants for the fuzz targets and cuts their inputs into pieces. A text
 * mismatch prints the first differing line and ends in `fail`, whose abort a fuzzer records as a
 * crash. The pieces are views, so the input must outlive them.
 */
#include "fuzz_check.h"

#include <algorithm>  // std::min
#include <cstdio>     // std::fprintf
#include <cstdlib>    // std::abort

namespace reporow::fuzz {

void fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

void checkSameText(std::string_view expected, std::string_view actual, std::string_view what) {
  if (expected == actual) return;
  std::size_t at = 0;
  std::size_t common = std::min(expected.size(), actual.size());
  while (at < common && expected[at] == actual[at]) ++at;
  // Looks back for the start of the differing line: for "ab\ncd" against "ab\ncx" the texts part
  // at 4, the line starts at 3, and "cd" and "cx" are printed.
  std::size_t lineStart = expected.rfind('\n', at == 0 ? 0 : at - 1);
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  auto lineOf = [lineStart](std::string_view text) {
    std::string_view rest = text.substr(std::min(lineStart, text.size()));
    return rest.substr(0, std::min(rest.find('\n'), std::size_t{200}));
  };
  std::fprintf(stderr, "expected: %.*s\nactual:   %.*s\n",
               static_cast<int>(lineOf(expected).size()), lineOf(expected).data(),
               static_cast<int>(lineOf(actual).size()), lineOf(actual).data());
  fail(what);
}

std::vector<std::string_view> chunksFor(std::string_view input, std::uint8_t seed) {
  // Seed 0xC5 gives pieces of 1 to 6 bytes, varying, with empty ones mixed in. The same seed
  // repeats the same cuts.
  const std::size_t largest = 1 + (seed & 0x3F);
  const bool varying = (seed & 0x40) != 0;
  const bool emptyPieces = (seed & 0x80) != 0;
  std::uint32_t state = 0x9E3779B9u ^ seed;  // xorshift32, never zero
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::vector<std::string_view> chunks;
  std::size_t at = 0;
  while (at < input.size()) {
    if (emptyPieces && next() % 4 == 0) chunks.push_back(input.substr(at, 0));
    // At least 1, so the loop advances even when empty pieces are inserted.
    std::size_t size = varying ? 1 + next() % largest : largest;
    chunks.push_back(input.substr(at, size));
    at += chunks.back().size();
  }
  return chunks;
}

}  // namespace reporow::fuzz
