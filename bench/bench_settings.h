// What the parser bench runs: its settings, input sizes and shape sizes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#ifndef REPOROW_PAGES_DIR
#define REPOROW_PAGES_DIR "../shared/pages"
#endif

namespace reporow::bench {

inline constexpr std::size_t kMixBytes = 5'000'000;
inline constexpr std::size_t kTextRunBytes = 50'000'000;
inline constexpr std::size_t kHugeTextRunBytes = 100'000'000;
inline constexpr std::size_t kMiB = 1024 * 1024;

struct Settings {
  std::string pagesDir = REPOROW_PAGES_DIR;
  std::size_t maxN = 1'000'000;
  std::size_t gumboMaxN = 1'000;
  bool peakMemory = true;
  std::string writeInputsDir;
  std::string resultsDir;  // where the results files for the charts go; none when empty
};

#ifdef REPOROW_BENCH_GUMBO
inline constexpr bool kHaveGumbo = true;
#else
inline constexpr bool kHaveGumbo = false;
#endif

// n = 1,000, 10,000, ... up to maxN; each is run at n and 2n.
inline std::vector<std::size_t> shapeSizes(std::size_t maxN) {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1'000; n <= maxN; n *= 10) sizes.push_back(n);
  return sizes;
}

inline std::string shapeLabel(const std::string& shape, std::size_t n) {
  return shape + "/" + std::to_string(n);
}

}  // namespace reporow::bench
