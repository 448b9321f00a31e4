// Escaping the row's cell texts and link destinations.
#include "row/escaping.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace reporow {

namespace {

// What one byte becomes: `size` bytes of `bytes`, or itself when size is 0.
struct Replacement {
  std::array<char, kMaxEscapedBytesPerByte> bytes{};
  unsigned char size = 0;
};
using ReplacementTable = std::array<Replacement, 256>;

constexpr ReplacementTable cellTextTable() {
  ReplacementTable table{};
  for (char special : std::string_view("\\|[]<")) {
    table[static_cast<unsigned char>(special)] = {{'\\', special}, 2};
  }
  table['\n'] = {{' '}, 1};
  table['\r'] = {{' '}, 1};  // and an LF right after it is dropped
  return table;
}

constexpr ReplacementTable linkDestinationTable() {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  ReplacementTable table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    bool encoded =
        byte <= 0x20 || byte == 0x7F ||
        std::string_view("<>()\\|").find(static_cast<char>(byte)) != std::string_view::npos;
    if (encoded) table[byte] = {{'%', kHex[byte >> 4], kHex[byte & 0xF]}, 3};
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

bool isCrLf(std::string_view text, std::size_t at) {
  return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
}

}  // namespace

bool writtenAsIs(std::string_view text, Escaping escaping) {
  const ReplacementTable* table = tableFor(escaping);
  if (table == nullptr) return true;
  for (unsigned char c : text) {
    if ((*table)[c].size != 0) return false;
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
