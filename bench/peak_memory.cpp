// Peak memory per input, measured in child processes (parser_peak_memory,
// built beside this bench).
#include "peak_memory.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "inputs.h"

namespace reporow::bench {

namespace {

// The child program: parser_peak_memory in this executable's folder.
std::string childPath() {
  char self[4096];
  // readlink adds no terminating NUL, so the string is built from the returned length. If the link
  // cannot be read, the path stays empty and the child is looked for in the current folder.
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : "";
  std::size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) +
         "/parser_peak_memory";
}

}  // namespace

// Each measurement gets its own process because a process's peak does not go down again: a second
// input measured in the same one would inherit the first one's peak.
std::optional<PeakMemoryResult> measurePeakMemory(const PeakMemoryRequest& request,
                                                  const std::string& pagesDir) {
  PeakMemoryResult result;
  if (request.input.starts_with("page:")) {
    struct stat info {};
    // The offset of 5 skips "page:". A page that cannot be found ends the measurement before a
    // child is started.
    if (::stat(request.input.c_str() + 5, &info) != 0) return std::nullopt;
    result.inputBytes = static_cast<std::size_t>(info.st_size);
  } else if (std::optional<RepeatedInput> input = generatedInput(request.input, pagesDir)) {
    result.inputBytes = input->size();
  }
  const std::string child = childPath();
  // These strings are built before the fork and must live until exec, as the argument array only
  // points into them.
  const std::string inputArg = "--peak-memory=" + request.input;
  const std::string engineArg = "--engine=" + request.engine;
  const std::string pagesArg = "--pages=" + pagesDir;
  // It stands last before the array's end, so a null here simply ends the list one entry early.
  const char* wholeArg = request.whole ? "--whole-input" : nullptr;
  int report[2];
  if (::pipe(report) != 0) return std::nullopt;
  FileDescriptor readEnd(report[0]);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::dup2(report[1], STDOUT_FILENO);
    ::close(report[0]);
    ::close(report[1]);
    const char* args[] = {"parser_peak_memory", inputArg.c_str(), engineArg.c_str(),
                          pagesArg.c_str(),     wholeArg,         nullptr};
    ::execv(child.c_str(), const_cast<char* const*>(args));
    ::_exit(127);
  }
  ::close(report[1]);
  std::string output;
  char buffer[256];
  // Reading stops at end of file, which comes only once every write end is closed, the parent's
  // own included. It also comes before the wait: a child blocked on a full pipe would not exit.
  for (ssize_t got; (got = ::read(readEnd.fd, buffer, sizeof buffer)) > 0;)
    output.append(buffer, got);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return std::nullopt;
  // A child killed by a signal, or one that could not be executed (status 127), gives no result.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  unsigned long long peak = 0;
  unsigned long long nodes = 0;
  int found = 0;
  // All three numbers must be there: "5242880 1 42" means a peak of 5,242,880 bytes, a title found
  // and 42 nodes.
  if (std::sscanf(output.c_str(), "%llu %d %llu", &peak, &found, &nodes) != 3) return std::nullopt;
  result.maxResidentBytes = peak;
  result.titleFound = found == 1;
  result.nodes = nodes;
  return result;
}

}  // namespace reporow::bench
