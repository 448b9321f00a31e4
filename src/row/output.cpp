// Unbuffered writes to the standard streams.
#include "row/output.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reporow {

namespace {

// Waits until `fd` takes more bytes; false (errno set) when poll itself fails.
bool waitUntilWritable(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  for (;;) {
    if (::poll(&entry, 1, -1) >= 0) return true;  // ready, or an error the write will report
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::string WriteResult::reason() const { return std::strerror(error); }

WriteResult writeText(int fd, std::string_view bytes) {
  const std::string_view pieces[] = {bytes};
  return writePieces(fd, pieces);
}

WriteResult writePieces(int fd, std::span<const std::string_view> pieces) {
  std::vector<iovec> vector;
  vector.reserve(pieces.size());
  for (std::string_view piece : pieces) {
    if (!piece.empty()) vector.push_back({const_cast<char*>(piece.data()), piece.size()});
  }
  std::span<iovec> left(vector);
  while (!left.empty()) {
    int count = static_cast<int>(std::min<std::size_t>(left.size(), IOV_MAX));
    ssize_t written = ::writev(fd, left.data(), count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable(fd)) continue;
      return {errno};
    }
    // Drop what went out; a piece written in part continues where it stopped.
    auto done = static_cast<std::size_t>(written);
    while (!left.empty() && done >= left.front().iov_len) {
      done -= left.front().iov_len;
      left = left.subspan(1);
    }
    if (done > 0) {
      left.front().iov_base = static_cast<char*>(left.front().iov_base) + done;
      left.front().iov_len -= done;
    }
  }
  return {};
}

WriteResult writeLine(int fd, std::string_view line) {
  const std::string_view pieces[] = {line, "\n"};
  return writePieces(fd, pieces);
}

BrokenPipeIgnored::BrokenPipeIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previous_);
}

BrokenPipeIgnored::~BrokenPipeIgnored() { ::sigaction(SIGPIPE, &previous_, nullptr); }

void writeTextIgnoringBrokenPipe(int fd, std::string_view bytes) {
  BrokenPipeIgnored ignored;
  (void)writeText(fd, bytes);  // its loss is not the run's end
}

void useDefaultBrokenPipe() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(SIGPIPE, &byDefault, nullptr);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
}

}  // namespace reporow
