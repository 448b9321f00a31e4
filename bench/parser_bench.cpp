// The parser's benchmarks: throughput over the saved pages, a generated page of
// the same mix and a long text run; the scaling shapes at n and 2n; peak memory
// per input; and, where gumbo is installed, the same inputs parsed by gumbo in
// the same run. Every timed iteration parses the whole input into a full tree
// and then runs the command's title search over it.
//
// Options of its own (the rest go to Google Benchmark):
//   --pages=DIR        saved pages (default: the build's shared pages folder)
//   --max-n=N          largest n of the scaling shapes (default 1000000)
//   --gumbo-max-n=N    largest n at which gumbo runs a shape (default 1000)
//   --no-peak-memory   skip the peak-memory table
//   --write-inputs=DIR write the generated pages to DIR (for the end-to-end bench) and exit
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "inputs.h"
#include "peak_memory.h"
#include "title_search.h"

#ifndef REPOROW_PAGES_DIR
#define REPOROW_PAGES_DIR "../shared/pages"
#endif

namespace reporow::bench {
namespace {

constexpr std::size_t kMixBytes = 5'000'000;
constexpr std::size_t kTextRunBytes = 50'000'000;
constexpr std::size_t kHugeTextRunBytes = 100'000'000;
constexpr std::size_t kMiB = 1024 * 1024;

struct Settings {
  std::string pagesDir = REPOROW_PAGES_DIR;
  std::size_t maxN = 1'000'000;
  std::size_t gumboMaxN = 1'000;
  bool peakMemory = true;
  std::string writeInputsDir;
  std::string peakInput;
  std::string peakEngine = "ours";
};

#ifdef REPOROW_BENCH_GUMBO
constexpr bool kHaveGumbo = true;
#else
constexpr bool kHaveGumbo = false;
#endif

html::ParserOptions commandOptions() {
  html::ParserOptions options;
  options.keepTextOutsideTitle = false;
  return options;
}

html::ParserOptions fullTreeOptions() { return html::ParserOptions{}; }

// --- timed bodies ----------------------------------------------------------

void runOurs(benchmark::State& state, const std::string& input, const html::ParserOptions& options) {
  for (auto _ : state) {
    FoundTitle title = parseAndFindTitle(input, options);
    benchmark::DoNotOptimize(title);
    if (!title.found) state.SkipWithError("no title found");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

#ifdef REPOROW_BENCH_GUMBO
void runGumbo(benchmark::State& state, const std::string& input) {
  for (auto _ : state) {
    FoundTitle title = gumboParseAndFindTitle(input);
    benchmark::DoNotOptimize(title);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
#endif

// Registers ours (as the command parses, and with every text kept) and gumbo
// over one input, generated only when its benchmark runs.
template <typename MakeInput>
void registerThroughput(const std::string& label, MakeInput make) {
  auto ours = [make](benchmark::State& state, html::ParserOptions options) {
    const std::string input = make();
    runOurs(state, input, options);
  };
  benchmark::RegisterBenchmark(("throughput/ours/" + label).c_str(), ours, commandOptions())
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(("throughput/ours-full-text/" + label).c_str(), ours, fullTreeOptions())
      ->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef REPOROW_BENCH_GUMBO
  benchmark::RegisterBenchmark(("throughput/gumbo/" + label).c_str(), [make](benchmark::State& state) {
    const std::string input = make();
    runGumbo(state, input);
  })->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
}

std::vector<std::size_t> shapeSizes(std::size_t maxN) {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1'000; n <= maxN; n *= 10) sizes.push_back(n);
  return sizes;
}

std::string shapeLabel(const std::string& shape, std::size_t n) { return shape + "/" + std::to_string(n); }

void registerShapes(const Settings& settings) {
  for (const Shape& shape : scalingShapes()) {
    for (std::size_t n : shapeSizes(settings.maxN)) {
      for (std::size_t size : {n, 2 * n}) {
        auto make = shape.make;
        benchmark::RegisterBenchmark(("scaling/ours/" + shapeLabel(shape.name, size)).c_str(),
                                     [make, size](benchmark::State& state) {
                                       const std::string input = make(size).materialize();
                                       runOurs(state, input, commandOptions());
                                     })
            // The median of three: a single run of the large sizes is at the
            // mercy of whatever else the machine is doing.
            ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2)->Repetitions(3);
      }
    }
#ifdef REPOROW_BENCH_GUMBO
    // gumbo is quadratic or worse on these shapes (nested tables at n = 10,000
    // take it 5 s, at 20,000 55 s) and recurses over the tree: it runs only up
    // to a small n, so that the benchmark ends.
    for (std::size_t n : shapeSizes(settings.gumboMaxN)) {
      for (std::size_t size : {n, 2 * n}) {
        auto make = shape.make;
        benchmark::RegisterBenchmark(("scaling/gumbo/" + shapeLabel(shape.name, size)).c_str(),
                                     [make, size](benchmark::State& state) {
                                       const std::string input = make(size).materialize();
                                       runGumbo(state, input);
                                     })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2);
      }
    }
#endif
  }
}

// --- results ---------------------------------------------------------------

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

double megabytesPerSecond(const Timing& timing) { return timing.bytes / timing.seconds / 1e6; }

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The figures the targets are about, gathered while the tables print.
struct TargetFigures {
  double pagesMegabytesPerSecond = 0;  // ours, all saved pages together
  double pagesGumboRatio = 0;          // our speed over gumbo's, same pages, same run
  double worstScalingRatio = 0;
  std::string worstScalingShape;
  double nestedDivMillionSeconds = 0;  // parse + search of 1,000,000 nested <div>
  int pagesOverMemoryTarget = -1;      // -1: not measured
  double hugeTextRunMiB = -1;
};

std::string cell(const Timing* timing, const char* format, double (*value)(const Timing&)) {
  return timing == nullptr ? "-" : formatted(format, value(*timing));
}

void printThroughputTable(CollectingReporter& results, const std::vector<std::string>& labels,
                          TargetFigures& figures) {
  std::printf("\n## Parse throughput (parse into a full tree + title search; MB = 10^6 bytes)\n\n");
  std::printf("Times in these tables are the parsing thread's CPU time (user + system) per\n"
              "iteration; the wall-clock times are in the lines above.\n\n");
  std::printf("| input | bytes | ours MB/s | ours, all text kept, MB/s | gumbo MB/s | ours / gumbo |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  Timing total[3];
  bool complete[3] = {true, true, true};
  const char* engines[3] = {"ours", "ours-full-text", "gumbo"};
  auto row = [](const std::string& label, const Timing* t[3]) {
    std::string ratio = t[0] && t[2] ? formatted("%.1fx", t[2]->seconds / t[0]->seconds) : "-";
    std::printf("| %s | %s | %s | %s | %s | %s |\n", label.c_str(),
                t[0] ? std::to_string(t[0]->bytes).c_str() : "-",
                cell(t[0], "%.0f", megabytesPerSecond).c_str(), cell(t[1], "%.0f", megabytesPerSecond).c_str(),
                cell(t[2], "%.0f", megabytesPerSecond).c_str(), ratio.c_str());
  };
  for (const std::string& label : labels) {
    const Timing* t[3];
    for (int e = 0; e < 3; ++e) {
      t[e] = results.find("throughput/" + std::string(engines[e]) + "/" + label);
      if (!label.starts_with("page/")) continue;
      if (t[e] == nullptr) {
        complete[e] = false;
      } else {
        total[e].seconds += t[e]->seconds;
        total[e].bytes += t[e]->bytes;
      }
    }
    row(label, t);
  }
  const Timing* t[3];
  for (int e = 0; e < 3; ++e) t[e] = complete[e] && total[e].bytes > 0 ? &total[e] : nullptr;
  row("**all saved pages**", t);
  if (t[0] != nullptr) figures.pagesMegabytesPerSecond = megabytesPerSecond(*t[0]);
  if (t[0] != nullptr && t[2] != nullptr) figures.pagesGumboRatio = t[2]->seconds / t[0]->seconds;
}

void printScalingTable(CollectingReporter& results, const Settings& settings, TargetFigures& figures) {
  std::printf("\n## Scaling: t(2n)/t(n) (about 2 is linear, about 4 quadratic)\n\n");
  if (kHaveGumbo) {
    std::printf("gumbo runs the shapes only up to n = %zu (--gumbo-max-n): it is quadratic or worse on\n"
                "them (nested tables: 5 s at n = 10,000, 55 s at 20,000) and recurses over the tree.\n\n",
                settings.gumboMaxN);
  }
  std::printf("| shape | parser | n | t(n) ms | t(2n) ms | t(2n)/t(n) | gumbo t(n) / ours t(n) |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|\n");
  for (const Shape& shape : scalingShapes()) {
    for (const char* engine : {"ours", "gumbo"}) {
      const std::size_t maxN = std::string_view(engine) == "ours" ? settings.maxN : settings.gumboMaxN;
      for (std::size_t n : shapeSizes(maxN)) {
        const Timing* at = results.find("scaling/" + std::string(engine) + "/" + shapeLabel(shape.name, n));
        const Timing* twice =
            results.find("scaling/" + std::string(engine) + "/" + shapeLabel(shape.name, 2 * n));
        if (at == nullptr || twice == nullptr) continue;
        const Timing* ours = results.find("scaling/ours/" + shapeLabel(shape.name, n));
        const Timing* gumbo = results.find("scaling/gumbo/" + shapeLabel(shape.name, n));
        std::string speedup = ours && gumbo ? formatted("%.0fx", gumbo->seconds / ours->seconds) : "";
        const double ratio = twice->seconds / at->seconds;
        std::printf("| %s | %s | %zu | %.2f | %.2f | %.2f | %s |\n", shape.name.c_str(), engine, n,
                    at->seconds * 1e3, twice->seconds * 1e3, ratio,
                    std::string_view(engine) == "gumbo" ? speedup.c_str() : "");
        if (std::string_view(engine) == "ours" && shape.linearTree && ratio > figures.worstScalingRatio) {
          figures.worstScalingRatio = ratio;
          figures.worstScalingShape = shape.name + " at n = " + std::to_string(n);
        }
      }
    }
  }
  if (const Timing* deep = results.find("scaling/ours/" + shapeLabel("nested-div", 1'000'000))) {
    figures.nestedDivMillionSeconds = deep->seconds;
  }
}

std::string mebibytes(std::size_t bytes) { return formatted("%.1f", static_cast<double>(bytes) / kMiB); }

void printPeakMemoryTable(const Settings& settings, const std::vector<SavedPage>& pages,
                          TargetFigures& figures) {
  struct Entry {
    std::string label;
    std::string input;
    bool gumbo;
    std::size_t limitBytes;  // 0: no target
  };
  std::vector<Entry> entries;
  entries.push_back({"(empty input: the process itself)", "empty", true, 0});
  for (const SavedPage& page : pages) {
    const std::size_t limit = 3 * page.bytes.size() + 16 * kMiB;
    entries.push_back({"page/" + page.name, "page:" + settings.pagesDir + "/" + page.name, true, limit});
  }
  entries.push_back({"generated-mix (5 MB)", "mix:" + std::to_string(kMixBytes), true, 3 * kMixBytes + 16 * kMiB});
  entries.push_back({"text-run (50 MB)", "text:" + std::to_string(kTextRunBytes), true, 0});
  entries.push_back({"text-run (100 MB)", "text:" + std::to_string(kHugeTextRunBytes), false, 40 * kMiB});
  for (const Shape& shape : scalingShapes()) {
    entries.push_back({shape.name + " (n = " + std::to_string(settings.maxN) + ")",
                       "shape:" + shape.name + ":" + std::to_string(settings.maxN), false, 0});
  }

  std::printf("\n## Peak memory (maximum resident set of a child that parses one input)\n\n");
  std::printf("| input | bytes | ours MiB | target MiB | ours within target | gumbo MiB |\n");
  std::printf("|---|---:|---:|---:|---|---:|\n");
  figures.pagesOverMemoryTarget = 0;
  for (const Entry& entry : entries) {
    auto ours = measurePeakMemory({entry.input, "ours"}, settings.pagesDir);
    std::optional<PeakMemoryResult> gumbo;
    if (kHaveGumbo && entry.gumbo) gumbo = measurePeakMemory({entry.input, "gumbo"}, settings.pagesDir);
    std::string within = "";
    if (ours && entry.limitBytes > 0) within = ours->maxResidentBytes < entry.limitBytes ? "yes" : "**no**";
    if (ours && !ours->titleFound && entry.input != "empty") within += " (no title found)";
    const bool overTarget = !ours || (entry.limitBytes > 0 && ours->maxResidentBytes >= entry.limitBytes);
    if (entry.input.starts_with("page:") && overTarget) ++figures.pagesOverMemoryTarget;
    if (entry.input == "text:" + std::to_string(kHugeTextRunBytes) && ours) {
      figures.hugeTextRunMiB = static_cast<double>(ours->maxResidentBytes) / kMiB;
    }
    std::printf("| %s | %s | %s | %s | %s | %s |\n", entry.label.c_str(),
                ours ? std::to_string(ours->inputBytes).c_str() : "-",
                ours ? mebibytes(ours->maxResidentBytes).c_str() : "failed",
                entry.limitBytes ? mebibytes(entry.limitBytes).c_str() : "", within.c_str(),
                gumbo ? mebibytes(gumbo->maxResidentBytes).c_str() : "-");
    std::fflush(stdout);
  }
}

void printTargets(const TargetFigures& figures) {
  auto verdict = [](bool measured, bool met) { return !measured ? "not measured" : met ? "met" : "**missed**"; };
  std::printf("\n## Targets\n\n| target | measured | |\n|---|---|---|\n");
  std::printf("| saved pages: >= 100 MB/s and >= 4x gumbo | %.0f MB/s, %.1fx gumbo | %s |\n",
              figures.pagesMegabytesPerSecond, figures.pagesGumboRatio,
              verdict(figures.pagesMegabytesPerSecond > 0,
                      figures.pagesMegabytesPerSecond >= 100 &&
                          (!kHaveGumbo || figures.pagesGumboRatio >= 4)));
  std::printf("| every t(2n)/t(n) < 2.5 up to n = 1,000,000 | worst %.2f (%s) | %s |\n",
              figures.worstScalingRatio, figures.worstScalingShape.c_str(),
              verdict(figures.worstScalingRatio > 0, figures.worstScalingRatio < 2.5));
  std::printf("| 1,000,000 nested <div> parsed + title found < 1 s | %.3f s | %s |\n",
              figures.nestedDivMillionSeconds,
              verdict(figures.nestedDivMillionSeconds > 0, figures.nestedDivMillionSeconds < 1.0));
  std::printf("| saved pages: peak < 3*S + 16 MiB | %d page(s) over | %s |\n", figures.pagesOverMemoryTarget,
              verdict(figures.pagesOverMemoryTarget >= 0, figures.pagesOverMemoryTarget == 0));
  std::printf("| 100 MB text run: peak < 40 MiB | %.1f MiB | %s |\n", figures.hugeTextRunMiB,
              verdict(figures.hugeTextRunMiB >= 0, figures.hugeTextRunMiB < 40));
}

bool writeInputs(const Settings& settings, const std::vector<SavedPage>& pages) {
  std::vector<RepeatedInput> inputs = {realisticMix(pages, kMixBytes), textRun(kTextRunBytes),
                                       findShape("nested-div")->make(settings.maxN)};
  for (const RepeatedInput& input : inputs) {
    const std::string path = settings.writeInputsDir + "/" + input.name + ".html";
    std::ofstream out(path, std::ios::binary);
    input.forEachChunk(1 << 16, [&out](std::string_view chunk) { out.write(chunk.data(), chunk.size()); });
    if (!out) return false;
    std::printf("%s\n", path.c_str());
  }
  return true;
}

// Takes this bench's own options out of argv, leaving Google Benchmark's.
Settings takeSettings(int& argc, char** argv) {
  Settings settings;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&arg](std::string_view flag) -> const char* {
      return arg.starts_with(flag) ? arg.data() + flag.size() : nullptr;
    };
    if (const char* v = value("--pages=")) {
      settings.pagesDir = v;
    } else if (const char* v = value("--max-n=")) {
      settings.maxN = std::strtoull(v, nullptr, 10);
    } else if (const char* v = value("--gumbo-max-n=")) {
      settings.gumboMaxN = std::strtoull(v, nullptr, 10);
    } else if (arg == "--no-peak-memory") {
      settings.peakMemory = false;
    } else if (const char* v = value("--write-inputs=")) {
      settings.writeInputsDir = v;
    } else if (const char* v = value("--peak-memory=")) {
      settings.peakInput = v;
    } else if (const char* v = value("--engine=")) {
      settings.peakEngine = v;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return settings;
}

int benchMain(int argc, char** argv) {
  Settings settings = takeSettings(argc, argv);
  if (!settings.peakInput.empty()) {
    return runPeakMemoryChild({settings.peakInput, settings.peakEngine}, settings.pagesDir);
  }
  const std::vector<SavedPage> pages = loadSavedPages(settings.pagesDir);
  if (pages.empty()) std::fprintf(stderr, "parser_bench: no saved pages in %s\n", settings.pagesDir.c_str());
  if (!settings.writeInputsDir.empty()) return writeInputs(settings, pages) ? 0 : 1;

  std::vector<std::string> labels;
  for (const SavedPage& page : pages) {
    labels.push_back("page/" + page.name);
    const std::string* bytes = &page.bytes;
    registerThroughput(labels.back(), [bytes] { return *bytes; });
  }
  labels.push_back("generated-mix-5MB");
  registerThroughput(labels.back(), [&pages] { return realisticMix(pages, kMixBytes).materialize(); });
  labels.push_back("text-run-50MB");
  registerThroughput(labels.back(), [] { return textRun(kTextRunBytes).materialize(); });
  registerShapes(settings);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter results;
  benchmark::RunSpecifiedBenchmarks(&results);
  benchmark::Shutdown();

  if (!kHaveGumbo) std::printf("\n(gumbo is not installed: no comparison columns)\n");
  TargetFigures figures;
  printThroughputTable(results, labels, figures);
  printScalingTable(results, settings, figures);
  if (settings.peakMemory) printPeakMemoryTable(settings, pages, figures);
  printTargets(figures);
  return 0;
}

}  // namespace
}  // namespace reporow::bench

int main(int argc, char** argv) { return reporow::bench::benchMain(argc, argv); }
