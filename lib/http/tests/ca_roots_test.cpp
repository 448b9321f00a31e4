// Which trusted roots a run uses, for each setting of the two variables.
#include "ca_roots.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace reporow::http {
namespace {

// Runs chooseCaRoots against a table of environment settings and compares the file and directories
// it picks. The fixture takes both variables out of the process environment before the test and
// puts them back afterwards, so neither the caller's settings nor the table's rows leak into the
// other.
class CaRootsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saveVariable("SSL_CERT_FILE", savedFile_);
    saveVariable("SSL_CERT_DIR", savedDir_);
    // mkstemp overwrites the X's in place, so ownFile_ must be a writable array; the empty file it
    // creates stays on disk as a readable path until TearDown.
    std::snprintf(ownFile_, sizeof ownFile_, "/tmp/reporow-ca-XXXXXX");
    int fd = mkstemp(ownFile_);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  void TearDown() override {
    std::remove(ownFile_);
    restoreVariable("SSL_CERT_FILE", savedFile_);
    restoreVariable("SSL_CERT_DIR", savedDir_);
  }
  static void saveVariable(const char* name, std::optional<std::string>& saved) {
    // The string copies the value before unsetenv can invalidate the pointer; an unset variable
    // leaves the optional empty, distinct from one set to "".
    if (const char* value = getenv(name)) saved = value;
    unsetenv(name);
  }
  static void restoreVariable(const char* name, const std::optional<std::string>& saved) {
    if (saved) {
      setenv(name, saved->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  static void set(const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }

  char ownFile_[64] = {};
  std::optional<std::string> savedFile_;
  std::optional<std::string> savedDir_;
};

TEST_F(CaRootsTest, EachSettingOfTheVariables) {
  const std::string systemDir = X509_get_default_cert_dir();
  const char* systemFile = X509_get_default_cert_file();
  // A null file or dir means unset, while "" means set but empty.
  struct Case {
    const char* file;
    const char* dir;
    std::string expectedFile;
    std::string expectedDirs;
  } cases[] = {
      {nullptr, nullptr, "", systemDir},
      {"", "", "", systemDir},
      {ownFile_, nullptr, ownFile_, systemDir},
      {ownFile_, "/tmp/roots", ownFile_, "/tmp/roots"},
      {nullptr, "/tmp/roots", "", "/tmp/roots"},
      // the system bundle itself is looked up in the system directory instead
      {systemFile, nullptr, "", systemDir},
      {systemFile, systemDir.c_str(), "", systemDir},
      {systemFile, "/tmp/roots", "", "/tmp/roots:" + systemDir},
      // a file that cannot be read adds nothing
      {"/nonexistent/ca.pem", nullptr, "", systemDir},
  };
  // Each row sets or unsets both variables, so no row inherits the previous one's values.
  for (const Case& c : cases) {
    set("SSL_CERT_FILE", c.file);
    set("SSL_CERT_DIR", c.dir);
    CaRoots roots = chooseCaRoots();
    EXPECT_EQ(roots.file, c.expectedFile) << (c.file ? c.file : "(unset)");
    EXPECT_EQ(roots.dirs, c.expectedDirs) << (c.dir ? c.dir : "(unset)");
  }
}

}  // namespace
}  // namespace reporow::http
