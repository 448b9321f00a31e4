// reporow-table's entry point: reads the command line and the input, makes a
// row for every address and writes them in input order, reporting each
// failure and going on.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reporow/http/client.h"
#include "reporow/options.h"
#include "reporow/text.h"
#include "row/command_line.h"
#include "row/output.h"
#include "row/steps.h"
#include "table/align.h"
#include "table/fetch.h"
#include "table/input.h"
#include "table/options.h"
#include "table/order.h"
#include "table/progress.h"

namespace {

constexpr int kStatusRowsFailed = 1;
constexpr int kStatusBadUse = reporow::kStatusBadCommandLine;  // or unreadable input
constexpr std::string_view kCommand = "reporow-table";
// How many lines past the first unwritten one may start: what waits for a slow
// line is bounded by this, not by the length of the list.
constexpr std::size_t kLinesAhead = 1024;

using reporow::table::InputLine;
using reporow::table::InputList;
using reporow::table::RowResult;

// Where the rows go: straight to standard output as each is handed out, or,
// aligned, all at the end.
class TableOutput {
 public:
  TableOutput(bool header, bool align) : align_(align) {
    if (!header) return;
    if (align_) {
      lines_.emplace_back(reporow::headerLine1());
      lines_.emplace_back(reporow::headerLine2());
    } else {
      reporow::writeLine(STDOUT_FILENO, reporow::headerLine1());
      reporow::writeLine(STDOUT_FILENO, reporow::headerLine2());
    }
  }

  void row(const std::string& row) {
    if (align_) {
      lines_.push_back(row);
    } else {
      reporow::writeLine(STDOUT_FILENO, row);
    }
  }

  void finish() {
    if (!align_) return;
    std::vector<std::string_view> views(lines_.begin(), lines_.end());
    reporow::writeText(STDOUT_FILENO, reporow::table::alignTable(views));
  }

 private:
  bool align_;
  std::vector<std::string> lines_;
};

// "reporow-table: PLACE: TEXT" and a line end, with any control character in
// TEXT escaped.
std::string reportLine(const InputList& input, const InputLine& line, std::string_view text) {
  return std::string(kCommand) + ": " + reporow::table::placeOf(input, line) + ": " +
         reporow::text::escapeControls(text) + "\n";
}

int makeTable(const reporow::options::ParseResult& parsed,
              std::span<const std::string_view> files) {
  InputList input;
  std::string error;
  if (!reporow::table::readInput(files, input, error)) {
    reporow::writeTextIgnoringBrokenPipe(STDERR_FILENO,
                                         std::string(kCommand) + ": " + error + "\n");
    return kStatusBadUse;
  }
  reporow::table::RowOrder order(input.lines, kLinesAhead, input.sources);
  reporow::table::ProgressLine progress(STDERR_FILENO, parsed.values[reporow::kProgress].on,
                                        order.total());
  TableOutput output(!parsed.values[reporow::kNoHeader].on, parsed.values[reporow::kAlign].on);
  auto emit = [&](const InputLine& line, const RowResult& result) {
    if (!result.notice.empty()) progress.writeAbove(reportLine(input, line, result.notice));
    switch (result.kind) {
      case RowResult::Kind::Failed:
        progress.writeAbove(reportLine(input, line, result.text));
        return;
      case RowResult::Kind::RowWithoutTitle:
        progress.writeAbove(reportLine(input, line, reporow::kNoTitleNotice));
        break;
      case RowResult::Kind::Row:
        break;
    }
    output.row(result.text);
  };
  progress.update(0, 0, true);
  reporow::http::Client client;
  reporow::table::FetchSettings settings;
  settings.jobs = static_cast<std::size_t>(parsed.values[reporow::kJobs].number);
  settings.attemptTimeout =
      std::chrono::ceil<std::chrono::milliseconds>(parsed.values[reporow::kTimeout].duration);
  reporow::table::TableFetcher fetcher(order, settings, client);
  fetcher.run([&](bool) {
    order.drain(emit);
    progress.update(order.settledLines(), order.failedLines());
    return true;
  });
  progress.update(order.settledLines(), order.failedLines(), true);  // the last count
  progress.clear();
  output.finish();
  return order.failedLines() > 0 ? kStatusRowsFailed : 0;
}

}  // namespace

int main(int argc, char** argv) {
  reporow::useDefaultBrokenPipe();
  reporow::CommandLine line = reporow::commandLineOf(argc, argv);
  const auto& table = reporow::kTableOptions;
  reporow::options::ParseResult parsed = reporow::options::parseCommandLine(table, line.arguments);
  std::string usage =
      reporow::options::usageScreen(line.invocationName, table, reporow::kTableOperands);
  if (std::optional<int> status = reporow::answerUsage(parsed, usage)) return *status;
  std::span<const std::string_view> files(line.arguments);
  try {
    return makeTable(parsed, files.subspan(parsed.operandsStart));
  } catch (const std::bad_alloc&) {
    reporow::writeTextIgnoringBrokenPipe(STDERR_FILENO,
                                         std::string(kCommand) + ": out of memory\n");
    return kStatusBadUse;
  }
}
