// The parser bench's figures in machine-readable form: tab-separated files in
// a results folder (--results-dir), one header line and then one line per
// measurement, which bench/charts.py draws.
#pragma once

#include <string>

#include "bench_settings.h"
#include "result_tables.h"

namespace reporow::bench {

// Writes scaling.tsv (shape, engine, n, seconds): the parse and search time
// of every scaling shape at every size that ran, ours and gumbo's.
bool writeScalingResults(CollectingReporter& results, const Settings& settings,
                         const std::string& dir);

// Measures the peak memory of ours on every scaling shape at each n up to
// --max-n (streamed, as the command parses), prints it as a table, and writes
// peak-memory.tsv (shape, engine, n, bytes), with the empty input's peak (the
// process itself) as the shape "empty" at n = 0.
bool printAndWritePeakMemoryScaling(const Settings& settings, const std::string& dir);

}  // namespace reporow::bench
