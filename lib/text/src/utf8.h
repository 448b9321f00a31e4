// Decoding UTF-8 one sequence at a time, for the library's own use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace reporow::text {

// Decodes the UTF-8 sequence at `at`: its length, or 0 when the bytes there do
// not start a valid, shortest-form sequence of a scalar value.
inline std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& cp) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(at);
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    std::uint8_t continuation = byte(at + i);
    if (i == 1 ? (continuation < low || continuation > high) : (continuation & 0xC0) != 0x80) {
      return 0;
    }
    cp = (cp << 6) | (continuation & 0x3F);
  }
  return length;
}

}  // namespace reporow::text
