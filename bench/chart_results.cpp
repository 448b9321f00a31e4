// The parser bench's results files (see chart_results.h).
#include "chart_results.h"

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "inputs.h"
#include "peak_memory.h"

namespace reporow::bench {

namespace {

// One results file: a header line of column names, then the rows. A field
// never holds a tab or a line break (the names are the bench's own).
class ResultsFile {
 public:
  // Opening truncates, so results of an earlier run in the same folder are replaced. The header
  // goes out at once, which leaves a file with just its column names when no measurement follows.
  // A failed open is not reported here: the stream stays in its failed state, later writes do
  // nothing, and close() tells the caller.
  ResultsFile(const std::string& dir, const std::string& name,
              std::initializer_list<std::string_view> columns)
      : path_(dir + "/" + name), out_(path_, std::ios::binary | std::ios::trunc) {
    const char* separator = "";
    for (std::string_view column : columns) {
      out_ << separator << column;
      separator = "\t";
    }
    out_ << '\n';
  }

  template <typename... Fields>
  void add(const Fields&... fields) {
    // The separator is empty before the first field and a tab after it, so three fields a, b, c
    // give "a", tab, "b", tab, "c" with no trailing tab. Callers must pass the fields in the order
    // of the header's columns.
    const char* separator = "";
    ((out_ << separator << fields, separator = "\t"), ...);
    out_ << '\n';
  }

  // Flushes and reports a failure to open or write, naming the file.
  bool close() {
    // A stream error sticks, so this one test after closing covers the open, the rows written so
    // far and the final flush.
    out_.close();
    if (out_) return true;
    std::fprintf(stderr, "parser_bench: cannot write %s\n", path_.c_str());
    return false;
  }

 private:
  std::string path_;
  std::ofstream out_;
};

}  // namespace

bool writeScalingResults(CollectingReporter& results, const Settings& settings,
                         const std::string& dir) {
  ResultsFile file(dir, "scaling.tsv", {"shape", "engine", "n", "seconds"});
  for (const Shape& shape : scalingShapes()) {
    for (const char* engine : {"ours", "gumbo"}) {
      const std::size_t maxN =
          std::string_view(engine) == "ours" ? settings.maxN : settings.gumboMaxN;
      for (std::size_t n : shapeSizes(maxN)) {
        for (std::size_t size : {n, 2 * n}) {
          // The name is rebuilt from its parts and must match the one given at registration letter
          // for letter, e.g. "scaling/ours/nested-div/2000" for n = 1,000 at its doubled size.
          const Timing* timing =
              results.find("scaling/" + std::string(engine) + "/" + shapeLabel(shape.name, size));
          // A benchmark that has no timing, such as gumbo's in a build without it, gets no row
          // rather than a zero.
          if (timing != nullptr) file.add(shape.name, engine, size, timing->seconds);
        }
      }
    }
  }
  return file.close();
}

bool printAndWritePeakMemoryScaling(const Settings& settings, const std::string& dir) {
  ResultsFile file(dir, "peak-memory.tsv", {"shape", "engine", "n", "bytes"});
  std::printf(
      "\n## Peak memory against n (ours, the scaling shapes streamed in 16 KiB pieces)\n\n");
  std::printf("| shape | n | bytes | our nodes | ours MiB |\n");
  std::printf("|---|---:|---:|---:|---:|\n");
  // The process with nothing to parse: what every figure below starts from.
  if (std::optional<PeakMemoryResult> empty =
          measurePeakMemory({"empty", "ours"}, settings.pagesDir)) {
    file.add("empty", "ours", 0, empty->maxResidentBytes);
    std::printf("| (empty input: the process itself) | 0 | 0 | %zu | %.1f |\n", empty->nodes,
                static_cast<double>(empty->maxResidentBytes) / kMiB);
  }
  for (const Shape& shape : scalingShapes()) {
    for (std::size_t n : shapeSizes(settings.maxN)) {
      const std::string input = "shape:" + shape.name + ":" + std::to_string(n);
      std::optional<PeakMemoryResult> ours = measurePeakMemory({input, "ours"}, settings.pagesDir);
      // A failed measurement shows in the printed table but adds no row to the file, and the loop
      // goes on with the next size.
      if (!ours) {
        std::printf("| %s | %zu | - | - | failed |\n", shape.name.c_str(), n);
        continue;
      }
      file.add(shape.name, "ours", n, ours->maxResidentBytes);
      std::printf("| %s | %zu | %zu | %zu | %.1f |\n", shape.name.c_str(), n, ours->inputBytes,
                  ours->nodes, static_cast<double>(ours->maxResidentBytes) / kMiB);
      // Each row waits for a child process, so flushing shows progress even when the output goes
      // to a pipe or a file.
      std::fflush(stdout);
    }
  }
  return file.close();
}

}  // namespace reporow::bench
