// What both commands do with their command line before their work: the
// arguments as views, and the answer to a rejected line or a help request.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "reporow/options.h"

namespace reporow {

// The status of a command line that was rejected or asked for help.
inline constexpr int kStatusBadCommandLine = 2;

struct CommandLine {
  std::string_view invocationName;          // element 0 as received, or empty
  std::vector<std::string_view> arguments;  // the elements after it
};
CommandLine commandLineOf(int argc, char** argv);

// Writes the usage screen (or a message and the usage screen) to standard
// error; a write that fails is not the command's concern, but a closed pipe
// still ends the process.
void writeUsage(std::string_view usage);

// For a rejected command line, writes its message and the usage screen to
// standard error; for a help request, the usage screen alone. Either way the
// status to end with; none when the line was parsed and the work goes on.
std::optional<int> answerUsage(const options::ParseResult& parsed, std::string_view usage);

}  // namespace reporow
