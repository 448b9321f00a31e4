// Tokenizer throughput, in MB/s, on the saved pages and on generated inputs,
// against a plain memchr scan for "<" over the same bytes in the same run.
// The closing table gives, per input, both speeds and their ratio.
//
//   tokenizer_bench [--benchmark_filter=...] [PAGES_DIR]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "reporow/html/tokenizer.h"

namespace {

using reporow::html::DoctypeToken;
using reporow::html::TagToken;
using reporow::html::Tokenizer;
using reporow::html::TokenSink;

constexpr std::size_t kChunkSize = 64 * 1024;  // pieces as they come off the network

// Keeps a little of every token so that none of the work can be skipped.
class CountingSink : public TokenSink {
 public:
  // Only sizes are added, which makes the total depend on every token while costing next to
  // nothing beside the tokenizer's own work.
  void characters(std::string_view text) override { bytes += text.size(); }
  void tag(TagToken& tag) override { bytes += tag.name.size() + tag.attributes.size(); }
  void comment(std::string_view data) override { bytes += data.size(); }
  void doctype(DoctypeToken& doctype) override { bytes += doctype.name.size(); }
  // Counts one for the end of input, so even an empty input leaves a non-zero total.
  void endOfFile() override { ++bytes; }
  std::size_t bytes = 0;
};

// The name becomes the benchmark's name after "tokenize/" or "memchr/", and so the key that joins
// the two speeds in the closing table.
struct Input {
  std::string name;
  std::string bytes;
};

// Appends whole units only, so markup is never cut in the middle and the result may run past
// `size`: a 5-byte unit and a size of 12 give 15 bytes. `unit` must not be empty, or the loop
// would not end.
std::string repeatToSize(std::string_view unit, std::size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() < size) out.append(unit);
  return out;
}

std::vector<Input> savedPages(const std::string& dir) {
  std::vector<Input> pages;
  std::error_code ec;
  // With the error code, a directory that cannot be opened yields no entries instead of throwing,
  // and main reports the empty list.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() != ".html") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    pages.push_back({"page:" + entry.path().filename().string(), bytes.str()});
  }
  // Directory order is unspecified; sorting keeps the benchmarks in the same order from run to
  // run.
  std::sort(pages.begin(), pages.end(),
            [](const Input& a, const Input& b) { return a.name < b.name; });
  return pages;
}

std::vector<Input> generatedInputs() {
  std::vector<Input> inputs;
  // One text run of 50 MB: words and line breaks, no markup.
  inputs.push_back(
      {"text-run-50MB", repeatToSize("lorem ipsum dolor sit amet, consectetur\n", 50u << 20)});
  // 1,000,000 short tags with a letter of text between them.
  std::string tags;
  tags.reserve(6u << 20);
  // Each unit holds two tags in 9 bytes, so 500,000 of them make the 1,000,000 tags in 4.5 MB,
  // within the reserved space.
  for (int i = 0; i < 500000; ++i) tags.append("<b>x</b>y");
  inputs.push_back({"short-tags-1M", std::move(tags)});
  // Attribute-heavy markup: quoted, unquoted and empty attributes.
  inputs.push_back(
      {"attributes", repeatToSize("<div id=\"item-42\" class=\"row col-md-6 active\" data-id='17' "
                                  "title=Hello hidden aria-label=\"Open the menu\">t</div>\n",
                                  16u << 20)});
  // Many character references, named and numeric.
  inputs.push_back(
      {"char-refs",
       repeatToSize("&amp;&lt;b&gt; &nbsp;&copy; &#169;&#x263A; &notin;&hellip; x&quot;\n",
                    16u << 20)});
  return inputs;
}

// Every iteration builds a new sink and tokenizer, so no state carries over and their set-up is
// part of the measured time.
void tokenize(benchmark::State& state, const std::string& bytes) {
  std::size_t checksum = 0;
  for (auto _ : state) {
    CountingSink sink;
    Tokenizer tokenizer(sink);
    // `substr` shortens the last piece to what is left, so the size need not be a multiple of the
    // chunk size.
    for (std::size_t at = 0; at < bytes.size(); at += kChunkSize) {
      tokenizer.feed(std::string_view(bytes).substr(at, kChunkSize));
    }
    tokenizer.finish();
    checksum += sink.bytes;
  }
  benchmark::DoNotOptimize(checksum);
  // This makes the library publish the "bytes_per_second" counter, without which RatioReporter
  // ignores the run.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The baseline visits every "<" as a tokenizer must, but does nothing with it. After a hit on the
// last byte the remaining length is 0, memchr returns null and the loop ends.
void scanForLessThan(benchmark::State& state, const std::string& bytes) {
  std::size_t found = 0;
  for (auto _ : state) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (const void* hit = std::memchr(p, '<', static_cast<std::size_t>(end - p))) {
      ++found;
      p = static_cast<const char*>(hit) + 1;
    }
    // Makes the compiler assume memory has changed, so it cannot scan once and reuse the count for
    // later iterations.
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(found);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Prints the usual lines, then the table of tokenizer against memchr speeds.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Collects the speeds across calls, since the two benchmarks of an input need not arrive in the
  // same batch.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end() || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      // Splits at the first slash: "memchr/char-refs" gives the key "char-refs", and the part
      // before it picks the side of the pair.
      const std::size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      auto& entry = speeds_[name.substr(slash + 1)];
      (name.compare(0, slash, "tokenize") == 0 ? entry.first : entry.second) = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-48s %12s %12s %8s\n", "input", "tokenizer", "memchr '<'", "ratio");
    for (const auto& [input, speed] : speeds_) {
      // A filter can leave one side at 0. Such a row has no ratio to show and could divide by
      // zero.
      if (speed.first <= 0 || speed.second <= 0) continue;
      std::printf("%-48s %8.0f MB/s %7.0f MB/s %8.3f\n", input.c_str(), speed.first / 1e6,
                  speed.second / 1e6, speed.first / speed.second);
    }
  }

 private:
  std::map<std::string, std::pair<double, double>> speeds_;  // tokenizer, memchr
};

}  // namespace

int main(int argc, char** argv) {
  // Removes the library's own flags from argv, so what is left in argv[1] can be taken as the
  // pages directory.
  benchmark::Initialize(&argc, argv);
  const std::string pagesDir = argc > 1 ? argv[1] : REPOROW_PAGES_DIR;
  static std::vector<Input> inputs = savedPages(pagesDir);
  if (inputs.empty()) std::fprintf(stderr, "no saved pages in %s\n", pagesDir.c_str());
  // Must run before the generated inputs are added, or they would end up in "pages:all" too.
  if (!inputs.empty()) {
    std::string all;
    for (const Input& page : inputs) all += page.bytes;
    inputs.push_back({"pages:all", std::move(all)});
  }
  for (Input& input : generatedInputs()) inputs.push_back(std::move(input));
  for (const Input& input : inputs) {
    // The prefix before the slash is what RatioReporter compares, so renaming "tokenize" here
    // means changing it there.
    benchmark::RegisterBenchmark(("tokenize/" + input.name).c_str(), tokenize, input.bytes)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("memchr/" + input.name).c_str(), scanForLessThan, input.bytes)
        ->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
