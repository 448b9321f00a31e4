// Markdown output: the table's two header lines and the repository row.
#include <string>
#include <string_view>

#include "reporow.h"

#ifndef REPOROW_BADGE_BASE
#define REPOROW_BADGE_BASE "https://img.shields.io"
#endif

namespace reporow {

namespace {

// The badge-image service's origin: scheme and host, no trailing "/".
constexpr std::string_view badgeBase = REPOROW_BADGE_BASE;
static_assert(!badgeBase.empty() && badgeBase.back() != '/');

}  // namespace

std::string_view headerLine1() {
  return "| Name | Description | Popularity | Language | Metadata |";
}

std::string_view headerLine2() {
  return "| ---------- | :---------- | :----------: | :----------: | :----------: |";
}

std::string composeRow(std::string_view name, std::string_view repourl, std::string_view desc,
                       std::string_view repositoryPath) {
  // Each badge: the text before its image address, and the service's path.
  struct Badge {
    std::string_view before;
    std::string_view path;
  };
  static constexpr Badge kBadges[] = {
      {" | ![](", "/github/stars"},           // Popularity
      {") | ![](", "/github/languages/top"},  // Language
      {") | ![](", "/github/repo-size"},      // Metadata: size,
      {")<br>![](", "/github/license"},       // licence,
      {") <br> ![](", "/github/forks"},       // forks
      {") <br> ![](", "/github/watchers"},    // and watchers
  };
  std::string row;
  row.reserve(64 + name.size() + repourl.size() + desc.size() +
              std::size(kBadges) * (badgeBase.size() + 32 + repositoryPath.size()));
  row += "| [";
  row += name;
  row += "](";
  row += repourl;
  row += ") | ";
  row += desc;
  for (const Badge& badge : kBadges) {
    row += badge.before;
    row += badgeBase;
    row += badge.path;
    row += repositoryPath;
  }
  row += ") |";
  return row;
}

}  // namespace reporow
