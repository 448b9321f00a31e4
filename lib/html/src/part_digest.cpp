// SHA-256 through libcrypto's EVP interface, the digest the rest of the
// program's libcrypto already provides.
#include "part_digest.h"

#include <openssl/evp.h>

#include <new>

namespace reporow::html {

// Computes a running SHA-256 and byte count of a part and writes both out as one string. start()
// must come before update(), since it creates the context on first use and resets it for each
// later part. form() finalizes the hash, so another start() is needed before more bytes are fed.
struct PartDigest::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

PartDigest::PartDigest() = default;
PartDigest::~PartDigest() = default;

void PartDigest::start() {
  if (!context_) context_ = std::make_unique<Context>();
  // A failed EVP_MD_CTX_new leaves md null and shows up here, not in the constructor.
  if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
  length_ = 0;
}

void PartDigest::update(std::string_view bytes) {
  EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
  length_ += bytes.size();
}

void PartDigest::updateLowered(const char* p, std::size_t n) {
  unsigned char lowered[4096];
  while (n > 0) {
    const std::size_t step = n < sizeof lowered ? n : sizeof lowered;
    // Arithmetic rather than a table, so that the loop runs many bytes a step.
    for (std::size_t i = 0; i < step; ++i) {
      const auto c = static_cast<unsigned char>(p[i]);
      // The unsigned wrap makes one comparison test both ends of A to Z: 'Q' gives 16 and becomes
      // 'q', while '@' wraps to 255 and stays.
      lowered[i] =
          static_cast<unsigned char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
    }
    update({reinterpret_cast<const char*>(lowered), step});
    p += step;
    n -= step;
  }
}

std::string PartDigest::form() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context_->md, digest, &size);
  static constexpr char kHex[] = "0123456789abcdef";
  // The explicit length 8 keeps the leading NUL, at which a plain C string would end.
  std::string out("\0sha256:", 8);
  for (unsigned int i = 0; i < size; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  out.push_back(':');
  out += std::to_string(length_);
  return out;
}

std::string digestFormOf(std::string_view text) {
  PartDigest digest;
  digest.start();
  digest.update(text);
  return digest.form();
}

}  // namespace reporow::html
