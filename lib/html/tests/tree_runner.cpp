// html5lib_tree_runner: runs html5lib's tree-construction cases against the
// parser and compares the dumped trees.
//
//   html5lib_tree_runner [--known-failures FILE] [--case NAME] [--verbose]
//                        [--in-process] FOLDER
//
// Every .dat file directly in FOLDER is read (the scripted/ subfolder needs a
// script engine and is left out). A document case runs with each scripting
// setting it allows (both when it names none), fed whole, then in 1-byte and in
// 7-byte chunks; a fragment case runs whole. Each failing run prints one line:
// "file:index [mode]: diff", index counting the file's cases from 1. The last
// line is "N passed, M failed", counted in runs. The exit status is 0 when every
// failure is listed in the known-failures file, 1 otherwise, and 77 (skipped)
// when FOLDER is absent or holds no .dat file (1 then too under CI=true).
#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reporow/html/parser.h"
#include "shared_suite.h"
#include "tree_runner_dat.h"
#include "tree_runner_dump.h"
#include "tree_runner_isolated.h"

namespace fs = std::filesystem;
using namespace reporow::html;
using namespace reporow::html::testing;

namespace {

constexpr int kSkipped = 77;
constexpr unsigned kCaseTimeoutSeconds = 20;

struct Mode {
  bool scripting;
  std::size_t chunk;  // 0: the whole input at once
};

std::string modeName(const Mode& mode) {
  std::string name = mode.scripting ? "script-on, " : "script-off, ";
  name += mode.chunk == 0 ? "whole" : std::to_string(mode.chunk) + "-byte chunks";
  return name;
}

std::vector<Mode> modesFor(const TreeCase& tree) {
  std::vector<bool> settings;
  if (tree.scripting) {
    settings = {*tree.scripting};
  } else {
    settings = {true, false};
  }
  std::vector<Mode> modes;
  for (bool scripting : settings) {
    modes.push_back({scripting, 0});
    if (!tree.fragmentContext) {  // the fragment algorithm takes its input whole
      modes.push_back({scripting, 1});
      modes.push_back({scripting, 7});
    }
  }
  return modes;
}

Document parseCase(const TreeCase& tree, const Mode& mode) {
  ParserOptions options;
  options.scripting = mode.scripting;
  if (tree.fragmentContext) {
    std::string_view context = *tree.fragmentContext;
    Namespace ns = Namespace::HTML;
    if (context.starts_with("svg ")) {
      ns = Namespace::SVG;
      context.remove_prefix(4);
    } else if (context.starts_with("math ")) {
      ns = Namespace::MathML;
      context.remove_prefix(5);
    }
    return parseFragment(tree.data, ns, context, options);
  }
  Parser parser(options);
  const std::string_view input = tree.data;
  if (mode.chunk == 0) {
    parser.feed(input);
  } else {
    for (std::size_t at = 0; at < input.size(); at += mode.chunk) {
      parser.feed(input.substr(at, mode.chunk));
    }
  }
  return parser.finish();
}

// A line of a dump made safe for a one-line report: control bytes escaped,
// long lines cut.
std::string shown(std::string_view line) {
  constexpr std::size_t kLimit = 100;
  std::size_t end = std::min(line.size(), kLimit);
  while (end < line.size() && end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) {
    --end;  // cut before a UTF-8 sequence, not inside it
  }
  std::string out = "'";
  for (std::size_t i = 0; i < end; ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += end < line.size() ? "'..." : "'";
  return out;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The first line where the dumps part, e.g.
// "line 5 of 9: expected '|     <p>' got '|     \"x\"'".
std::string shortDiff(std::string_view expected, std::string_view actual) {
  const auto want = splitLines(expected);
  const auto got = splitLines(actual);
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  std::string diff = "line " + std::to_string(at + 1) + " of " + std::to_string(want.size()) + ": ";
  diff += at < want.size() ? "expected " + shown(want[at]) : "expected the end";
  diff += at < got.size() ? " got " + shown(got[at]) : " got the end";
  return diff;
}

Outcome runMode(const TreeCase& tree, const Mode& mode, bool verbose) {
  std::string actual;
  try {
    actual = dumpTree(*parseCase(tree, mode).root());
  } catch (const std::exception& error) {
    return {false, std::string("threw: ") + error.what()};
  }
  if (actual == tree.expected) return {true, {}};
  if (verbose) {
    std::cout << "---- " << tree.file << ':' << tree.index << " [" << modeName(mode) << "]\n"
              << "#data\n"
              << tree.data << "\n#expected\n"
              << tree.expected << "\n#actual\n"
              << actual << "\n----\n";
  }
  return {false, shortDiff(tree.expected, actual)};
}

// Known failures: one "file:index reason" per line; "#" starts a comment.
std::map<std::string, std::string> readKnownFailures(const fs::path& path) {
  std::map<std::string, std::string> known;
  std::ifstream in(path);
  if (!in) {
    std::cout << "note: no known-failures list at " << path.string() << "\n";
    return known;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t blank = line.find_first_of(" \t");
    const std::string key = line.substr(0, blank);
    const std::size_t reason =
        blank == std::string::npos ? blank : line.find_first_not_of(" \t", blank);
    if (reason == std::string::npos) {
      std::cout << "note: known failure " << key << " gives no reason\n";
      known[key] = "";
    } else {
      known[key] = line.substr(reason);
    }
  }
  return known;
}

struct Settings {
  std::optional<fs::path> knownFailures;
  std::string only;  // "file.dat" or "file.dat:index"; empty for all
  bool verbose = false;
  bool isolated = true;
  fs::path folder;
};

bool readSettings(int argc, char** argv, Settings& settings) {
  bool haveFolder = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--known-failures" && i + 1 < argc) {
      settings.knownFailures = argv[++i];
    } else if (arg == "--case" && i + 1 < argc) {
      settings.only = argv[++i];
    } else if (arg == "--verbose") {
      settings.verbose = true;
    } else if (arg == "--in-process") {
      settings.isolated = false;
    } else if (!arg.starts_with("--") && !haveFolder) {
      settings.folder = arg;
      haveFolder = true;
    } else {
      return false;
    }
  }
  return haveFolder;
}

bool selected(const Settings& settings, const TreeCase& tree) {
  if (settings.only.empty()) return true;
  return settings.only == tree.file ||
         settings.only == tree.file + ":" + std::to_string(tree.index);
}

std::vector<fs::path> datFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".dat")
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!readSettings(argc, argv, settings)) {
    std::cerr << "usage: html5lib_tree_runner [--known-failures FILE] [--case FILE[:INDEX]] "
                 "[--verbose] [--in-process] FOLDER\n";
    return 2;
  }
  std::error_code error;
  // A missing suite skips, but under CI=true it fails, so CI never passes by
  // skipping it.
  const int missing = reporow::html::testing::missingSharedIsFailure() ? 1 : kSkipped;
  const char* verdict = missing == 1 ? "failed (CI=true)" : "skipped";
  if (!fs::is_directory(settings.folder, error)) {
    std::cout << verdict << ": no tree-construction folder at " << settings.folder.string() << "\n";
    return missing;
  }
  const std::vector<fs::path> files = datFiles(settings.folder);
  if (files.empty()) {
    std::cout << verdict << ": no .dat file in " << settings.folder.string() << "\n";
    return missing;
  }
  if (fs::is_directory(settings.folder / "scripted", error)) {
    std::cout << "skipped: scripted/ (its cases need a script engine)\n";
  }
  std::map<std::string, std::string> known;
  if (settings.knownFailures) known = readKnownFailures(*settings.knownFailures);

  std::size_t passed = 0, failed = 0, knownFailed = 0;
  std::map<std::string, bool> listedCaseFailed;  // listed case -> failed in some run
  for (const fs::path& file : files) {
    std::vector<TreeCase> cases;
    try {
      cases = readDatFile(file);
    } catch (const std::exception& error) {
      std::cout << "FAIL " << file.filename().string() << ": " << error.what() << "\n";
      ++failed;
      continue;
    }
    for (const TreeCase& tree : cases) {
      if (!selected(settings, tree)) continue;
      const std::string key = tree.file + ":" + std::to_string(tree.index);
      const std::vector<Mode> modes = modesFor(tree);
      const auto run = [&](std::size_t i) { return runMode(tree, modes[i], settings.verbose); };
      std::vector<Outcome> outcomes;
      if (settings.isolated) {
        outcomes = runIsolated(modes.size(), run, kCaseTimeoutSeconds);
      } else {
        for (std::size_t i = 0; i < modes.size(); ++i) outcomes.push_back(run(i));
      }
      const auto listed = known.find(key);
      if (listed != known.end()) listedCaseFailed.emplace(key, false);
      for (std::size_t i = 0; i < modes.size(); ++i) {
        if (outcomes[i].passed) {
          ++passed;
          continue;
        }
        ++failed;
        if (listed != known.end()) {
          ++knownFailed;
          listedCaseFailed[key] = true;
        }
        std::cout << (listed != known.end() ? "known " : "FAIL ") << key << " ["
                  << modeName(modes[i]) << "]: " << outcomes[i].diff;
        if (listed != known.end()) std::cout << " (known: " << listed->second << ")";
        std::cout << "\n";
      }
    }
  }
  for (const auto& [key, reason] : known) {
    const auto seen = listedCaseFailed.find(key);
    if (seen != listedCaseFailed.end() && !seen->second) {
      std::cout << "stale: " << key << " passes in every run; drop it from the known failures\n";
    }
  }
  if (knownFailed > 0) std::cout << knownFailed << " of the failures are known\n";
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed > knownFailed ? 1 : 0;
}
