// Helpers for the tree-construction unit tests: parsing in one call and an
// iterative outline of a tree ("<div>", "svg path", "\"text\"", "<!--c-->"),
// one line per node, indented two blanks per level.
#pragma once

#include <string>
#include <string_view>

#include "reporow/html/parser.h"

namespace reporow::html::testing {

Document parseWhole(std::string_view input, ParserOptions options = {});
// `withData` false leaves text and comment data and attributes out (shape only).
std::string outline(const Node& root, bool withData = true);
// The first element named `name` in document order, or null.
const Node* findElement(const Node& root, std::string_view name);
// Nesting depth of the deepest node below `root`.
std::size_t maxDepth(const Node& root);

}  // namespace reporow::html::testing
