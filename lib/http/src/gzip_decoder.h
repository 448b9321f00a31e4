// Decoding a gzip body while it arrives, one chunk at a time.
#pragma once

#include <zlib.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace reporow::http {

// Inflates a gzip stream of one or more members. Output is handed on as it is
// produced; nothing is kept beyond one fixed-size buffer.
class GzipDecoder {
 public:
  using Sink = std::function<void(std::string_view)>;

  GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;
  ~GzipDecoder();

  // Decodes `input`, handing each piece of output to `sink`; false on corrupt data.
  bool feed(std::string_view input, const Sink& sink);
  // At the end of the input: false when a member was left unfinished.
  bool finish();
  // Why decoding failed.
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string reason);

  z_stream stream_{};
  bool initialised_ = false;
  bool memberOpen_ = false;  // bytes of the current member have been fed
  bool failed_ = false;
  std::string error_;
  std::array<unsigned char, 16384> out_{};
};

}  // namespace reporow::http
