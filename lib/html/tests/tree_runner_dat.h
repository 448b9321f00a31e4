// Reader for html5lib tree-construction files (.dat): one TreeCase per #data.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace reporow::html::testing {

struct TreeCase {
  std::string file;   // file name, e.g. "tests1.dat"
  std::size_t index;  // 1-based position of the case within its file
  std::size_t line;   // line of its "#data" heading
  std::string data;   // the input, without the final newline
  // "#document-fragment": the context element, e.g. "td" or "svg path".
  std::optional<std::string> fragmentContext;
  // "#script-on" / "#script-off"; empty when the case holds for both settings.
  std::optional<bool> scripting;
  std::string expected;  // the "#document" dump, lines joined with "\n"
};

// Reads every case of one .dat file; throws std::runtime_error when the file
// cannot be read.
std::vector<TreeCase> readDatFile(const std::filesystem::path& path);

}  // namespace reporow::html::testing
