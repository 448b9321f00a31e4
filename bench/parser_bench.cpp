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
//   --results-dir=DIR  also write the figures the charts are drawn from into DIR
//                      (see chart_results.h), measuring peak memory against n too
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_settings.h"
#include "chart_results.h"
#include "inputs.h"
#include "peak_memory.h"
#include "result_tables.h"
#include "row/steps.h"
#include "title_search.h"

namespace reporow::bench {
namespace {

// As the command parses: reporow's own options, but to the end of the input, as
// the command parses a page whose first title is not in its head (the inputs'
// titles mostly are: a settled title would end the parse there).
html::ParserOptions commandOptions() {
  html::ParserOptions options = titleParserOptions();
  options.stopAtSettledTitle = false;
  return options;
}

html::ParserOptions fullTreeOptions() { return html::ParserOptions{}; }

// --- timed bodies ----------------------------------------------------------

// Whether each iteration starts with the memory of a fresh process. A large
// tree, once freed, leaves its pages with the allocator, and the next
// iteration would then skip the page faults that the command (one parse per
// process) always pays: on the largest shapes that is half the time.
enum class FreshMemory : bool { No, Yes };

void returnFreedMemory(benchmark::State& state, FreshMemory fresh) {
  if (fresh == FreshMemory::No) return;
  state.PauseTiming();
  ::malloc_trim(0);
  state.ResumeTiming();
}

void runOurs(benchmark::State& state, const std::string& input, const html::ParserOptions& options,
             FreshMemory fresh = FreshMemory::No) {
  for (auto _ : state) {
    FoundTitle title = parseAndFindTitle(input, options);
    benchmark::DoNotOptimize(title);
    if (!title.found) state.SkipWithError("no title found");
    returnFreedMemory(state, fresh);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

#ifdef REPOROW_BENCH_GUMBO
void runGumbo(benchmark::State& state, const std::string& input,
              FreshMemory fresh = FreshMemory::No) {
  for (auto _ : state) {
    FoundTitle title = gumboParseAndFindTitle(input);
    benchmark::DoNotOptimize(title);
    returnFreedMemory(state, fresh);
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
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("throughput/ours-full-text/" + label).c_str(), ours,
                               fullTreeOptions())
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
#ifdef REPOROW_BENCH_GUMBO
  benchmark::RegisterBenchmark(("throughput/gumbo/" + label).c_str(),
                               [make](benchmark::State& state) {
                                 const std::string input = make();
                                 runGumbo(state, input);
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
#endif
}

void registerShapes(const Settings& settings) {
  for (const Shape& shape : scalingShapes()) {
    for (std::size_t n : shapeSizes(settings.maxN)) {
      for (std::size_t size : {n, 2 * n}) {
        auto make = shape.make;
        benchmark::RegisterBenchmark(("scaling/ours/" + shapeLabel(shape.name, size)).c_str(),
                                     [make, size](benchmark::State& state) {
                                       const std::string input = make(size).materialize();
                                       runOurs(state, input, commandOptions(), FreshMemory::Yes);
                                     })
            // The median of three: a single run of the large sizes is at the
            // mercy of whatever else the machine is doing.
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.2)
            ->Repetitions(3);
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
                                       runGumbo(state, input, FreshMemory::Yes);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.2);
      }
    }
#endif
  }
}

bool writeInputs(const Settings& settings, const std::vector<SavedPage>& pages) {
  std::vector<RepeatedInput> inputs = {realisticMix(pages, kMixBytes), textRun(kTextRunBytes),
                                       findShape("nested-div")->make(settings.maxN)};
  for (const RepeatedInput& input : inputs) {
    const std::string path = settings.writeInputsDir + "/" + input.name + ".html";
    std::ofstream out(path, std::ios::binary);
    input.forEachChunk(1 << 16,
                       [&out](std::string_view chunk) { out.write(chunk.data(), chunk.size()); });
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
    } else if (const char* v = value("--results-dir=")) {
      settings.resultsDir = v;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return settings;
}

int benchMain(int argc, char** argv) {
  Settings settings = takeSettings(argc, argv);
  const std::vector<SavedPage> pages = loadSavedPages(settings.pagesDir);
  if (pages.empty())
    std::fprintf(stderr, "parser_bench: no saved pages in %s\n", settings.pagesDir.c_str());
  if (!settings.writeInputsDir.empty()) return writeInputs(settings, pages) ? 0 : 1;

  std::vector<std::string> labels;
  for (const SavedPage& page : pages) {
    labels.push_back("page/" + page.name);
    const std::string* bytes = &page.bytes;
    registerThroughput(labels.back(), [bytes] { return *bytes; });
  }
  labels.push_back("generated-mix-5MB");
  registerThroughput(labels.back(),
                     [&pages] { return realisticMix(pages, kMixBytes).materialize(); });
  labels.push_back("text-run-50MB");
  registerThroughput(labels.back(), [] { return textRun(kTextRunBytes).materialize(); });
  labels.push_back("nul-run-50MB");
  registerThroughput(labels.back(), [] { return nulRun(kTextRunBytes).materialize(); });
  registerShapes(settings);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter results;
  benchmark::RunSpecifiedBenchmarks(&results);
  benchmark::Shutdown();

  if (!kHaveGumbo)
    std::printf(
        "\n(no gumbo comparison: libgumbo-dev not found, or REPOROW_BENCH_WITH_GUMBO=OFF)\n");
  TargetFigures figures;
  printThroughputTable(results, labels, figures);
  printScalingTable(results, settings, figures);
  if (settings.peakMemory) printPeakMemoryTable(settings, pages, figures);
  printTargets(figures);
  if (settings.resultsDir.empty()) return 0;
  const bool written =
      writeScalingResults(results, settings, settings.resultsDir) &&
      (!settings.peakMemory || printAndWritePeakMemoryScaling(settings, settings.resultsDir));
  return written ? 0 : 1;
}

}  // namespace
}  // namespace reporow::bench

int main(int argc, char** argv) { return reporow::bench::benchMain(argc, argv); }
