// Trusted roots: the variables OpenSSL users know, else the system directory.
#include "ca_roots.h"

#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace reporow::http {

namespace {

bool sameFile(const char* a, const char* b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

const char* nonEmpty(const char* value) {
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

CaRoots chooseCaRoots() {
  const char* systemFile = X509_get_default_cert_file();
  const char* systemDir = X509_get_default_cert_dir();
  const char* file = nonEmpty(std::getenv("SSL_CERT_FILE"));
  const char* dir = nonEmpty(std::getenv("SSL_CERT_DIR"));

  CaRoots roots;
  roots.dirs = dir != nullptr ? dir : systemDir;
  if (file == nullptr) return roots;
  if (sameFile(file, systemFile)) {
    // The system bundle itself: its roots are in the system directory already.
    if (dir != nullptr && !sameFile(dir, systemDir)) roots.dirs += std::string(":") + systemDir;
    return roots;
  }
  // A file that cannot be read adds no roots (libcurl would fail the fetch).
  if (access(file, R_OK) == 0) roots.file = file;
  return roots;
}

}  // namespace reporow::http
