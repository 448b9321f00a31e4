// Gzip decoding with zlib, member after member.
#include "gzip_decoder.h"

#include <utility>

namespace reporow::http {

namespace {
constexpr int kGzipWindowBits = 16 + MAX_WBITS;  // gzip wrapper only
}

GzipDecoder::GzipDecoder() {
  initialised_ = inflateInit2(&stream_, kGzipWindowBits) == Z_OK;
  if (!initialised_) fail("cannot start the gzip decoder");
}

GzipDecoder::~GzipDecoder() {
  if (initialised_) inflateEnd(&stream_);
}

bool GzipDecoder::fail(std::string reason) {
  failed_ = true;
  error_ = "gzip: " + std::move(reason);
  return false;
}

bool GzipDecoder::feed(std::string_view input, const Sink& sink) {
  if (failed_) return false;
  if (input.empty()) return true;
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream_.avail_in = static_cast<uInt>(input.size());
  memberOpen_ = true;
  for (;;) {
    stream_.next_out = out_.data();
    stream_.avail_out = static_cast<uInt>(out_.size());
    int status = inflate(&stream_, Z_NO_FLUSH);
    std::size_t produced = out_.size() - stream_.avail_out;
    if (produced > 0) sink(std::string_view(reinterpret_cast<const char*>(out_.data()), produced));
    if (status == Z_STREAM_END) {
      // A member ended; whatever follows must be another member.
      if (inflateReset(&stream_) != Z_OK) return fail("cannot restart the decoder");
      memberOpen_ = stream_.avail_in > 0;
      if (!memberOpen_) return true;
    } else if (status == Z_OK) {
      // A full output buffer may hide more output; otherwise all input is used.
      if (stream_.avail_in == 0 && stream_.avail_out > 0) return true;
    } else if (status == Z_BUF_ERROR) {
      return true;  // no progress possible until more input comes
    } else {
      return fail(stream_.msg != nullptr ? stream_.msg : zError(status));
    }
  }
}

bool GzipDecoder::finish() {
  if (failed_) return false;
  if (memberOpen_) return fail("unexpected EOF");
  return true;
}

}  // namespace reporow::http
