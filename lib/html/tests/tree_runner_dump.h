// The html5lib tree-construction dump of a parsed tree ("| <html>" lines).
#pragma once

#include <string>

#include "reporow/html/parser.h"

namespace reporow::html::testing {

// Dumps the children of `root` (a document node, or the node that holds a
// fragment's nodes), one "| "-prefixed line per node and attribute, lines joined
// with "\n". Walks the tree without recursion.
std::string dumpTree(const Node& root);

}  // namespace reporow::html::testing
