// Where the trusted root certificates for HTTPS come from.
#pragma once

#include <string>

namespace reporow::http {

struct CaRoots {
  std::string file;  // a bundle to load, or empty for none
  std::string dirs;  // hashed certificate directories, colon-separated
};

// SSL_CERT_FILE and SSL_CERT_DIR when set; otherwise the system's hashed
// certificate directory, which holds the same roots as the system bundle and is
// searched lazily instead of being parsed whole on every run.
CaRoots chooseCaRoots();

}  // namespace reporow::http
