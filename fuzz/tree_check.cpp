/*
 * Walks a parsed tree in document order without recursion, testing each node and writing one line
 * of text for it into a single string. checkTree drives the walk: it records a node as reached,
 * hands it to checkNode, then to dumpNode, and tests the sibling and last-child links itself as it
 * moves on. The top levels of a whole document are judged only after the walk, when the links are
 * known to be sound. The TreeCheck passed along decides which tests are relaxed and what the text
 * leaves out, so two dumps are comparable only if their settings leave out the same things.
 */
#include "tree_check.h"

#include <cstddef>
#include <string_view>
#include <unordered_set>
#include <utility>  // std::pair
#include <vector>

#include "fuzz_check.h"
#include "reporow/html/token_sink.h"  // kLongPart

namespace reporow::fuzz {

namespace {

using html::Namespace;
using html::Node;
using html::NodeKind;

// The namespace has to match as well as the name, so an element called html in the SVG namespace
// does not pass as the document element.
bool isElement(const Node* node, Namespace ns, std::string_view name) {
  return node != nullptr && node->kind() == NodeKind::Element && node->ns() == ns &&
         node->name() == name;
}

// Goes by the name alone, so a title in SVG counts as much as one in HTML. Null gives false, which
// lets callers pass node.parent() untested.
bool isTitle(const Node* node) {
  return node != nullptr && node->kind() == NodeKind::Element && node->name() == "title";
}

// Looks for the bytes A to Z only; a capital letter outside ASCII is accepted, as HTML tokenizing
// lowers ASCII letters alone.
bool hasAsciiUpper(std::string_view text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

// Any other namespace gives an empty prefix. checkElement compares only prefixes that are not
// empty, so a prefixed attribute outside these three namespaces always fails there.
std::string_view prefixOf(Namespace ns) {
  switch (ns) {
    case Namespace::XLink:
      return "xlink";
    case Namespace::XML:
      return "xml";
    case Namespace::XMLNS:
      return "xmlns";
    default:
      return "";
  }
}

// The trailing space belongs to the result: a title in SVG is dumped as "<svg title>", an HTML one
// as "<title>".
std::string_view elementPrefix(Namespace ns) {
  switch (ns) {
    case Namespace::SVG:
      return "svg ";
    case Namespace::MathML:
      return "math ";
    default:
      return "";
  }
}

void checkElement(const Node& node) {
  check(node.ns() != Namespace::None, "an element has no namespace", node.name());
  check(!node.name().empty(), "an element has an empty name");
  if (node.ns() == Namespace::HTML) {
    check(!hasAsciiUpper(node.name()), "an HTML element name holds upper-case letters",
          node.name());
  }
  // An attribute is a repeat only if namespace and name both match, so href and xlink:href may
  // stand on one element.
  std::vector<std::pair<Namespace, std::string_view>> seen;
  for (std::size_t i = 0; i < node.attributeCount(); ++i) {
    html::Attribute attribute = node.attribute(i);
    check(!attribute.name.empty(), "an attribute has an empty name", node.name());
    // An empty prefix is accepted in any namespace, because a plain xmlns attribute on a foreign
    // element lies in the XMLNS namespace without having a prefix.
    if (!attribute.prefix.empty()) {
      check(attribute.prefix == prefixOf(attribute.ns),
            "an attribute prefix does not match its namespace", attribute.name);
    }
    for (const auto& [ns, name] : seen) {
      check(ns != attribute.ns || name != attribute.name, "an element holds an attribute twice",
            attribute.name);
    }
    seen.emplace_back(attribute.ns, attribute.name);
  }
}

// The elements that may follow a frameset in the html element: noframes (by
// the "in head" rules), and the formatting elements that white space after
// the frameset reconstructs (the "in body" rules of "after after frameset"),
// one inside the other.
bool mayFollowFrameset(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "noframes", "a", "b",     "big",    "code",   "em", "font", "i",
      "nobr",     "s", "small", "strike", "strong", "tt", "u",
  };
  for (std::string_view allowed : kNames) {
    if (name == allowed) return true;
  }
  return false;
}

// The document node's children: comments, at most one doctype before the one
// html element; the html element's element children: head, then body or
// frameset (then only what mayFollowFrameset allows); its text only white space.
void checkDocumentShape(const Node& root) {
  // Also serves as the "already seen" flag: while it is null, a doctype may still come and the one
  // element is still awaited.
  const Node* html = nullptr;
  bool doctypeSeen = false;
  for (const Node* child = root.firstChild(); child != nullptr; child = child->nextSibling()) {
    switch (child->kind()) {
      case NodeKind::Doctype:
        check(html == nullptr, "a doctype follows the html element");
        check(!doctypeSeen, "the document holds two doctypes");
        doctypeSeen = true;
        break;
      case NodeKind::Element:
        check(html == nullptr, "the document has more than one element child", child->name());
        check(isElement(child, Namespace::HTML, "html"), "the document element is not html",
              child->name());
        html = child;
        break;
      case NodeKind::Comment:
        break;
      default:
        fail("the document node holds text or another document");
    }
  }
  // Has to hold before the loop below reads html's children.
  check(html != nullptr, "the document has no html element");
  std::vector<std::string_view> elements;
  for (const Node* child = html->firstChild(); child != nullptr; child = child->nextSibling()) {
    if (child->kind() == NodeKind::Element) {
      elements.push_back(child->name());
    } else if (child->kind() == NodeKind::Text) {
      for (char c : child->data()) {
        check(c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r',
              "the html element holds text other than white space", child->data());
      }
    }
  }
  // The size is tested first so that a shorter list is never indexed; the loop below relies on
  // elements[1] too.
  check(elements.size() >= 2 && elements[0] == "head" &&
            (elements[1] == "body" || elements[1] == "frameset"),
        "the html element does not hold head and then body or frameset");
  // The list head, frameset, noframes passes, while head, body, noframes fails at index 2.
  for (std::size_t i = 2; i < elements.size(); ++i) {
    check(elements[1] == "frameset" && mayFollowFrameset(elements[i]),
          "the html element holds an element after its body", elements[i]);
  }
}

// A name as a lean dump writes it: a long one, whole or in its digest form
// ("\0sha256:HEX:LENGTH"), as its length.
std::string leanName(std::string_view name) {
  // Keeps what follows the last colon, so a digest form ending in ":70000" becomes "#long:70000",
  // the same text a whole name of that size past the limit gets below.
  if (!name.empty() && name.front() == '\0') {
    return "#long:" + std::string(name.substr(name.rfind(':') + 1));
  }
  // A name of exactly kLongPart bytes is still written in full.
  if (name.size() > html::kLongPart) return "#long:" + std::to_string(name.size());
  return std::string(name);
}

std::string_view leanField(std::string_view field, const TreeCheck& how) {
  return how.leanDump ? field.substr(0, html::kLongPart) : field;
}

// One line per node: its depth as a number (indentation would grow with the
// square of the nesting), then the node.
void dumpNode(const Node& node, std::size_t depth, const TreeCheck& how, std::string& out) {
  out += std::to_string(depth);
  out += ' ';
  switch (node.kind()) {
    case NodeKind::Document:
      out += "#document";
      break;
    case NodeKind::Doctype:
      out += "<!DOCTYPE ";
      out += leanField(node.name(), how);
      out += " \"";
      out += leanField(node.publicId(), how);
      out += "\" \"";
      out += leanField(node.systemId(), how);
      out += "\">";
      break;
    case NodeKind::Element:
      out += '<';
      out += elementPrefix(node.ns());
      out += how.leanDump ? leanName(node.name()) : std::string(node.name());
      out += '>';
      // A lean dump ends this loop before its first pass, so no attribute is written.
      for (std::size_t i = 0; !how.leanDump && i < node.attributeCount(); ++i) {
        html::Attribute attribute = node.attribute(i);
        out += ' ';
        out += attribute.prefix;
        if (!attribute.prefix.empty()) out += ':';
        out += attribute.name;
        out += "=\"";
        out += attribute.value;
        out += '"';
      }
      break;
    case NodeKind::Text:
    case NodeKind::Comment: {
      out += node.kind() == NodeKind::Text ? "\"" : "<!-- ";
      // The delimiters are written even when the data is left out, so a missing or additional text
      // node still shows up as a difference.
      if (how.dumpTextOutsideTitle || isTitle(node.parent())) out += node.data();
      out += node.kind() == NodeKind::Text ? "\"" : " -->";
      break;
    }
  }
  out += '\n';
}

void checkNode(const Node& node, const Node& root, const TreeCheck& how) {
  switch (node.kind()) {
    case NodeKind::Document:
      check(&node == &root, "a document node below the root");
      break;
    case NodeKind::Doctype:
      check(!how.fragment, "a doctype in a fragment");
      check(node.parent() == &root, "a doctype below the document node");
      break;
    case NodeKind::Element:
      checkElement(node);
      break;
    case NodeKind::Text:
      // A parse that drops text outside titles may leave empty text nodes there, so emptiness is
      // an error only where text is kept.
      if (how.textKept || isTitle(node.parent())) {
        check(!node.data().empty(), "an empty text node");
      }
      break;
    case NodeKind::Comment:
      break;
  }
  if (node.kind() != NodeKind::Document && node.kind() != NodeKind::Element) {
    check(node.firstChild() == nullptr, "a text, comment or doctype node has children");
  }
  if (node.firstChild() == nullptr) {
    check(node.lastChild() == nullptr, "a node without a first child has a last child");
  } else {
    // Anchors the sibling chain at its start; checkTree tests each later link as it steps along
    // it.
    check(node.firstChild()->previousSibling() == nullptr, "a first child has a previous sibling");
    check(node.firstChild()->parent() == &node, "a first child's parent is another node");
  }
}

}  // namespace

std::string checkTree(const Node& root, const TreeCheck& how) {
  check(root.kind() == NodeKind::Document, "the root is not a document node");
  check(root.parent() == nullptr, "the root has a parent");
  check(root.nextSibling() == nullptr && root.previousSibling() == nullptr,
        "the root has siblings");
  std::unordered_set<const Node*> reached;
  std::string out;
  const Node* node = &root;
  std::size_t depth = 0;
  while (true) {
    // Tested on arrival, before going deeper, so a cycle stops the walk instead of keeping it
    // running forever.
    check(reached.insert(node).second, "a node is reached twice: the links form a cycle");
    checkNode(*node, root, how);
    dumpNode(*node, depth, how, out);
    // Children come before siblings: a document with html holding head and body gives depths 0, 1,
    // 2, 2.
    if (node->firstChild() != nullptr) {
      node = node->firstChild();
      ++depth;
      continue;
    }
    // Climb until a node has a next sibling, checking each parent's last child.
    while (node != &root) {
      // Not null here: each node below the root was reached through a link whose parent pointer
      // was checked, so the climb retraces the descent and depth stays in step.
      const Node* parent = node->parent();
      const Node* next = node->nextSibling();
      if (next != nullptr) {
        check(next->previousSibling() == node, "a next sibling's previous sibling is another node");
        check(next->parent() == parent, "siblings have different parents");
        node = next;
        break;
      }
      check(parent->lastChild() == node, "a parent's last child is not its last child");
      node = parent;
      --depth;
    }
    // Reached when the climb has come back to the root, or at once if the root has no children.
    if (node == &root) break;
  }
  if (!how.fragment) checkDocumentShape(root);
  return out;
}

}  // namespace reporow::fuzz
