// The commands' shared handling of their command line.
#include "row/command_line.h"

#include <unistd.h>

#include "row/output.h"

namespace reporow {

CommandLine commandLineOf(int argc, char** argv) {
  CommandLine line;
  line.invocationName = argc > 0 ? argv[0] : "";
  for (int i = 1; i < argc; ++i) line.arguments.emplace_back(argv[i]);
  return line;
}

std::optional<int> answerUsage(const options::ParseResult& parsed, std::string_view usage) {
  switch (parsed.outcome) {
    case options::ParseOutcome::Rejected:
      writeText(STDERR_FILENO, parsed.message + '\n');
      writeText(STDERR_FILENO, usage);
      return kStatusBadCommandLine;
    case options::ParseOutcome::HelpRequested:
      writeText(STDERR_FILENO, usage);
      return kStatusBadCommandLine;
    case options::ParseOutcome::Parsed:
      break;
  }
  return std::nullopt;
}

}  // namespace reporow
