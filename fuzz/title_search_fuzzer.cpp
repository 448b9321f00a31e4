// Fuzzes the title search. The first input byte chooses the chunk sizes (see
// chunksFor); the rest is a page. The command's search must end and agree with
// a slow reference walk that reaches the nodes another way (from each last
// child back along previous siblings, on an explicit stack), on the tree parsed
// as the command parses it (text outside the title dropped) and on the full one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "reporow/html/parser.h"
#include "row/steps.h"

namespace {

using reporow::html::Node;
using reporow::html::NodeKind;

constexpr std::size_t kMaxInput = 64 * 1024;

reporow::Title referenceSearch(const Node& root) {
  std::vector<const Node*> pending{&root};
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    if (node->kind() == NodeKind::Element && node->name() == "title") {
      const Node* child = node->firstChild();
      if (child == nullptr) return {"", true};
      return {child->kind() == NodeKind::Element ? child->name() : child->data(), true};
    }
    for (const Node* child = node->lastChild(); child != nullptr;
         child = child->previousSibling()) {
      pending.push_back(child);
    }
  }
  return {"", false};
}

reporow::html::Document parse(std::string_view page, std::uint8_t seed, bool keepText) {
  reporow::html::ParserOptions options;
  options.scripting = true;
  if (!keepText) options.keepTextOnlyIn = {"title"};
  reporow::html::Parser parser(options);
  for (std::string_view chunk : reporow::fuzz::chunksFor(page, seed)) parser.feed(chunk);
  return parser.finish();
}

void checkSameTitle(const reporow::Title& expected, const reporow::Title& actual,
                    std::string_view what) {
  reporow::fuzz::check(expected.found == actual.found, what, "found differs");
  reporow::fuzz::checkSameText(expected.text, actual.text, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  std::string_view page(reinterpret_cast<const char*>(data) + 1, size - 1);
  reporow::html::Document full = parse(page, data[0], true);
  reporow::html::Document lean = parse(page, data[0], false);
  reporow::Title expected = referenceSearch(*full.root());
  checkSameTitle(expected, reporow::traverse(*full.root()),
                 "the search disagrees with the reference walk");
  checkSameTitle(expected, reporow::traverse(*lean.root()),
                 "the search finds another title once the text outside titles is dropped");
  return 0;
}
