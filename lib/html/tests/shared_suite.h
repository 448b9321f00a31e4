// The conformance suites and saved pages that the tests read from beside the
// checkout (REPOROW_SHARED_DIR): what a test does when they are missing. It
// skips, naming what is missing; under CI=true that is a failure instead, so
// that CI can never pass by skipping them.
#pragma once

#include <cstdlib>
#include <string_view>

namespace reporow::html::testing {

inline bool missingSharedIsFailure() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace reporow::html::testing

// In a GoogleTest body: skips the test, or fails it under CI=true; `what`
// names the missing folder or file (anything that streams).
#define REPOROW_SKIP_MISSING_SHARED(what)                         \
  do {                                                            \
    if (::reporow::html::testing::missingSharedIsFailure()) {     \
      FAIL() << "missing (and CI=true, so this fails): " << what; \
    }                                                             \
    GTEST_SKIP() << "skipped: missing " << what;                  \
  } while (0)
