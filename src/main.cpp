// The command's entry point: reads the command line and runs the steps of one
// invocation in their fixed order; every fatal failure ends here, in fatalStop.
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "option_tables.h"
#include "reporow.h"
#include "reporow/options.h"

namespace {

constexpr int kStatusFailure = 2;

// A broken pipe on standard output ends the process by the signal's default
// action, even when the parent left SIGPIPE ignored or blocked.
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

std::string_view fileName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The failure text, an empty line and the calls that were active when the
// failure was raised, innermost first; then the failure status.
[[noreturn]] void fatalStop(const std::string& text,
                            const std::vector<reporow::TraceEntry>& trace) {
  std::string report = "panic: " + text + "\n\n";
  report += "active calls, innermost first:\n";
  for (auto entry = trace.rbegin(); entry != trace.rend(); ++entry) {
    report += "  ";
    report += entry->function;
    report += " (";
    report += fileName(entry->file);
    report += ':';
    report += std::to_string(entry->line);
    report += ")\n";
  }
  reporow::writeTextIgnoringBrokenPipe(STDERR_FILENO, report);
  ::_exit(kStatusFailure);
}

// Steps 3 to 8 of a run. The page stream lives in this frame, so it is closed
// on the normal end and while a fatal failure leaves it alike.
void runSteps(bool first, const std::string& repourl) {
  REPOROW_TRACE("runSteps");
  reporow::RepositoryAddress address = reporow::addressStep(repourl);
  std::unique_ptr<reporow::PageStream> page = reporow::fetchStep(repourl);
  reporow::Title title = reporow::GetHtmlTitle(*page);
  std::string desc = reporow::descriptionStep(title);

  // Nothing can fail past this point, so standard output is written only now.
  std::string row = reporow::composeRow(address.name, repourl, desc, address.path);
  row += '\n';
  if (first) {
    reporow::writeText(STDOUT_FILENO, std::string(reporow::headerLine1()) + '\n');
    reporow::writeText(STDOUT_FILENO, std::string(reporow::headerLine2()) + '\n');
  }
  reporow::writeText(STDOUT_FILENO, row);
}

}  // namespace

int main(int argc, char** argv) {
  useDefaultBrokenPipe();
  REPOROW_TRACE("main");
  std::string_view invocationName = argc > 0 ? argv[0] : "";
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  using reporow::options::ParseOutcome;
  const auto& table = reporow::kRowOptions;
  reporow::options::ParseResult parsed = reporow::options::parseCommandLine(table, arguments);
  switch (parsed.outcome) {
    case ParseOutcome::Rejected:
      reporow::writeText(STDERR_FILENO, parsed.message + '\n');
      reporow::writeText(STDERR_FILENO, reporow::options::usageScreen(invocationName, table));
      return kStatusFailure;
    case ParseOutcome::HelpRequested:
      reporow::writeText(STDERR_FILENO, reporow::options::usageScreen(invocationName, table));
      return kStatusFailure;
    case ParseOutcome::Parsed:
      break;
  }
  if (parsed.optionsSet == 0) {
    reporow::writeText(STDERR_FILENO, reporow::options::usageScreen(invocationName, table));
    return 0;
  }

  try {
    runSteps(parsed.values[reporow::kIsFirst].on, parsed.values[reporow::kUrl].text);
  } catch (const reporow::FatalFailure& failure) {
    fatalStop(failure.text(), failure.trace());
  } catch (const std::bad_alloc&) {
    fatalStop("out of memory", {});
  }
  return 0;
}
