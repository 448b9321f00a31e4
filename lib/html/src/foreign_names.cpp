// The tables of foreign-content name fixes, looked up by binary search.
#include "foreign_names.h"

#include <algorithm>
#include <array>
#include <utility>

namespace reporow::html {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Returns the replacement for `name`, or `name` itself, same pointer and all, when the table has
// no row for it. createElementForToken relies on that: it compares data() before and after to
// learn whether a name now points at static text or still has to be copied into the arena. The
// table must be sorted by its first column in byte order, as the search would otherwise miss rows
// without any sign of it.
template <std::size_t N>
std::string_view lookup(const std::array<Pair, N>& table, std::string_view name) {
  // Lands on the first key not less than `name`, which need not be a match: "fefunc" lands on
  // "fefunca" and so comes back unchanged.
  auto found = std::lower_bound(table.begin(), table.end(), name,
                                [](const Pair& p, std::string_view n) { return p.first < n; });
  // The end test has to come first. In the tag table "title" sorts after the last key, "textpath",
  // so there is no row to read.
  return found != table.end() && found->first == name ? found->second : name;
}

// Keep the rows sorted by key and the count in the type equal to the number of rows. A count set
// too high compiles, but leaves empty pairs at the end, which break the order the search needs.
// Keys are lower-case and compared byte for byte.
constexpr std::array<Pair, 37> kSvgTagNames = {{
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
}};

// Sorted like the tag table, and kept apart from it because a name may need a fix in one role
// only: "clippath" is changed as a tag name but passes through as an attribute name.
constexpr std::array<Pair, 58> kSvgAttributeNames = {{
    {"attributename", "attributeName"},
    {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"},
    {"baseprofile", "baseProfile"},
    {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"},
    {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"},
    {"glyphref", "glyphRef"},
    {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"},
    {"keypoints", "keyPoints"},
    {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"},
    {"lengthadjust", "lengthAdjust"},
    {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"},
    {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"},
    {"maskunits", "maskUnits"},
    {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"},
    {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"},
    {"patternunits", "patternUnits"},
    {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"},
    {"pointsatz", "pointsAtZ"},
    {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"},
    {"primitiveunits", "primitiveUnits"},
    {"refx", "refX"},
    {"refy", "refY"},
    {"repeatcount", "repeatCount"},
    {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"},
    {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"},
    {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"},
    {"startoffset", "startOffset"},
    {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"},
    {"surfacescale", "surfaceScale"},
    {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"},
    {"targetx", "targetX"},
    {"targety", "targetY"},
    {"textlength", "textLength"},
    {"viewbox", "viewBox"},
    {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"},
    {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
}};

// One prefixed attribute name and what replaces it: a namespace, and the local name stored without
// the prefix.
struct ForeignAttribute {
  std::string_view name;
  Namespace ns;
  std::string_view localName;
};

// Scanned from the front, so the order of rows carries no meaning. Only the exact names listed are
// split; another name starting with "xlink:" stays whole. "xmlns" has no prefix to lose and keeps
// its name, gaining just the namespace.
constexpr std::array<ForeignAttribute, 11> kForeignAttributes = {{
    {"xlink:actuate", Namespace::XLink, "actuate"},
    {"xlink:arcrole", Namespace::XLink, "arcrole"},
    {"xlink:href", Namespace::XLink, "href"},
    {"xlink:role", Namespace::XLink, "role"},
    {"xlink:show", Namespace::XLink, "show"},
    {"xlink:title", Namespace::XLink, "title"},
    {"xlink:type", Namespace::XLink, "type"},
    {"xml:lang", Namespace::XML, "lang"},
    {"xml:space", Namespace::XML, "space"},
    {"xmlns", Namespace::XMLNS, "xmlns"},
    {"xmlns:xlink", Namespace::XMLNS, "xlink"},
}};

}  // namespace

std::string_view adjustSvgTagName(std::string_view name) { return lookup(kSvgTagNames, name); }

// Each row changes at least one letter, so a result with a different pointer is also a different
// spelling.
std::string_view adjustSvgAttributeName(std::string_view name) {
  return lookup(kSvgAttributeNames, name);
}

// Writes `ns` and `localName` only on a match. A caller that goes on after false must have set its
// own defaults, as createElementForToken does with Namespace::None.
bool adjustForeignAttribute(std::string_view name, Namespace& ns, std::string_view& localName) {
  for (const auto& entry : kForeignAttributes) {
    if (entry.name == name) {
      ns = entry.ns;
      localName = entry.localName;
      return true;
    }
  }
  return false;
}

}  // namespace reporow::html
