// Fuzzes the parse as the command makes it. The first input byte chooses the
// chunk sizes (see chunksFor); the rest is a page. Fed in those chunks with the
// command's own options (no more of any token held than the tree keeps, and no
// tree built past a settled head title), the page must give the title search
// the title text and found flag that a full parse, fed whole, gives.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "reporow/html/parser.h"
#include "row/steps.h"

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  std::string_view page(reinterpret_cast<const char*>(data) + 1, size - 1);

  reporow::html::Parser fullParser;
  fullParser.feed(page);
  reporow::html::Document full = fullParser.finish();
  const reporow::Title expected = reporow::traverse(*full.root());

  reporow::html::Parser commandParser(reporow::titleParserOptions());
  for (std::string_view chunk : reporow::fuzz::chunksFor(page, data[0])) commandParser.feed(chunk);
  const bool stopped = commandParser.stoppedAtTitle();
  reporow::html::Document command = commandParser.finish();
  const reporow::Title actual = reporow::traverse(*command.root());

  reporow::fuzz::check(expected.found == actual.found,
                       stopped ? "the found flag differs after a stop at the settled title"
                               : "the found flag differs in the command's parse");
  reporow::fuzz::checkSameText(expected.text, actual.text,
                               stopped ? "the title differs after a stop at the settled title"
                                       : "the title differs in the command's parse");
  return 0;
}
