// parser_peak_memory: the child that the parser bench runs for each input of
// its peak-memory table. It parses one input (see PeakMemoryRequest) and
// prints its own peak resident bytes, whether the tree holds a title element,
// and the number of nodes, while the tree is still alive. It links only the
// parser (and gumbo, where the bench compares it), so that its own size is the
// small program's that a caller of the parser would write.
//
//   parser_peak_memory --peak-memory=INPUT --engine=ours|gumbo --pages=DIR [--whole-input]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_settings.h"
#include "inputs.h"
#include "peak_memory.h"
#include "reporow/html/parser.h"
#include "title_search.h"

namespace reporow::bench {

namespace {

constexpr std::size_t kChunkSize = 16 * 1024;

// Calls `sink` with the input's bytes in chunks; false when there is no such input.
bool streamInput(const PeakMemoryRequest& request, const std::string& pagesDir,
                 const std::function<void(std::string_view)>& sink) {
  const std::string_view spec = request.input;
  if (spec == "empty") return true;
  if (spec.starts_with("page:")) {
    FileDescriptor file(::open(std::string(spec.substr(5)).c_str(), O_RDONLY));
    if (file.fd < 0) return false;
    std::vector<char> buffer(kChunkSize);
    for (;;) {
      ssize_t got = ::read(file.fd, buffer.data(), buffer.size());
      if (got < 0) return false;
      if (got == 0) return true;
      sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
  }
  std::optional<RepeatedInput> input = generatedInput(spec, pagesDir);
  if (!input) return false;
  input->forEachChunk(kChunkSize, sink);
  return true;
}

// The peak resident set of this process so far, in bytes: VmHWM belongs to the
// address space, so it starts afresh at exec (unlike the rusage of a child,
// whose maximum carries over the parent's size from before the exec).
std::size_t peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}

// Reports the child's outcome on standard output: its peak and the found flag.
int reportPeak(bool found, std::size_t nodes) {
  std::printf("%zu %d %zu\n", peakResidentBytes(), found ? 1 : 0, nodes);
  return 0;
}

// The nodes of our tree, counted along the parent links (no recursion), and
// whether one of them is a title element.
struct TreeSize {
  std::size_t nodes = 0;
  bool title = false;
};
TreeSize measureTree(const html::Node& root) {
  TreeSize size;
  const html::Node* node = &root;
  while (node != nullptr) {
    ++size.nodes;
    if (node->kind() == html::NodeKind::Element && node->name() == "title") size.title = true;
    const html::Node* next = node->firstChild();
    while (next == nullptr && node != &root) {
      next = node->nextSibling();
      if (next == nullptr) node = node->parent();
    }
    node = next;
  }
  return size;
}

int runChild(const PeakMemoryRequest& request, const std::string& pagesDir) {
  if (request.engine == "ours") {
    // As the command parses (reporow's titleParserOptions, written out here
    // because this program links the parser alone), to the end of the input.
    html::ParserOptions options;
    options.keepTextOnlyIn = {"title"};
    options.keepAttributes = false;
    options.leanTokens = true;
    html::Parser parser(options);
    std::string whole;
    if (request.whole) {
      if (std::optional<RepeatedInput> input = generatedInput(request.input, pagesDir))
        whole.reserve(input->size());
    }
    auto feed = [&](std::string_view chunk) {
      if (request.whole) {
        whole += chunk;
      } else {
        parser.feed(chunk);
      }
    };
    if (!streamInput(request, pagesDir, feed)) return 2;
    if (request.whole) parser.feed(whole);
    html::Document document = parser.finish();
    TreeSize size = measureTree(*document.root());
    return reportPeak(size.title, size.nodes);  // while the tree is still alive
#ifdef REPOROW_BENCH_GUMBO
  } else if (request.engine == "gumbo") {
    std::string whole;
    if (!streamInput(request, pagesDir, [&whole](std::string_view chunk) { whole += chunk; }))
      return 2;
    FoundTitle title = gumboParseAndFindTitle(whole);
    return reportPeak(title.found, 0);
#endif
  }
  return 2;
}

}  // namespace
}  // namespace reporow::bench

int main(int argc, char** argv) {
  reporow::bench::PeakMemoryRequest request{"", "ours", false};
  std::string pagesDir = REPOROW_PAGES_DIR;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--peak-memory=")) {
      request.input = arg.substr(14);
    } else if (arg.starts_with("--engine=")) {
      request.engine = arg.substr(9);
    } else if (arg.starts_with("--pages=")) {
      pagesDir = arg.substr(8);
    } else if (arg == "--whole-input") {
      request.whole = true;
    } else {
      return 2;
    }
  }
  return reporow::bench::runChild(request, pagesDir);
}
