// The calls active in the command's own code, as reporow's fatal stop shows
// them: each step marks itself for as long as it runs.
#pragma once

#include <vector>

namespace reporow {

// One call active in the command's own code.
struct TraceEntry {
  const char* function;
  const char* file;
  int line;
};

// Marks a call as active for as long as the object lives.
class TraceFrame {
 public:
  TraceFrame(const char* function, const char* file, int line) {
    active().push_back({function, file, line});
  }
  ~TraceFrame() { active().pop_back(); }
  TraceFrame(const TraceFrame&) = delete;
  TraceFrame& operator=(const TraceFrame&) = delete;

  // The active calls, outermost first.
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

}  // namespace reporow
