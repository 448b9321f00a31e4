// The case and namespace fixes for foreign content (13.2.6.1 "adjust MathML
// attributes", "adjust SVG attributes", "adjust foreign attributes", and the
// SVG tag-name table of 13.2.6.5).
#pragma once

#include <string_view>

#include "reporow/html/parser.h"

namespace reporow::html {

// The SVG element name for a lower-cased tag name, or `name` itself.
std::string_view adjustSvgTagName(std::string_view name);
// The SVG attribute name for a lower-cased attribute name, or `name` itself.
std::string_view adjustSvgAttributeName(std::string_view name);
// For xlink:href and the like: true, with the namespace and local name.
bool adjustForeignAttribute(std::string_view name, Namespace& ns, std::string_view& localName);

}  // namespace reporow::html
