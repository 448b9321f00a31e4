// The commands' shared handling of their command line.
#include "row/command_line.h"

#include <unistd.h>

#include <string>

#include "row/output.h"

namespace reporow {

// Splits argv into views that stay valid only as long as argv's strings do, and turns a parse
// outcome into either an exit status or no value, which tells the caller to go on.
CommandLine commandLineOf(int argc, char** argv) {
  CommandLine line;
  // With argc 0, argv[0] is a null pointer, from which no view can be built.
  line.invocationName = argc > 0 ? argv[0] : "";
  for (int i = 1; i < argc; ++i) line.arguments.emplace_back(argv[i]);
  return line;
}

void writeUsage(std::string_view usage) {
  (void)writeText(STDERR_FILENO, usage);  // a closed pipe still ends the process
}

std::optional<int> answerUsage(const options::ParseResult& parsed, std::string_view usage) {
  switch (parsed.outcome) {
    case options::ParseOutcome::Rejected:
      writeUsage(parsed.message + '\n' + std::string(usage));
      return kStatusBadCommandLine;
    case options::ParseOutcome::HelpRequested:
      writeUsage(usage);
      return kStatusBadCommandLine;
    case options::ParseOutcome::Parsed:
      break;
  }
  return std::nullopt;
}

}  // namespace reporow
