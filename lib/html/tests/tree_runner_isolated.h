// Runs each case's parses in a child process, so that a crash or a hang in the
// parser fails that case alone and the rest of the suite still runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace reporow::html::testing {

struct Outcome {
  bool passed = false;
  std::string diff;  // one line, no newline; empty when passed
};

// Calls run(0) ... run(count - 1) in one child process and returns their
// outcomes. A run that the child did not report (it crashed, or outlived
// timeoutSeconds) fails with the reason.
std::vector<Outcome> runIsolated(std::size_t count, const std::function<Outcome(std::size_t)>& run,
                                 unsigned timeoutSeconds);

}  // namespace reporow::html::testing
