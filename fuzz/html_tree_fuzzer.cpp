// Fuzzes the tree builder, whole documents and fragments. The first input byte
// chooses the mode: bit 0 fragment, bit 1 scripting off, the bits above pick the
// fragment's context element. The second byte chooses the chunk sizes that a
// document is fed in (see chunksFor); the rest is the markup.
//
// Every tree must be well formed; a document must come out the same whole and
// in chunks, the same (but for the dropped text) without the text outside its
// title, and the same (but for what they drop) with the command's options to
// hold no more of any token than the tree keeps; a fragment must come out the
// same twice.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "reporow/html/parser.h"
#include "tree_check.h"

namespace {

using reporow::html::Namespace;
using reporow::html::ParserOptions;

struct Context {
  Namespace ns;
  std::string_view name;
};

// Contexts that start the fragment in each insertion mode and tokenizer state
// that a context can choose, and in foreign content.
constexpr std::array<Context, 24> kContexts{{
    {Namespace::HTML, "body"},         {Namespace::HTML, "div"},
    {Namespace::HTML, "td"},           {Namespace::HTML, "tr"},
    {Namespace::HTML, "tbody"},        {Namespace::HTML, "table"},
    {Namespace::HTML, "caption"},      {Namespace::HTML, "colgroup"},
    {Namespace::HTML, "select"},       {Namespace::HTML, "template"},
    {Namespace::HTML, "html"},         {Namespace::HTML, "head"},
    {Namespace::HTML, "frameset"},     {Namespace::HTML, "title"},
    {Namespace::HTML, "textarea"},     {Namespace::HTML, "script"},
    {Namespace::HTML, "style"},        {Namespace::HTML, "noscript"},
    {Namespace::HTML, "plaintext"},    {Namespace::SVG, "svg"},
    {Namespace::SVG, "foreignObject"}, {Namespace::SVG, "title"},
    {Namespace::MathML, "math"},       {Namespace::MathML, "annotation-xml"},
}};

// Inputs beyond this size only slow the search down: every shape that matters
// fits in far less, and some (the adoption agency's) legitimately build a
// number of nodes that grows with the square of the input.
constexpr std::size_t kMaxInput = 64 * 1024;

reporow::html::Document parseInChunks(std::string_view markup, std::uint8_t seed,
                                      ParserOptions options) {
  reporow::html::Parser parser(options);
  for (std::string_view chunk : reporow::fuzz::chunksFor(markup, seed)) parser.feed(chunk);
  return parser.finish();
}

void fuzzDocument(std::string_view markup, std::uint8_t seed, bool scripting) {
  using reporow::fuzz::TreeCheck;
  ParserOptions options;
  options.scripting = scripting;

  reporow::html::Parser wholeParser(options);
  wholeParser.feed(markup);
  reporow::html::Document whole = wholeParser.finish();
  std::string wholeTree = reporow::fuzz::checkTree(*whole.root(), TreeCheck{});

  reporow::html::Document chunked = parseInChunks(markup, seed, options);
  reporow::fuzz::checkSameText(wholeTree, reporow::fuzz::checkTree(*chunked.root(), TreeCheck{}),
                               "the tree depends on where the input was cut");

  options.keepTextOnlyIn = {"title"};
  reporow::html::Document lean = parseInChunks(markup, seed, options);
  TreeCheck leanCheck{.fragment = false, .textKept = false, .dumpTextOutsideTitle = false};
  TreeCheck fullCheck{.fragment = false, .textKept = true, .dumpTextOutsideTitle = false};
  reporow::fuzz::checkSameText(reporow::fuzz::checkTree(*whole.root(), fullCheck),
                               reporow::fuzz::checkTree(*lean.root(), leanCheck),
                               "dropping the text outside the title changed the tree");

  options.keepAttributes = false;
  options.leanTokens = true;
  reporow::html::Document leanTokens = parseInChunks(markup, seed, options);
  leanCheck.leanDump = fullCheck.leanDump = true;
  reporow::fuzz::checkSameText(
      reporow::fuzz::checkTree(*whole.root(), fullCheck),
      reporow::fuzz::checkTree(*leanTokens.root(), leanCheck),
      "holding no more of the tokens than the tree keeps changed the tree");
}

void fuzzFragment(std::string_view markup, const Context& context, bool scripting) {
  ParserOptions options;
  options.scripting = scripting;
  reporow::fuzz::TreeCheck how{.fragment = true};
  reporow::html::Document first =
      reporow::html::parseFragment(markup, context.ns, context.name, options);
  std::string firstTree = reporow::fuzz::checkTree(*first.root(), how);
  reporow::html::Document second =
      reporow::html::parseFragment(markup, context.ns, context.name, options);
  reporow::fuzz::checkSameText(firstTree, reporow::fuzz::checkTree(*second.root(), how),
                               "a fragment parsed twice gave two trees");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > kMaxInput) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t seed = data[1];
  std::string_view markup(reinterpret_cast<const char*>(data) + 2, size - 2);
  const bool scripting = (mode & 0x02) == 0;
  if ((mode & 0x01) != 0) {
    fuzzFragment(markup, kContexts[(mode >> 2) % kContexts.size()], scripting);
  } else {
    fuzzDocument(markup, seed, scripting);
  }
  return 0;
}
