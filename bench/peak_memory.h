// Peak memory per input: each input is parsed in a fresh child process (the
// small program parser_peak_memory, built beside the bench), which reports its own peak
// resident set, so no figure includes another input's or the parent's.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>

namespace reporow::bench {

// A file descriptor that closes itself.
struct FileDescriptor {
  int fd;
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
};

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
  std::size_t nodes = 0;  // ours: the tree's nodes; gumbo: 0
};

// Runs one child (parser_peak_memory, from this executable's folder); nothing
// when it could not run or failed.
std::optional<PeakMemoryResult> measurePeakMemory(const PeakMemoryRequest& request,
                                                  const std::string& pagesDir);

}  // namespace reporow::bench
