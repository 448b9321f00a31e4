// Markdown output: the table's two header lines and the repository row.
#include <string>
#include <string_view>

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
  const std::string_view& path = repositoryPath;
  return {"| [",      name,       "](",       repourl,    ") | ", desc,       kBadges[0],
          path,       kBadges[1], path,       kBadges[2], path,   kBadges[3], path,
          kBadges[4], path,       kBadges[5], path,       ") |"};
}

std::string composeRow(std::string_view name, std::string_view repourl, std::string_view desc,
                       std::string_view repositoryPath) {
  RowPieces pieces = rowPieces(name, repourl, desc, repositoryPath);
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string row;
  row.reserve(size);
  for (std::string_view piece : pieces) row += piece;
  return row;
}

}  // namespace reporow
