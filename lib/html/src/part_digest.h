// The digest form that stands for a long part of a token (LongPart::Digest in
// token_sink.h): a streaming SHA-256 of the part, fed as the part grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "reporow/html/token_sink.h"  // digestFormOf

namespace reporow::html {

class PartDigest {
 public:
  PartDigest();
  ~PartDigest();
  PartDigest(const PartDigest&) = delete;
  PartDigest& operator=(const PartDigest&) = delete;

  // Starts a new part.
  void start();
  void update(std::string_view bytes);
  // Updates with [p, p + n) with ASCII upper-case letters lower-cased.
  void updateLowered(const char* p, std::size_t n);
  // The digest form of what was fed since start().
  std::string form();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  std::uint64_t length_ = 0;
};

// Whether `text` is a digest form (or kDroppedPart): no part of any input
// begins with a NUL.
inline bool isHeldForm(std::string_view text) { return !text.empty() && text.front() == '\0'; }

}  // namespace reporow::html
