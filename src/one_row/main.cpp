// reporow's entry point: reads the command line and runs the steps of one
// invocation in their fixed order; every failure ends here, in fatalStop.
#include <unistd.h>

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "one_row/options.h"
#include "reporow/options.h"
#include "row/command_line.h"
#include "row/output.h"
#include "row/steps.h"

namespace {

constexpr int kStatusFailure = 2;  // the fatal stop

// A failure that ends the run, on its way from the step that failed to the
// fatal stop; the frames it leaves close what they hold (the page stream).
class FatalFailure : public std::exception {
 public:
  explicit FatalFailure(reporow::Failure failure) : failure_(std::move(failure)) {}
  const char* what() const noexcept override { return failure_.text.c_str(); }
  const reporow::Failure& failure() const { return failure_; }

 private:
  reporow::Failure failure_;
};

// The value of a step that succeeded; a failed step ends the run.
template <typename T>
T valueOrStop(reporow::Outcome<T>&& outcome) {
  if (!outcome.ok()) throw FatalFailure(std::move(outcome.failure()));
  return std::move(outcome.value());
}

std::string_view fileName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The failure text, an empty line and the calls that were active when the
// failure arose, innermost first; then the failure status.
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

// A line of standard output that could not be written ends the run (a closed
// pipe has ended it already, by SIGPIPE).
void stopOnWriteError(const reporow::WriteResult& written) {
  if (!written.ok()) throw FatalFailure(reporow::failWith("write error: " + written.reason()));
}

// Steps 3 to 8 of a run. The page stream and the parsed page live in this
// frame, so they are released on the normal end and while a fatal failure
// leaves it alike. The row views into the page, so its text is held once.
void runSteps(bool first, std::string_view repourl) {
  REPOROW_TRACE("runSteps");
  reporow::RepositoryAddress address = valueOrStop(reporow::addressStep(repourl));
  std::unique_ptr<reporow::PageStream> page = valueOrStop(reporow::fetchStep(repourl));
  reporow::PageTitle parsed = valueOrStop(reporow::GetHtmlTitle(*page));
  reporow::Description desc = reporow::descriptionStep(parsed.title);
  if (desc.fallback) {
    const std::string notice = std::string(reporow::kNoTitleNotice) + '\n';
    reporow::writeTextIgnoringBrokenPipe(STDERR_FILENO, notice);
  }

  // Nothing but the writes can fail past this point, so standard output is
  // written only now.
  if (first) {
    stopOnWriteError(reporow::writeLine(STDOUT_FILENO, reporow::headerLine1()));
    stopOnWriteError(reporow::writeLine(STDOUT_FILENO, reporow::headerLine2()));
  }
  reporow::RowPieces row = reporow::rowPieces(address.name, repourl, desc.text, address.path);
  reporow::forEachRowBatch(row, "\n", [](reporow::RowBatch batch) {
    stopOnWriteError(reporow::writePieces(STDOUT_FILENO, batch));
  });
}

}  // namespace

int main(int argc, char** argv) {
  reporow::useDefaultBrokenPipe();
  REPOROW_TRACE("main");
  reporow::CommandLine line = reporow::commandLineOf(argc, argv);
  const auto& table = reporow::kRowOptions;
  reporow::options::ParseResult parsed = reporow::options::parseCommandLine(table, line.arguments);
  std::string usage = reporow::options::usageScreen(line.invocationName, table);
  if (std::optional<int> status = reporow::answerUsage(parsed, usage)) return *status;
  if (parsed.optionsSet == 0) {
    reporow::writeUsage(usage);
    return 0;
  }

  try {
    runSteps(parsed.values[reporow::kIsFirst].on, parsed.values[reporow::kUrl].text);
  } catch (const FatalFailure& failure) {
    fatalStop(failure.failure().text, failure.failure().trace);
  } catch (const std::bad_alloc&) {
    fatalStop("out of memory", {});
  }
  return 0;
}
