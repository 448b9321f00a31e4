// The operations the run sequence calls, and the fatal failure that ends a run.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reporow/http.h"

namespace reporow {

namespace html {
class Node;
}

// One call active in the command's own code, as shown in the fatal stop's trace.
struct TraceEntry {
  const char* function;
  const char* file;
  int line;
};

// Marks a call as active for as long as the object lives; the fatal stop lists
// the entries that were active when the failure was raised, innermost first.
class TraceFrame {
 public:
  TraceFrame(const char* function, const char* file, int line) {
    active().push_back({function, file, line});
  }
  ~TraceFrame() { active().pop_back(); }
  TraceFrame(const TraceFrame&) = delete;
  TraceFrame& operator=(const TraceFrame&) = delete;

  static std::vector<TraceEntry>& active() {
    static std::vector<TraceEntry> entries;
    return entries;
  }
};

#define REPOROW_TRACE_CONCAT_(a, b) a##b
#define REPOROW_TRACE_NAME_(line) REPOROW_TRACE_CONCAT_(reporowTraceFrame_, line)
// REPOROW_TRACE("name") opens a trace frame for the enclosing call.
#define REPOROW_TRACE(function) \
  ::reporow::TraceFrame REPOROW_TRACE_NAME_(__LINE__)(function, __FILE__, __LINE__)

// A failure that ends the run: its text, and the calls active when it was raised.
// Only the fatal stop in main catches it.
class FatalFailure : public std::exception {
 public:
  explicit FatalFailure(std::string text) : text_(std::move(text)), trace_(TraceFrame::active()) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const { return text_; }
  const std::vector<TraceEntry>& trace() const { return trace_; }

 private:
  std::string text_;
  std::vector<TraceEntry> trace_;
};

[[noreturn]] inline void raiseFatal(std::string text) { throw FatalFailure(std::move(text)); }

// Writes `bytes` to the file descriptor at once, unbuffered, in one write(2)
// (continued only after a short write); a failure ends the attempt silently.
// Into a pipe whose reading end is closed this raises SIGPIPE, whose default
// action ends the process.
inline void writeText(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Ignores SIGPIPE for as long as the object lives.
class BrokenPipeIgnored {
 public:
  BrokenPipeIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~BrokenPipeIgnored() { ::sigaction(SIGPIPE, &previous_, nullptr); }
  BrokenPipeIgnored(const BrokenPipeIgnored&) = delete;
  BrokenPipeIgnored& operator=(const BrokenPipeIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

// writeText for texts whose loss must not end the run (the no-title notice, the
// fatal stop's text): a broken pipe is ignored like any other write failure.
inline void writeTextIgnoringBrokenPipe(int fd, std::string_view bytes) {
  BrokenPipeIgnored ignored;
  writeText(fd, bytes);
}

// Address step: the repository path (decoded, no query or fragment) and name.
struct RepositoryAddress {
  std::string path;
  std::string name;
};
RepositoryAddress addressStep(const std::string& repourl);

// The page stream: the body of the fetched response, owned by the run sequence.
using PageStream = http::ResponseBody;

// Fetch step: one GET of the address, following redirects; the open page stream.
std::unique_ptr<PageStream> fetchStep(const std::string& repourl);

// The title search's result: the data of the first title element's first child.
struct Title {
  std::string text;
  bool found = false;
};
Title GetHtmlTitle(PageStream& page);

// The search GetHtmlTitle runs on the document node: depth-first, in document
// order, to the first element named "title" (any namespace); the data of its
// first child, found, or the empty text, found, when it has no child.
Title traverse(const html::Node& node);

// Description step: the text after the first ": " of the title, or the fallback
// "asdf" (with a notice on standard error) when there is no title.
std::string descriptionStep(const Title& title);

// Markdown output.
std::string_view headerLine1();
std::string_view headerLine2();
std::string composeRow(std::string_view name, std::string_view repourl, std::string_view desc,
                       std::string_view repositoryPath);

}  // namespace reporow
