// The Markdown tables of the parser bench.
#include "result_tables.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "peak_memory.h"

namespace reporow::bench {

namespace {

// Decimal megabytes, so 50,000,000 bytes in 0.25 s give 200. It dereferences its argument, so
// callers check for a missing run first.
double megabytesPerSecond(const Timing& timing) { return timing.bytes / timing.seconds / 1e6; }

// `format` must consume exactly one double. The result is cut to 63 characters, far more than the
// short number formats used here need.
std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Calls `value` only when there is a timing, so a run that was filtered out or failed becomes "-"
// instead of a null dereference.
std::string cell(const Timing* timing, const char* format, double (*value)(const Timing&)) {
  return timing == nullptr ? "-" : formatted(format, value(*timing));
}

// The cast makes this a floating-point division, so the fraction survives for the one printed
// decimal.
std::string mebibytes(std::size_t bytes) {
  return formatted("%.1f", static_cast<double>(bytes) / kMiB);
}

}  // namespace

// Prints a row per label and a closing row for all saved pages, then stores the three throughput
// figures that printTargets judges. A label has to equal the part of a benchmark's name after
// "throughput/ENGINE/", or its cells stay "-".
void printThroughputTable(CollectingReporter& results, const std::vector<std::string>& labels,
                          TargetFigures& figures) {
  std::printf("\n## Parse throughput (parse into a full tree + title search; MB = 10^6 bytes)\n\n");
  std::printf(
      "Times in these tables are the parsing thread's CPU time (user + system) per\n"
      "iteration; the wall-clock times are in the lines above.\n\n");
  std::printf(
      "| input | bytes | ours MB/s | ours, all text kept, MB/s | gumbo MB/s | ours / gumbo |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  // These three arrays and every `t` below share one index: 0 is ours, 1 ours with all text kept,
  // 2 gumbo.
  Timing total[3];
  bool complete[3] = {true, true, true};
  const char* engines[3] = {"ours", "ours-full-text", "gumbo"};
  auto row = [](const std::string& label, const Timing* t[3]) {
    // Time over time equals the ratio of speeds because both engines parse the same bytes: gumbo
    // at 0.4 s against ours at 0.1 s prints "4.0x".
    std::string ratio = t[0] && t[2] ? formatted("%.1fx", t[2]->seconds / t[0]->seconds) : "-";
    std::printf("| %s | %s | %s | %s | %s | %s |\n", label.c_str(),
                t[0] ? std::to_string(t[0]->bytes).c_str() : "-",
                cell(t[0], "%.0f", megabytesPerSecond).c_str(),
                cell(t[1], "%.0f", megabytesPerSecond).c_str(),
                cell(t[2], "%.0f", megabytesPerSecond).c_str(), ratio.c_str());
  };
  for (const std::string& label : labels) {
    const Timing* t[3];
    for (int e = 0; e < 3; ++e) {
      // The pointer refers to the reporter's own map entry, so it stays valid through later
      // lookups of other names.
      t[e] = results.find("throughput/" + std::string(engines[e]) + "/" + label);
      // Generated inputs stay out of the page totals. This skips only the summing, and the label's
      // own row is still printed.
      if (!label.starts_with("page/")) continue;
      if (t[e] == nullptr) {
        // One missing page drops the engine's total altogether. A partial sum would cover fewer
        // pages than the other engines' and make the ratio meaningless.
        complete[e] = false;
      } else {
        // Summing times and bytes weights each page by its size: 1 MB in 0.01 s and 9 MB in 0.03 s
        // give 250 MB/s, not the 200 that averaging the two speeds would.
        total[e].seconds += t[e]->seconds;
        total[e].bytes += t[e]->bytes;
      }
    }
    row(label, t);
  }
  const Timing* t[3];
  // `complete` stays true when no label starts with "page/", so the byte check is what keeps an
  // empty total from being divided by zero seconds.
  for (int e = 0; e < 3; ++e) t[e] = complete[e] && total[e].bytes > 0 ? &total[e] : nullptr;
  row("**all saved pages**", t);
  // Either run may be absent under a benchmark filter. The figure then keeps its 0, which
  // printTargets shows as not measured.
  const Timing* text = results.find("throughput/ours/text-run-50MB");
  const Timing* nul = results.find("throughput/ours/nul-run-50MB");
  if (text != nullptr && nul != nullptr)
    figures.nulRunOverTextRun = megabytesPerSecond(*nul) / megabytesPerSecond(*text);
  if (t[0] != nullptr) figures.pagesMegabytesPerSecond = megabytesPerSecond(*t[0]);
  if (t[0] != nullptr && t[2] != nullptr) figures.pagesGumboRatio = t[2]->seconds / t[0]->seconds;
}

// Pairs each size n with the run at 2n for every shape and engine, and records the worst growth of
// our parser for printTargets.
void printScalingTable(CollectingReporter& results, const Settings& settings,
                       TargetFigures& figures) {
  std::printf("\n## Scaling: t(2n)/t(n) (about 2 is linear, about 4 quadratic)\n\n");
  if (kHaveGumbo) {
    std::printf(
        "gumbo runs the shapes only up to n = %zu (--gumbo-max-n): it is quadratic or worse on\n"
        "them (nested tables: 5 s at n = 10,000, 55 s at 20,000) and recurses over the tree.\n\n",
        settings.gumboMaxN);
  }
  std::printf(
      "| shape | parser | n | t(n) ms | t(2n) ms | t(2n)/t(n) | gumbo t(n) / ours t(n) |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|\n");
  for (const Shape& shape : scalingShapes()) {
    for (const char* engine : {"ours", "gumbo"}) {
      const std::size_t maxN =
          std::string_view(engine) == "ours" ? settings.maxN : settings.gumboMaxN;
      for (std::size_t n : shapeSizes(maxN)) {
        const Timing* at =
            results.find("scaling/" + std::string(engine) + "/" + shapeLabel(shape.name, n));
        const Timing* twice =
            results.find("scaling/" + std::string(engine) + "/" + shapeLabel(shape.name, 2 * n));
        // A row needs both runs, so a size whose double was not run, such as one at the upper end
        // of the range, prints nothing.
        if (at == nullptr || twice == nullptr) continue;
        // Both engines are looked up at the same n whichever one this row is for. The speedup is
        // printed only in gumbo's rows, so it appears once per pair.
        const Timing* ours = results.find("scaling/ours/" + shapeLabel(shape.name, n));
        const Timing* gumbo = results.find("scaling/gumbo/" + shapeLabel(shape.name, n));
        std::string speedup =
            ours && gumbo ? formatted("%.0fx", gumbo->seconds / ours->seconds) : "";
        // Going from 2 ms to 4.2 ms gives 2.10, near linear; quadratic work would take 8 ms and
        // give 4.
        const double ratio = twice->seconds / at->seconds;
        std::printf("| %s | %s | %zu | %.2f | %.2f | %.2f | %s |\n", shape.name.c_str(), engine, n,
                    at->seconds * 1e3, twice->seconds * 1e3, ratio,
                    std::string_view(engine) == "gumbo" ? speedup.c_str() : "");
        // Only shapes flagged `linearTree` count towards the target; the others are printed for
        // information. The recorded size is n, not 2n, so reaching 1,000,000 here takes a run at
        // 2,000,000 as well.
        if (std::string_view(engine) == "ours" && shape.linearTree) {
          figures.largestScalingN = std::max(figures.largestScalingN, n);
          if (ratio > figures.worstScalingRatio) {
            figures.worstScalingRatio = ratio;
            figures.worstScalingShape = shape.name + " at n = " + std::to_string(n);
          }
        }
      }
    }
  }
  // Looked up on its own because this target needs just the one run and no partner at twice the
  // size.
  if (const Timing* deep = results.find("scaling/ours/" + shapeLabel("nested-div", 1'000'000))) {
    figures.nestedDivMillionSeconds = deep->seconds;
  }
}

// Lists all inputs with their limits first, then runs a child for each entry, and a second one
// where gumbo is compared. Children run one after another, and a failed one costs only its own
// cells.
void printPeakMemoryTable(const Settings& settings, const std::vector<SavedPage>& pages,
                          TargetFigures& figures) {
  // `input` is in the notation of PeakMemoryRequest::input, and `gumbo` says whether gumbo is
  // measured on it too.
  struct Entry {
    std::string label;
    std::string input;
    bool gumbo;
    std::size_t limitBytes;  // 0: no target
    bool whole = false;      // fed in one piece, held whole in memory
  };
  std::vector<Entry> entries;
  entries.push_back({"(empty input: the process itself)", "empty", true, 0});
  for (const SavedPage& page : pages) {
    // The limit grows with the page and has a fixed allowance for the process: a 2 MiB page may
    // use 3 * 2 + 16 = 22 MiB.
    const std::size_t limit = 3 * page.bytes.size() + 16 * kMiB;
    entries.push_back(
        {"page/" + page.name, "page:" + settings.pagesDir + "/" + page.name, true, limit});
  }
  entries.push_back({"generated-mix (5 MB)", "mix:" + std::to_string(kMixBytes), true,
                     3 * kMixBytes + 16 * kMiB});
  entries.push_back({"text-run (50 MB)", "text:" + std::to_string(kTextRunBytes), true, 0});
  // The limit lies far below the input's size, so it can be met only if the parser lets go of text
  // it has already consumed.
  entries.push_back(
      {"text-run (100 MB)", "text:" + std::to_string(kHugeTextRunBytes), false, 40 * kMiB});
  for (const Shape& shape : scalingShapes()) {
    entries.push_back({shape.name + " (n = " + std::to_string(settings.maxN) + ")",
                       "shape:" + shape.name + ":" + std::to_string(settings.maxN), false, 0});
  }
  // Deep and misnested input, as one piece: the bytes an open element costs.
  const struct {
    const char* shape;
    std::size_t n;
    std::size_t limitMiB;
  } deep[] = {
      {"nested-table", 100'000, 80},
      {"unclosed-bare-b", 100'000, 20},
      {"nested-div", 100'000, 20},
      {"nested-div", 1'000'000, 180},
  };
  // Everything from this index on is a deep input and is copied to `figures.deepInputs`, so other
  // kinds of entry must be added before this point.
  const std::size_t firstDeep = entries.size();
  for (const auto& d : deep) {
    // Gumbo takes part only up to its own size limit, since it slows down sharply on these shapes
    // and recurses over the tree.
    entries.push_back({std::string(d.shape) + " (n = " + std::to_string(d.n) + ", whole)",
                       "shape:" + std::string(d.shape) + ":" + std::to_string(d.n),
                       d.n <= settings.gumboMaxN, d.limitMiB * kMiB, true});
  }

  std::printf("\n## Peak memory (maximum resident set of a child that parses one input)\n\n");
  std::printf(
      "The child (parser_peak_memory) links the parser alone, parses as the command does and\n"
      "reports while the tree is alive. Inputs are streamed in 16 KiB pieces, except those\n"
      "marked whole: held in memory and fed in one piece.\n\n");
  std::printf(
      "| input | bytes | our nodes | ours MiB | target MiB | ours within target | gumbo MiB |\n");
  std::printf("|---|---:|---:|---:|---:|---|---:|\n");
  // Moves the count from -1, not measured, to a real zero, so printTargets can tell "no page over"
  // from "table not run".
  figures.pagesOverMemoryTarget = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    auto ours = measurePeakMemory({entry.input, "ours", entry.whole}, settings.pagesDir);
    std::optional<PeakMemoryResult> gumbo;
    // `whole` is left false because the gumbo child gathers the streamed chunks into one string
    // before parsing anyway.
    if (kHaveGumbo && entry.gumbo)
      gumbo = measurePeakMemory({entry.input, "gumbo"}, settings.pagesDir);
    // A failed child is stored as -1, which printTargets reports as not measured rather than as a
    // very small peak.
    if (i >= firstDeep) {
      figures.deepInputs.push_back(
          {entry.label, ours ? static_cast<double>(ours->maxResidentBytes) / kMiB : -1.0,
           static_cast<double>(entry.limitBytes) / kMiB});
    }
    std::string within = "";
    if (ours && entry.limitBytes > 0)
      within = ours->maxResidentBytes < entry.limitBytes ? "yes" : "**no**";
    // Flags a parse that lost the title, even on inputs without a limit. The empty input has no
    // title to find.
    if (ours && !ours->titleFound && entry.input != "empty") within += " (no title found)";
    // A failed child counts as over target, so a page that could not be measured cannot make the
    // page target look met.
    const bool overTarget =
        !ours || (entry.limitBytes > 0 && ours->maxResidentBytes >= entry.limitBytes);
    if (entry.input.starts_with("page:") && overTarget) ++figures.pagesOverMemoryTarget;
    // Finds the entry by its input string, so this expression must stay the same as the one that
    // built the entry above.
    if (entry.input == "text:" + std::to_string(kHugeTextRunBytes) && ours) {
      figures.hugeTextRunMiB = static_cast<double>(ours->maxResidentBytes) / kMiB;
    }
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", entry.label.c_str(),
                ours ? std::to_string(ours->inputBytes).c_str() : "-",
                ours ? std::to_string(ours->nodes).c_str() : "-",
                ours ? mebibytes(ours->maxResidentBytes).c_str() : "failed",
                entry.limitBytes ? mebibytes(entry.limitBytes).c_str() : "", within.c_str(),
                gumbo ? mebibytes(gumbo->maxResidentBytes).c_str() : "-");
    // Each row waits for child processes, so finished rows are pushed out at once, even when the
    // output goes to a pipe or a file.
    std::fflush(stdout);
  }
}

// Reads only what the other tables stored in `figures`, so it has to run after them. A figure
// still at its initial 0 or -1 means its runs did not happen.
void printTargets(const TargetFigures& figures) {
  // `measured` is tested first, so a default value that happens to satisfy a target, such as a
  // worst ratio of 0, is not reported as met.
  auto verdict = [](bool measured, bool met) {
    return !measured ? "not measured" : met ? "met" : "**missed**";
  };
  std::printf("\n## Targets\n\n| target | measured | |\n|---|---|---|\n");
  // The comparison with gumbo is waived in a build without it, where the ratio stays 0.
  std::printf("| saved pages: >= 100 MB/s and >= 4x gumbo | %.0f MB/s, %.1fx gumbo | %s |\n",
              figures.pagesMegabytesPerSecond, figures.pagesGumboRatio,
              verdict(figures.pagesMegabytesPerSecond > 0,
                      figures.pagesMegabytesPerSecond >= 100 &&
                          (!kHaveGumbo || figures.pagesGumboRatio >= 4)));
  // A good ratio from small sizes alone is not enough: until the shapes have run to n = 1,000,000,
  // the verdict is "not measured".
  std::printf(
      "| every t(2n)/t(n) < 2.5 up to n = 1,000,000 | worst %.2f (%s), shapes run up to n = %zu | "
      "%s |\n",
      figures.worstScalingRatio, figures.worstScalingShape.c_str(), figures.largestScalingN,
      verdict(figures.largestScalingN >= 1'000'000, figures.worstScalingRatio < 2.5));
  std::printf("| 1,000,000 nested <div> parsed + title found < 1 s | %.3f s | %s |\n",
              figures.nestedDivMillionSeconds,
              verdict(figures.nestedDivMillionSeconds > 0, figures.nestedDivMillionSeconds < 1.0));
  std::printf("| saved pages: peak < 3*S + 16 MiB | %d page(s) over | %s |\n",
              figures.pagesOverMemoryTarget,
              verdict(figures.pagesOverMemoryTarget >= 0, figures.pagesOverMemoryTarget == 0));
  std::printf("| 100 MB text run: peak < 40 MiB | %.1f MiB | %s |\n", figures.hugeTextRunMiB,
              verdict(figures.hugeTextRunMiB >= 0, figures.hugeTextRunMiB < 40));
  std::printf("| 50 MB NUL run: >= 1/10 of the 50 MB text run's speed | %.2f of it | %s |\n",
              figures.nulRunOverTextRun,
              verdict(figures.nulRunOverTextRun > 0, figures.nulRunOverTextRun >= 0.1));
  for (const TargetFigures::MemoryTarget& deep : figures.deepInputs) {
    std::printf("| %s: peak <= %.0f MiB | %.1f MiB | %s |\n", deep.label.c_str(),
                deep.limitMebibytes, deep.mebibytes,
                verdict(deep.mebibytes >= 0, deep.mebibytes <= deep.limitMebibytes));
  }
}

}  // namespace reporow::bench
