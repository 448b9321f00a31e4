// What every fuzz target shares: stopping on a broken invariant, and cutting an
// input into the chunks that its first bytes choose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace reporow::fuzz {

// Writes what broke (and, when given, the text that shows it) to standard error
// and aborts; libFuzzer and the replay driver both report the abort as a finding.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

inline void check(bool holds, std::string_view what, std::string_view detail = {}) {
  if (!holds) fail(what, detail);
}

// Fails unless `text` is free of raw C0 controls and DEL, as every message is.
inline void checkNoRawControls(std::string_view text, std::string_view what) {
  for (unsigned char c : text) check(c >= 0x20 && c != 0x7F, what, text);
}

// Fails, showing the first line where the two texts part, unless they are equal.
void checkSameText(std::string_view expected, std::string_view actual, std::string_view what);

// Cuts `input` into the pieces that `seed` chooses. Its low six bits give the
// largest piece (1 to 64 bytes; seed 0 feeds one byte at a time), bit 6 makes
// the sizes vary at random up to that largest piece, and bit 7 slips empty
// pieces in between.
std::vector<std::string_view> chunksFor(std::string_view input, std::uint8_t seed);

}  // namespace reporow::fuzz
