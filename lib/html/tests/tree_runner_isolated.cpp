// The child writes one record per finished run to a pipe: "<index> P\n" or
// "<index> F <diff>\n"; the parent reads them to the end, then reaps the child.
#include "tree_runner_isolated.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string_view>

namespace reporow::html::testing {

namespace {

// A pipe may take only part of the bytes, so the loop sends the rest and retries when a signal
// interrupts it. Any other error ends the write quietly; the parent then treats the missing record
// as an unreported run.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Returns at end of input, which comes once no process holds the write end open. The parent
// therefore closes its own copy first, or this would block forever.
std::string readAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// One alarm covers all the runs together, not each run alone.
[[noreturn]] void runChild(int fd, std::size_t count,
                           const std::function<Outcome(std::size_t)>& run,
                           unsigned timeoutSeconds) {
  ::alarm(timeoutSeconds);
  for (std::size_t i = 0; i < count; ++i) {
    const Outcome outcome = run(i);
    writeAll(fd, std::to_string(i) + (outcome.passed ? " P\n" : " F " + outcome.diff + "\n"));
  }
  // _exit flushes no stream buffers, so text that run printed would be lost without this.
  std::cout.flush();
  ::_exit(0);
}

// The timeout is tested first because SIGALRM would also match the general signal case.
std::string childEnd(int status, unsigned timeoutSeconds) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    return "timed out after " + std::to_string(timeoutSeconds) + " s";
  }
  if (WIFSIGNALED(status)) {
    return std::string("crashed (") + ::strsignal(WTERMSIG(status)) + ")";
  }
  return "exited with status " + std::to_string(WEXITSTATUS(status)) + " before reporting";
}

}  // namespace

std::vector<Outcome> runIsolated(std::size_t count, const std::function<Outcome(std::size_t)>& run,
                                 unsigned timeoutSeconds) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Text still buffered at the fork would be copied into the child and printed twice.
  std::cout.flush();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(fds[0]);
    runChild(fds[1], count, run, timeoutSeconds);
  }
  ::close(fds[1]);
  // Reading comes before waitpid: a child blocked on a full pipe could never exit.
  const std::string records = readAll(fds[0]);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  std::vector<Outcome> outcomes(count);
  std::vector<bool> reported(count, false);
  std::size_t start = 0;
  while (start < records.size()) {
    std::size_t end = records.find('\n', start);
    if (end == std::string::npos) break;  // a record cut short by a crash
    const std::string_view record(records.data() + start, end - start);
    start = end + 1;
    const std::size_t blank = record.find(' ');
    const std::size_t index = std::stoul(std::string(record.substr(0, blank)));
    if (index >= count || blank + 1 >= record.size()) continue;
    outcomes[index].passed = record[blank + 1] == 'P';
    if (!outcomes[index].passed && blank + 3 <= record.size()) {
      outcomes[index].diff = std::string(record.substr(blank + 3));
    }
    reported[index] = true;
  }
  // Runs go in order, so the first one unreported is the one that broke.
  const std::string reason = childEnd(status, timeoutSeconds);
  // If run 2 of 6 crashes, runs 0 and 1 keep their outcomes, 2 gets the reason and 3 to 5 are
  // marked as not run.
  bool broken = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (reported[i]) continue;
    outcomes[i] = Outcome{false, broken ? "not run: an earlier run " + reason : reason};
    broken = true;
  }
  return outcomes;
}

}  // namespace reporow::html::testing
