// Peak memory per input: each input is parsed in a fresh child process (this
// same executable, re-run in its peak-memory mode), which reports its own peak
// resident set, so no figure includes another input's or the parent's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace reporow::bench {

// What a child parses: "empty", "page:FILE" (a saved page, streamed from disk),
// "mix:BYTES", "text:BYTES" or "shape:NAME:N" (generated and streamed).
struct PeakMemoryRequest {
  std::string input;
  std::string engine;  // "ours" (as the command parses) or "gumbo" (whole input in memory)
  bool whole = false;  // ours: the input held whole in memory and fed in one piece
};

struct PeakMemoryResult {
  std::size_t inputBytes = 0;
  std::size_t maxResidentBytes = 0;
  bool titleFound = false;
};

// Runs one child; nothing when it could not run or failed.
std::optional<PeakMemoryResult> measurePeakMemory(const PeakMemoryRequest& request,
                                                  const std::string& pagesDir);

// The child's side: parses the input, then prints its peak resident bytes and
// whether it found a title; status 2 for an input or engine it does not know.
int runPeakMemoryChild(const PeakMemoryRequest& request, const std::string& pagesDir);

}  // namespace reporow::bench
