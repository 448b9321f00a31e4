// The title search over gumbo's tree (benchmarks only; gumbo is never linked
// into the command).
#include <gumbo.h>

#include "title_search.h"

namespace reporow::bench {

namespace {

// Gumbo keeps a node's data in a union, so the type decides which member may be read. Text,
// comments and the like have no child vector and give null, which marks them as leaves.
const GumboVector* childrenOf(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

const GumboNode* childAt(const GumboNode* node, std::size_t index) {
  const GumboVector* children = childrenOf(node);
  // The bound covers both an empty vector and the step past the last sibling. The walk below
  // relies on null for "no such child".
  if (children == nullptr || index >= children->length) return nullptr;
  return static_cast<const GumboNode*>(children->data[index]);
}

bool isTitleElement(const GumboNode* node) {
  return (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) &&
         node->v.element.tag == GUMBO_TAG_TITLE;
}

FoundTitle firstChildData(const GumboNode* title) {
  const GumboNode* child = childAt(title, 0);
  // An empty title still counts as found, with empty data.
  if (child == nullptr) return {"", true};
  switch (child->type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return {gumbo_normalized_tagname(child->v.element.tag), true};
    case GUMBO_NODE_DOCUMENT:
      return {"", true};
    default:
      return {child->v.text.text, true};
  }
}

FoundTitle gumboFindTitle(const GumboNode* root) {
  // Pre-order walk over parent links and sibling indexes.
  const GumboNode* node = root;
  while (node != nullptr) {
    if (isTitleElement(node)) return firstChildData(node);
    if (const GumboNode* first = childAt(node, 0)) {
      node = first;
      continue;
    }
    const GumboNode* next = nullptr;
    // With no child to enter, climb until an ancestor has a next sibling. Under a root with
    // children A and B, leaving A's last child finds nothing more under A, climbs to A, and then
    // takes B. Reaching the root leaves next null, which ends the outer loop.
    while (node != root && next == nullptr) {
      next = childAt(node->parent, node->index_within_parent + 1);
      if (next == nullptr) node = node->parent;
    }
    node = next;
  }
  return {"", false};
}

}  // namespace

FoundTitle gumboParseAndFindTitle(std::string_view input) {
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, input.data(), input.size());
  // The search has to come before the destroy call, which frees the nodes it walks.
  FoundTitle title = gumboFindTitle(output->document);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return title;
}

}  // namespace reporow::bench
