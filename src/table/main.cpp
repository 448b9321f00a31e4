// reporow-table's entry point: reads the command line, then the input as it
// arrives, makes a row for every address and writes the lines in input order,
// reporting each failure and going on.
#include <unistd.h>

#include <algorithm>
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
#include "row/command_line.h"
#include "row/output.h"
#include "table/fetch.h"
#include "table/input.h"
#include "table/interrupt.h"
#include "table/options.h"
#include "table/order.h"
#include "table/output.h"
#include "table/progress.h"
#include "table/reader.h"

namespace {

constexpr int kStatusRowsFailed = 1;
constexpr int kStatusBadUse = reporow::kStatusBadCommandLine;  // or unreadable input
constexpr int kStatusWriteError = 3;
constexpr int kStatusOutOfMemory = 4;
constexpr int kStatusBySignal = 128;  // plus the signal's number
// What may wait past the first line not yet written: what waits for a slow
// line is bounded by this, not by the length of the input.
constexpr reporow::table::RowOrder::Window kWindow{.lines = 1024, .bytes = std::size_t{64} << 20};
// How long a round with nothing to fetch may wait for more input.
constexpr std::chrono::milliseconds kIdleWait{100};

using reporow::table::InputForm;
using reporow::table::InputLine;
using reporow::table::RowResult;

void complain(std::string_view text) {
  reporow::writeTextIgnoringBrokenPipe(
      STDERR_FILENO, std::string(reporow::table::kMessagePrefix) + std::string(text) + "\n");
}

int makeTable(const reporow::options::ParseResult& parsed, std::vector<std::string> sources,
              std::string_view usage) {
  bool writeBack = parsed.values[reporow::kWrite].on;
  InputForm form =
      writeBack || parsed.values[reporow::kUpdate].on ? InputForm::Document : InputForm::List;
  if (writeBack && (sources.empty() || std::ranges::find(sources, "-") != sources.end())) {
    reporow::writeUsage("-w needs at least one FILE to write back, and standard input is none\n" +
                        std::string(usage));
    return kStatusBadUse;
  }
  if (sources.empty()) sources.emplace_back("-");
  reporow::table::InputReader reader(sources, form);
  std::string error;
  if (!reader.check(writeBack, error)) {
    complain(error);
    return kStatusBadUse;
  }

  reporow::table::InterruptSignals signals;
  reporow::table::RowOrder order(kWindow, sources);
  reporow::table::ProgressLine progress(STDERR_FILENO, parsed.values[reporow::kProgress].on);
  reporow::table::TableOutput output({.form = form,
                                      .header = !parsed.values[reporow::kNoHeader].on,
                                      .align = parsed.values[reporow::kAlign].on,
                                      .writeBack = writeBack},
                                     sources, progress);
  auto emit = [&](const InputLine& line, const RowResult* result) { output.line(line, result); };
  auto showProgress = [&](bool now) {
    progress.update(order.settledLines(), order.rowsRead(), order.inputEnded(), order.failedLines(),
                    now);
  };
  reporow::http::Client client;
  reporow::table::FetchSettings settings;
  settings.jobs = static_cast<std::size_t>(parsed.values[reporow::kJobs].number);
  settings.attemptTimeout =
      std::chrono::ceil<std::chrono::milliseconds>(parsed.values[reporow::kTimeout].duration);
  reporow::table::TableFetcher fetcher(order, settings, client);
  bool readFailed = false;
  fetcher.run([&](bool idle) {
    if (!reader.read(order, idle ? kIdleWait : std::chrono::milliseconds(0), error)) {
      readFailed = true;
      return false;
    }
    order.drain(emit);
    showProgress(false);
    output.flush();  // the line drawn again after it shows the counts of now
    return reporow::table::InterruptSignals::received() == 0;
  });

  // Stopped before its end: the rows settled go out, the others keep what
  // they were, and no file is written.
  bool stopped = !order.finished();
  if (stopped) {
    output.stopWritingFiles();
    order.drainAll(emit);
  } else {
    showProgress(true);  // the last count
  }
  progress.clear();
  output.finish();
  if (readFailed) {
    complain(error);
    return kStatusBadUse;
  }
  if (stopped) return kStatusBySignal + reporow::table::InterruptSignals::received();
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
  std::span<const std::string_view> files =
      std::span<const std::string_view>(line.arguments).subspan(parsed.operandsStart);
  try {
    return makeTable(parsed, std::vector<std::string>(files.begin(), files.end()), usage);
  } catch (const reporow::table::WriteFailure& failure) {
    complain(std::string("write error: ") + failure.what());
    return kStatusWriteError;
  } catch (const std::bad_alloc&) {
    complain("out of memory");
    return kStatusOutOfMemory;
  }
}
