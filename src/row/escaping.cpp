// Escaping the row's cell texts and link destinations.
#include "row/escaping.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace reporow {

namespace {

// The bytes each escaping changes. Written with "|", not "||", so that a run
// of bytes can be tested many at once.
constexpr bool changedInCellText(unsigned char c) {
  return (c == '\\') | (c == '|') | (c == '[') | (c == ']') | (c == '<') | (c == '\r') |
         (c == '\n');
}

constexpr bool changedInLinkDestination(unsigned char c) {
  return (c <= 0x20) | (c == 0x7F) | (c == '<') | (c == '>') | (c == '(') | (c == ')') |
         (c == '\\') | (c == '|');
}

// What one byte becomes: `size` bytes of `bytes`, or itself when size is 0.
struct Replacement {
  std::array<char, kMaxEscapedBytesPerByte> bytes{};
  unsigned char size = 0;
};
using ReplacementTable = std::array<Replacement, 256>;

constexpr ReplacementTable cellTextTable() {
  ReplacementTable table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (changedInCellText(byte)) table[byte] = {{'\\', static_cast<char>(byte)}, 2};
  }
  table['\n'] = {{' '}, 1};
  table['\r'] = {{' '}, 1};  // and an LF right after it is dropped
  return table;
}

constexpr ReplacementTable linkDestinationTable() {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  ReplacementTable table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (changedInLinkDestination(byte)) {
      table[byte] = {{'%', kHex[byte >> 4], kHex[byte & 0xF]}, 3};
    }
  }
  return table;
}

constexpr ReplacementTable kCellText = cellTextTable();
constexpr ReplacementTable kLinkDestination = linkDestinationTable();

// The table for `escaping`; none for the row's own text.
const ReplacementTable* tableFor(Escaping escaping) {
  switch (escaping) {
    case Escaping::CellText:
      return &kCellText;
    case Escaping::LinkDestination:
      return &kLinkDestination;
    case Escaping::None:
      break;
  }
  return nullptr;
}

// Whether `changed` holds for a byte of `text`. Blocks of bytes are tested
// whole, with no early way out, so that the compiler can test them many at
// once: a description of hundreds of MiB is scanned in a few tens of ms.
template <bool changed(unsigned char)>
bool anyChanged(std::string_view text) {
  constexpr std::size_t kBlock = 256;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = 0;
  for (; at + kBlock <= text.size(); at += kBlock) {
    unsigned char any = 0;
    for (std::size_t i = 0; i < kBlock; ++i)
      any |= static_cast<unsigned char>(changed(bytes[at + i]));
    if (any != 0) return true;
  }
  for (; at < text.size(); ++at) {
    if (changed(bytes[at])) return true;
  }
  return false;
}

bool isCrLf(std::string_view text, std::size_t at) {
  return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
}

}  // namespace

bool writtenAsIs(std::string_view text, Escaping escaping) {
  switch (escaping) {
    case Escaping::CellText:
      return !anyChanged<changedInCellText>(text);
    case Escaping::LinkDestination:
      return !anyChanged<changedInLinkDestination>(text);
    case Escaping::None:
      break;
  }
  return true;
}

std::size_t escapedSize(std::string_view text, Escaping escaping) {
  const ReplacementTable* table = tableFor(escaping);
  if (table == nullptr) return text.size();
  std::size_t size = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    unsigned char replaced = (*table)[static_cast<unsigned char>(text[at])].size;
    size += replaced == 0 ? 1 : replaced;
    if (escaping == Escaping::CellText && isCrLf(text, at)) ++at;
  }
  return size;
}

std::size_t escapeInto(std::string_view text, Escaping escaping, char* out) {
  const ReplacementTable* table = tableFor(escaping);
  if (table == nullptr) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    return text.size();
  }
  char* const start = out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const Replacement& replacement = (*table)[static_cast<unsigned char>(text[at])];
    if (replacement.size == 0) {
      *out++ = text[at];
      continue;
    }
    std::memcpy(out, replacement.bytes.data(), replacement.size);
    out += replacement.size;
    if (escaping == Escaping::CellText && isCrLf(text, at)) ++at;
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace reporow
