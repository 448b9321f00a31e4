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

GzipDecoder::Fed GzipDecoder::feed(std::string_view input, const Sink& sink, const Stop& stop) {
  if (failed_) return {false, 0};
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream_.avail_in = static_cast<uInt>(input.size());
  if (!input.empty()) memberOpen_ = true;
  auto used = [&] { return input.size() - stream_.avail_in; };
  while (stream_.avail_in > 0 || outputPending_) {
    stream_.next_out = out_.data();
    stream_.avail_out = static_cast<uInt>(out_.size());
    int status = inflate(&stream_, Z_NO_FLUSH);
    std::size_t produced = out_.size() - stream_.avail_out;
    // A full buffer may hide more output, even of input already taken.
    outputPending_ = status == Z_OK && stream_.avail_out == 0;
    if (status == Z_STREAM_END) {
      // A member ended; whatever follows must be another member.
      if (inflateReset(&stream_) != Z_OK) return {fail("cannot restart the decoder"), used()};
      memberOpen_ = stream_.avail_in > 0;
    }
    if (produced > 0) sink(std::string_view(reinterpret_cast<const char*>(out_.data()), produced));
    if (status == Z_BUF_ERROR) break;  // no progress possible until more input comes
    if (status != Z_OK && status != Z_STREAM_END) {
      return {fail(stream_.msg != nullptr ? stream_.msg : zError(status)), used()};
    }
    if (stop && stop()) break;
  }
  return {true, used()};
}

bool GzipDecoder::finish() {
  if (failed_) return false;
  if (memberOpen_) return fail("unexpected EOF");
  return true;
}

}  // namespace reporow::http
