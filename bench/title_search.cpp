// The title search over our tree.
#include "title_search.h"

#include <algorithm>

namespace reporow::bench {

FoundTitle findTitle(const html::Node& root) {
  const html::Node* node = &root;
  while (node != nullptr) {
    if (node->kind() == html::NodeKind::Element && node->name() == "title") {
      const html::Node* child = node->firstChild();
      if (child == nullptr) return {"", true};
      return {std::string(child->kind() == html::NodeKind::Element ? child->name() : child->data()),
              true};
    }
    if (node->firstChild() != nullptr) {
      node = node->firstChild();
      continue;
    }
    while (node != &root && node->nextSibling() == nullptr) node = node->parent();
    if (node == &root) break;
    node = node->nextSibling();
  }
  return {"", false};
}

FoundTitle parseAndFindTitle(std::string_view input, const html::ParserOptions& options,
                             std::size_t chunkSize) {
  html::Parser parser(options);
  for (std::size_t at = 0; at < input.size(); at += chunkSize) {
    parser.feed(input.substr(at, std::min(chunkSize, input.size() - at)));
  }
  html::Document document = parser.finish();
  return findTitle(*document.root());
}

}  // namespace reporow::bench
