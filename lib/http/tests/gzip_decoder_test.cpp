// Gzip decoding while the body arrives: members, chunk boundaries, corruption.
#include "gzip_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

namespace reporow::http {
namespace {

std::string gzip(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct Decoded {
  std::string text;
  bool ok = false;
  std::string error;
  int pieces = 0;
};

// Feeds `input` in pieces of `step` bytes (0: all at once).
Decoded decode(const std::string& input, std::size_t step = 0) {
  GzipDecoder decoder;
  Decoded result;
  auto sink = [&](std::string_view piece) {
    result.text.append(piece);
    ++result.pieces;
  };
  bool ok = true;
  if (step == 0) step = input.size() + 1;
  for (std::size_t at = 0; ok && at < input.size(); at += step) {
    ok = decoder.feed(std::string_view(input).substr(at, step), sink).ok;
  }
  result.ok = ok && decoder.finish();
  result.error = decoder.error();
  return result;
}

std::string largeText() {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i)
    text += "<p>line " + std::to_string(i * 7919 % 100003) + "</p>\n";
  return text;
}

TEST(GzipDecoder, DecodesWholeAndByteByByte) {
  std::string text = "<title>hello: world</title>";
  for (std::size_t step : {0, 1, 3}) {
    Decoded d = decode(gzip(text), step);
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.text, text) << "step " << step;
  }
}

TEST(GzipDecoder, LargeOutputComesInPiecesAsItIsProduced) {
  std::string text = largeText();
  Decoded d = decode(gzip(text));
  EXPECT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.text, text);
  EXPECT_GT(d.pieces, 10);  // never one buffer of the whole page
}

// Decoding stopped after every piece of output, as a paused body is: the piece
// of input is handed again, and the part of it already used is skipped, the
// way the client treats what libcurl hands again after a pause. No byte is
// lost or handed on twice, output of input already used comes out when all of
// a piece was used (an empty feed), and no piece of output is larger than the
// decoder's buffer.
TEST(GzipDecoder, DecodingStoppedAfterAnyPieceGoesOnWhereItsInputEnded) {
  // A few kilobytes of gzip for megabytes of text: 16 bytes of it decode to
  // about the decoder's buffer, so that pieces of 16 bytes are often used up
  // with output still to come.
  std::string repeated(3 << 20, 't');
  std::string stream = gzip(largeText()) + gzip(repeated);
  int emptyFeeds = 0;
  for (std::size_t step : {16384, 1000, 16, 7}) {
    GzipDecoder decoder;
    std::string text;
    std::size_t largest = 0;
    bool stopped = false;
    auto sink = [&](std::string_view piece) {
      text.append(piece);
      largest = std::max(largest, piece.size());
      stopped = true;
    };
    std::size_t at = 0;
    std::size_t taken = 0;  // bytes at the front of the piece already used
    while (at < stream.size()) {
      std::string_view piece = std::string_view(stream).substr(at, step);
      std::string_view fresh = piece.substr(taken);
      stopped = false;
      GzipDecoder::Fed fed = decoder.feed(fresh, sink, [&] { return stopped; });
      ASSERT_TRUE(fed.ok) << decoder.error();
      ASSERT_LE(fed.used, fresh.size());
      if (fresh.empty() && stopped) ++emptyFeeds;
      if (stopped) {
        taken += fed.used;  // the same piece comes again
      } else {
        ASSERT_EQ(fed.used, fresh.size());
        at += piece.size();
        taken = 0;
      }
    }
    EXPECT_TRUE(decoder.finish()) << decoder.error();
    EXPECT_EQ(text, largeText() + repeated) << "step " << step;
    EXPECT_LE(largest, GzipDecoder::kPiece);
  }
  EXPECT_GT(emptyFeeds, 0);
}

TEST(GzipDecoder, MultipleMembersFollowEachOther) {
  std::string stream = gzip("first ") + gzip("") + gzip("second ") + gzip(largeText());
  for (std::size_t step : {0, 1, 7, 4096}) {
    Decoded d = decode(stream, step);
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.text, "first second " + largeText()) << "step " << step;
  }
}

TEST(GzipDecoder, EmptyInputIsAnEmptyBody) {
  Decoded d = decode("");
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.text, "");
}

TEST(GzipDecoder, FailuresAreReadFailures) {
  std::string good = gzip("<title>x</title> and some more text to compress");
  std::string badCrc = good;
  badCrc[badCrc.size() - 6] ^= 0x55;
  std::string corrupt = good;
  corrupt[12] ^= 0xff;
  corrupt[13] ^= 0xff;
  struct Case {
    const char* name;
    std::string input;
    const char* error;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 4), "gzip: unexpected EOF"},
      {"only a header", good.substr(0, 5), "gzip: unexpected EOF"},
      {"second member cut", good + good.substr(0, 3), "gzip: unexpected EOF"},
      {"trailing garbage", good + "garbage", "gzip: incorrect header check"},
      {"not gzip at all", "<html>plain</html>", "gzip: incorrect header check"},
      {"bad check value", badCrc, "gzip: incorrect data check"},
      {"corrupt data", corrupt, nullptr},
  };
  for (const Case& c : cases) {
    for (std::size_t step : {0, 1}) {
      Decoded d = decode(c.input, step);
      EXPECT_FALSE(d.ok) << c.name;
      if (c.error != nullptr) {
        EXPECT_EQ(d.error, c.error) << c.name;
      }
      EXPECT_FALSE(d.error.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace reporow::http
