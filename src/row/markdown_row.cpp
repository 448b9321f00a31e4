// Markdown output: the table's two header lines and the repository row.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "row/escaping.h"
#include "row/steps.h"

#ifndef REPOROW_BADGE_BASE
#define REPOROW_BADGE_BASE "https://img.shields.io"
#endif

namespace reporow {

namespace {

// The badge-image service's origin: scheme and host, no trailing "/".
constexpr std::string_view badgeBase = REPOROW_BADGE_BASE;
static_assert(!badgeBase.empty() && badgeBase.back() != '/');

// What comes before each badge's repository path: the text that closes the
// previous piece, the image's opening, the service's origin and its path.
#define REPOROW_BADGE(before, path) before REPOROW_BADGE_BASE path
constexpr std::string_view kBadges[] = {
    REPOROW_BADGE(" | ![](", "/github/stars"),           // Popularity
    REPOROW_BADGE(") | ![](", "/github/languages/top"),  // Language
    REPOROW_BADGE(") | ![](", "/github/repo-size"),      // Metadata: size,
    REPOROW_BADGE(")<br>![](", "/github/license"),       // licence,
    REPOROW_BADGE(") <br> ![](", "/github/forks"),       // forks
    REPOROW_BADGE(") <br> ![](", "/github/watchers"),    // and watchers
};
#undef REPOROW_BADGE

}  // namespace

std::string_view headerLine1() {
  return "| Name | Description | Popularity | Language | Metadata |";
}

std::string_view headerLine2() {
  return "| ---------- | :---------- | :----------: | :----------: | :----------: |";
}

RowPieces rowPieces(std::string_view name, std::string_view repourl, std::string_view desc,
                    std::string_view repositoryPath) {
  const RowPiece text{name, Escaping::CellText};
  const RowPiece address{repourl, Escaping::LinkDestination};
  const RowPiece description{desc, Escaping::CellText};
  const RowPiece path{repositoryPath, Escaping::LinkDestination};
  return {RowPiece{"| ["}, text, {"]("},       address, {") | "},     description,
          {kBadges[0]},    path, {kBadges[1]}, path,    {kBadges[2]}, path,
          {kBadges[3]},    path, {kBadges[4]}, path,    {kBadges[5]}, path,
          {") |"}};
}

void forEachRowBatch(const RowPieces& pieces, std::string_view lineEnd,
                     const std::function<void(RowBatch)>& take) {
  constexpr std::size_t kBufferSize = 64 * 1024;
  // Below this much room the batch is handed over and the buffer starts again.
  constexpr std::size_t kLeastRoom = kBufferSize / 8;
  std::unique_ptr<char[]> buffer;  // made when a piece first needs escaping
  std::size_t used = 0;
  std::vector<std::string_view> batch;
  batch.reserve(pieces.size() + 1);
  auto handOver = [&] {
    take(batch);
    batch.clear();
    used = 0;
  };
  for (const RowPiece& piece : pieces) {
    if (writtenAsIs(piece.text, piece.escaping)) {
      if (!piece.text.empty()) batch.push_back(piece.text);
      continue;
    }
    if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    for (std::string_view rest = piece.text; !rest.empty();) {
      if (kBufferSize - used < kLeastRoom) handOver();
      // As much as surely fits, and an LF whose CR would end the part.
      std::size_t part = std::min(rest.size(), (kBufferSize - used) / kMaxEscapedBytesPerByte - 1);
      if (part < rest.size() && rest[part - 1] == '\r' && rest[part] == '\n') ++part;
      std::size_t written = escapeInto(rest.substr(0, part), piece.escaping, buffer.get() + used);
      batch.emplace_back(buffer.get() + used, written);
      used += written;
      rest.remove_prefix(part);
    }
  }
  if (!lineEnd.empty()) batch.push_back(lineEnd);
  take(batch);
}

std::string composeRow(std::string_view name, std::string_view repourl, std::string_view desc,
                       std::string_view repositoryPath) {
  RowPieces pieces = rowPieces(name, repourl, desc, repositoryPath);
  std::size_t size = 0;
  for (const RowPiece& piece : pieces) size += escapedSize(piece.text, piece.escaping);
  std::string row;
  row.reserve(size);
  forEachRowBatch(pieces, {}, [&row](RowBatch batch) {
    for (std::string_view text : batch) row += text;
  });
  return row;
}

}  // namespace reporow
