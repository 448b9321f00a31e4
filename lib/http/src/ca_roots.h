// Where the trusted root certificates for HTTPS come from.
#pragma once

#include <string>

namespace reporow::http {

struct CaRoots {
  std::string file;  // a bundle to load, or empty for none
  std::string dirs;  // hashed certificate directories, colon-separated
};

// SSL_CERT_DIR's directories, or else the system's hashed certificate
// directory (the same roots as the system bundle, searched lazily instead of
// parsed whole on every run), with SSL_CERT_FILE's bundle beside them. The
// system bundle named as SSL_CERT_FILE is not read: the system directory is
// added instead. A file that cannot be read adds nothing; an empty value is
// unset.
CaRoots chooseCaRoots();

}  // namespace reporow::http
