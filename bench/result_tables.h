// The parser bench's results: the runs Google Benchmark reports, collected by
// name, and the Markdown tables printed from them after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "bench_settings.h"
#include "inputs.h"

namespace reporow::bench {

struct Timing {
  double seconds = 0;  // CPU time per iteration (median over repetitions)
  std::size_t bytes = 0;
};

// Prints Google Benchmark's usual console lines and keeps each run's figures.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      Sample& sample = samples_[run.run_name.function_name];
      // The thread's CPU time (user and system): the parse is single-threaded,
      // and CPU time does not count the time a busy machine keeps it waiting.
      sample.seconds.push_back(run.cpu_accumulated_time / static_cast<double>(run.iterations));
      auto bytes = run.counters.find("bytes_per_second");
      if (bytes != run.counters.end()) {
        // A rate over real time (UseRealTime): back to bytes per iteration.
        const double realSeconds = run.real_accumulated_time / static_cast<double>(run.iterations);
        sample.bytes = static_cast<std::size_t>(bytes->second.value * realSeconds + 0.5);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  const Timing* find(const std::string& name) {
    auto it = samples_.find(name);
    if (it == samples_.end()) return nullptr;
    std::vector<double> seconds = it->second.seconds;
    std::sort(seconds.begin(), seconds.end());
    it->second.median = {seconds[seconds.size() / 2], it->second.bytes};
    return &it->second.median;
  }

 private:
  struct Sample {
    std::vector<double> seconds;
    std::size_t bytes = 0;
    Timing median;
  };
  std::map<std::string, Sample> samples_;
};

// The figures the targets are about, gathered while the tables print.
struct TargetFigures {
  double pagesMegabytesPerSecond = 0;  // ours, all saved pages together
  double pagesGumboRatio = 0;          // our speed over gumbo's, same pages, same run
  double worstScalingRatio = 0;
  std::string worstScalingShape;
  std::size_t largestScalingN = 0;
  double nestedDivMillionSeconds = 0;  // parse + search of 1,000,000 nested <div>
  int pagesOverMemoryTarget = -1;      // -1: not measured
  double hugeTextRunMiB = -1;
  double nulRunOverTextRun = 0;  // the 50 MB NUL run's speed over the 50 MB text run's
  // Deep and misnested inputs parsed whole, against their memory targets.
  struct MemoryTarget {
    std::string label;
    double mebibytes;  // < 0: not measured
    double limitMebibytes;
  };
  std::vector<MemoryTarget> deepInputs;
};

void printThroughputTable(CollectingReporter& results, const std::vector<std::string>& labels,
                          TargetFigures& figures);
void printScalingTable(CollectingReporter& results, const Settings& settings,
                       TargetFigures& figures);
// Runs one child process per input (see peak_memory.h).
void printPeakMemoryTable(const Settings& settings, const std::vector<SavedPage>& pages,
                          TargetFigures& figures);
void printTargets(const TargetFigures& figures);

}  // namespace reporow::bench
