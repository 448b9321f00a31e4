/*
 * Parses a whole input in one call and inspects the resulting tree for the tests. The outline, the
 * search by name and the depth measurement all run on one walk that follows child, sibling and
 * parent links instead of recursing, so deep nesting costs no call stack. The visitor's return
 * value decides whether that walk goes on.
 */
#include "tree_test_util.h"

namespace reporow::html::testing {

Document parseWhole(std::string_view input, ParserOptions options) {
  Parser parser(options);
  parser.feed(input);
  return parser.finish();
}

namespace {

// Calls visit(node, depth) for every node below `root` in document order.
template <typename Visit>
void walk(const Node& root, Visit visit) {
  const Node* node = root.firstChild();
  std::size_t depth = 1;
  while (node != nullptr) {
    if (!visit(*node, depth)) return;
    if (node->firstChild() != nullptr) {
      node = node->firstChild();
      ++depth;
      continue;
    }
    // Climbs until a node has a next sibling, lowering the depth at each step: after the `p` in
    // `<div><p></p></div><b>` (depth 2) it reaches `div` (depth 1), then moves to `b` at depth 1.
    // Stopping at `root` keeps the root's own siblings out.
    while (node != nullptr && node != &root && node->nextSibling() == nullptr) {
      node = node->parent();
      --depth;
    }
    if (node == nullptr || node == &root) return;
    node = node->nextSibling();
  }
}

}  // namespace

std::string outline(const Node& root, bool withData) {
  std::string out;
  walk(root, [&](const Node& node, std::size_t depth) {
    // Children of the root have depth 1 and get no indent.
    out.append(2 * (depth - 1), ' ');
    switch (node.kind()) {
      case NodeKind::Element:
        out += '<';
        if (node.ns() == Namespace::SVG) out += "svg ";
        if (node.ns() == Namespace::MathML) out += "math ";
        out += node.name();
        for (std::size_t i = 0; withData && i < node.attributeCount(); ++i) {
          Attribute a = node.attribute(i);
          out += ' ';
          if (!a.prefix.empty()) {
            out += a.prefix;
            out += ':';
          }
          out += a.name;
          out += "=\"";
          out += a.value;
          out += '"';
        }
        out += '>';
        break;
      case NodeKind::Text:
        out += '"';
        if (withData) out += node.data();
        out += '"';
        break;
      case NodeKind::Comment:
        out += "<!--";
        if (withData) out += node.data();
        out += "-->";
        break;
      case NodeKind::Doctype:
        out += "<!DOCTYPE ";
        out += node.name();
        out += '>';
        break;
      case NodeKind::Document:
        break;
    }
    out += '\n';
    return true;
  });
  return out;
}

const Node* findElement(const Node& root, std::string_view name) {
  const Node* found = nullptr;
  walk(root, [&](const Node& node, std::size_t) {
    // Names are compared exactly and in whatever namespace; returning false on a match ends the
    // walk, so a later element cannot replace the first.
    if (node.kind() == NodeKind::Element && node.name() == name) found = &node;
    return found == nullptr;
  });
  return found;
}

std::size_t maxDepth(const Node& root) {
  // Stays 0 for a root without children.
  std::size_t deepest = 0;
  walk(root, [&](const Node&, std::size_t depth) {
    if (depth > deepest) deepest = depth;
    return true;
  });
  return deepest;
}

}  // namespace reporow::html::testing
