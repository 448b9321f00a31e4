// Unbuffered writes to the standard streams, and how a broken pipe ends them.
#pragma once

#include <signal.h>

#include <span>
#include <string>
#include <string_view>

namespace reporow {

// What became of a write.
struct [[nodiscard]] WriteResult {
  int error = 0;  // the errno of the call that failed; 0 when every byte went out
  bool ok() const { return error == 0; }
  // The system's text for the error ("No space left on device").
  std::string reason() const;
};

// Writes `bytes` to the file descriptor at once, unbuffered, in one write(2)
// (continued after a short write). A descriptor in non-blocking mode that
// would block is waited on with poll(2), so nothing is dropped. Into a pipe
// whose reading end is closed this raises SIGPIPE, whose default action ends
// the process; any other failure ends the write and is returned.
WriteResult writeText(int fd, std::string_view bytes);

// writeText for several pieces that make one text (a line, say), gathered into
// one writev(2) so that they need not be joined into another string first.
WriteResult writePieces(int fd, std::span<const std::string_view> pieces);

// writePieces of `line` and its line end.
WriteResult writeLine(int fd, std::string_view line);

// Ignores SIGPIPE for as long as the object lives.
class BrokenPipeIgnored {
 public:
  BrokenPipeIgnored();
  ~BrokenPipeIgnored();
  BrokenPipeIgnored(const BrokenPipeIgnored&) = delete;
  BrokenPipeIgnored& operator=(const BrokenPipeIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

// writeText for texts whose loss must not end the run (notices, failure
// texts): a broken pipe is ignored like any other write failure.
void writeTextIgnoringBrokenPipe(int fd, std::string_view bytes);

// A broken pipe ends the process by the signal's default action, even when the
// parent left SIGPIPE ignored or blocked.
void useDefaultBrokenPipe();

}  // namespace reporow
