// Peak memory per input, measured in child processes.
#include "peak_memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

#include "inputs.h"
#include "title_search.h"

namespace reporow::bench {

namespace {

constexpr std::size_t kChunkSize = 16 * 1024;

struct FileDescriptor {
  int fd;
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
};

std::size_t parseCount(std::string_view text) {
  return std::strtoull(std::string(text).c_str(), nullptr, 10);
}

// The generated input named by `spec`, or nothing for "empty" and pages.
std::optional<RepeatedInput> generatedInput(std::string_view spec, const std::string& pagesDir) {
  if (spec.starts_with("mix:"))
    return realisticMix(loadSavedPages(pagesDir), parseCount(spec.substr(4)));
  if (spec.starts_with("text:")) return textRun(parseCount(spec.substr(5)));
  if (spec.starts_with("shape:")) {
    std::string_view rest = spec.substr(6);
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const Shape* shape = findShape(rest.substr(0, colon));
    if (shape == nullptr) return std::nullopt;
    return shape->make(parseCount(rest.substr(colon + 1)));
  }
  return std::nullopt;
}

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
int reportPeak(bool found) {
  std::printf("%zu %d\n", peakResidentBytes(), found ? 1 : 0);
  return 0;
}

}  // namespace

int runPeakMemoryChild(const PeakMemoryRequest& request, const std::string& pagesDir) {
  FoundTitle title;
  if (request.engine == "ours") {
    html::ParserOptions options;
    options.keepTextOnlyIn = {"title"};  // as the command parses
    options.keepAttributes = false;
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
    title = traverse(*document.root());
    return reportPeak(title.found);  // while the tree is still alive
#ifdef REPOROW_BENCH_GUMBO
  } else if (request.engine == "gumbo") {
    std::string whole;
    if (!streamInput(request, pagesDir, [&whole](std::string_view chunk) { whole += chunk; }))
      return 2;
    title = gumboParseAndFindTitle(whole);
    return reportPeak(title.found);
#endif
  }
  return 2;
}

std::optional<PeakMemoryResult> measurePeakMemory(const PeakMemoryRequest& request,
                                                  const std::string& pagesDir) {
  PeakMemoryResult result;
  if (request.input.starts_with("page:")) {
    struct stat info {};
    if (::stat(request.input.c_str() + 5, &info) != 0) return std::nullopt;
    result.inputBytes = static_cast<std::size_t>(info.st_size);
  } else if (std::optional<RepeatedInput> input = generatedInput(request.input, pagesDir)) {
    result.inputBytes = input->size();
  }
  const std::string inputArg = "--peak-memory=" + request.input;
  const std::string engineArg = "--engine=" + request.engine;
  const std::string pagesArg = "--pages=" + pagesDir;
  const char* wholeArg = request.whole ? "--whole-input" : nullptr;
  int report[2];
  if (::pipe(report) != 0) return std::nullopt;
  FileDescriptor readEnd(report[0]);
  pid_t child = ::fork();
  if (child < 0) {
    ::close(report[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::dup2(report[1], STDOUT_FILENO);
    ::close(report[0]);
    ::close(report[1]);
    const char* args[] = {"parser_bench",   inputArg.c_str(), engineArg.c_str(),
                          pagesArg.c_str(), wholeArg,         nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(args));
    ::_exit(127);
  }
  ::close(report[1]);
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = ::read(readEnd.fd, buffer, sizeof buffer)) > 0;)
    output.append(buffer, got);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  unsigned long long peak = 0;
  int found = 0;
  if (std::sscanf(output.c_str(), "%llu %d", &peak, &found) != 2) return std::nullopt;
  result.maxResidentBytes = peak;
  result.titleFound = found == 1;
  return result;
}

}  // namespace reporow::bench
