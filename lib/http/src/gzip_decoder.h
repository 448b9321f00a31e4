// Decoding a gzip body while it arrives, one chunk at a time.
#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace reporow::http {

// Inflates a gzip stream of one or more members. Output is handed on as it is
// produced, in pieces of at most kPiece bytes; nothing is kept beyond one
// buffer of that size and zlib's own state.
class GzipDecoder {
 public:
  static constexpr std::size_t kPiece = 16384;
  using Sink = std::function<void(std::string_view)>;
  // Asked after each piece handed on: true stops the decoding there.
  using Stop = std::function<bool()>;

  struct Fed {
    bool ok = true;        // false on corrupt data
    std::size_t used = 0;  // bytes of the input that zlib took
  };

  GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;
  ~GzipDecoder();

  // Decodes `input`, handing each piece of output to `sink`, until the input
  // is used up and no output of it is left, or until `stop` says so after a
  // piece. Decoding that stopped may have taken input whose output is still
  // to come; the next call hands that out first (an empty input too), then
  // takes its own input, which must go on where `used` ended.
  Fed feed(std::string_view input, const Sink& sink, const Stop& stop = {});
  // At the end of the input: false when a member was left unfinished.
  bool finish();
  // Why decoding failed.
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string reason);

  z_stream stream_{};
  bool initialised_ = false;
  bool memberOpen_ = false;     // bytes of the current member have been fed
  bool outputPending_ = false;  // the last piece filled the buffer: more may follow
  bool failed_ = false;
  std::string error_;
  std::array<unsigned char, kPiece> out_{};
};

}  // namespace reporow::http
