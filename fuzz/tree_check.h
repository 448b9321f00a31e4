// Checks that a parsed tree is well formed and writes it out in a canonical
// form, so that two parses of one input can be compared.
#pragma once

#include <string>

#include "reporow/html/parser.h"

namespace reporow::fuzz {

struct TreeCheck {
  bool fragment = false;  // the root holds a fragment's nodes, not an html element
  bool textKept = true;   // parsed without ParserOptions::keepTextOnlyIn
  // Leave out the data of text and comment nodes outside a title, so that a tree
  // parsed without that data can be compared with one parsed with it.
  bool dumpTextOutsideTitle = true;
  // Leave out attributes, and write element names past kLongPart bytes (and
  // their digest forms) as their length and doctype fields cut there, so that a
  // tree parsed with ParserOptions::leanTokens (and without keepAttributes) can
  // be compared with one parsed without.
  bool leanDump = false;
};

// Walks the whole tree from `root` (iteratively) and aborts on the first broken
// invariant: the parent, child and sibling links agree in both directions, every
// node is reached once, only elements and the document have children (template
// contents included, which hang under their template like any children), names
// and attributes are well formed, and a document has a single html element
// holding a head and then a body or frameset. Returns the canonical text.
std::string checkTree(const html::Node& root, const TreeCheck& how);

}  // namespace reporow::fuzz
