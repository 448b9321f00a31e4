// The dump format of html5lib's tree-construction suite:
//   | <!DOCTYPE name "public id" "system id">
//   | <svg path>              element, "svg " / "math " before foreign names
//   |   xlink href="value"    attributes, one level below, sorted by name
//   |   content               a template's contents, one more level below
//   |   "text"
//   |   <!-- comment -->
// Each level indents by two blanks after "| ".
#include "tree_runner_dump.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace reporow::html::testing {

namespace {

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

std::string_view attributePrefix(Namespace ns) {
  switch (ns) {
    case Namespace::XLink:
      return "xlink ";
    case Namespace::XML:
      return "xml ";
    case Namespace::XMLNS:
      return "xmlns ";
    default:
      return "";
  }
}

// UTF-16 code units of a UTF-8 text; a byte that starts no valid sequence
// stands for itself. Used only to order attribute names as the format asks.
std::u16string utf16Units(std::string_view text) {
  std::u16string units;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 0;
    char32_t cp = length == 1   ? lead
                  : length == 2 ? lead & 0x1F
                  : length == 3 ? lead & 0x0F
                                : lead & 0x07;
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (!valid) {
      units.push_back(lead);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return units;
}

bool isTemplate(const Node& node) {
  return node.kind() == NodeKind::Element && node.ns() == Namespace::HTML &&
         node.name() == "template";
}

class Dumper {
 public:
  void node(const Node& node, std::size_t depth) {
    switch (node.kind()) {
      case NodeKind::Doctype:
        line(depth);
        out_ += "<!DOCTYPE ";
        out_ += node.name();
        if (!node.publicId().empty() || !node.systemId().empty()) {
          out_ += " \"";
          out_ += node.publicId();
          out_ += "\" \"";
          out_ += node.systemId();
          out_ += '"';
        }
        out_ += '>';
        break;
      case NodeKind::Element:
        line(depth);
        out_ += '<';
        out_ += elementPrefix(node.ns());
        out_ += node.name();
        out_ += '>';
        attributes(node, depth + 1);
        if (isTemplate(node)) {
          line(depth + 1);
          out_ += "content";
        }
        break;
      case NodeKind::Text:
        line(depth);
        out_ += '"';
        out_ += node.data();
        out_ += '"';
        break;
      case NodeKind::Comment:
        line(depth);
        out_ += "<!-- ";
        out_ += node.data();
        out_ += " -->";
        break;
      case NodeKind::Document:
        line(depth);
        out_ += "#document";  // never a child; shows up in a diff if it is
        break;
    }
  }

  std::string take() { return std::move(out_); }

 private:
  void line(std::size_t depth) {
    if (!out_.empty()) out_ += '\n';
    out_ += "| ";
    out_.append(2 * depth, ' ');
  }

  void attributes(const Node& node, std::size_t depth) {
    std::vector<std::pair<std::string, std::string_view>> named;
    named.reserve(node.attributeCount());
    for (std::size_t i = 0; i < node.attributeCount(); ++i) {
      const Attribute attribute = node.attribute(i);
      std::string name(attributePrefix(attribute.ns));
      name += attribute.name;
      named.emplace_back(std::move(name), attribute.value);
    }
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
      return utf16Units(a.first) < utf16Units(b.first);
    });
    for (const auto& [name, value] : named) {
      line(depth);
      out_ += name;
      out_ += "=\"";
      out_ += value;
      out_ += '"';
    }
  }

  std::string out_;
};

// The level below `node` at which its children are dumped: a template's
// contents sit under its "content" line.
std::size_t childDepth(const Node& node, std::size_t depth) {
  return isTemplate(node) ? depth + 2 : depth + 1;
}

}  // namespace

std::string dumpTree(const Node& root) {
  Dumper dumper;
  // Pre-order walk over the parent / first child / next sibling links.
  const Node* node = root.firstChild();
  std::size_t depth = 0;
  while (node != nullptr) {
    dumper.node(*node, depth);
    if (node->firstChild() != nullptr) {
      depth = childDepth(*node, depth);
      node = node->firstChild();
      continue;
    }
    while (node != nullptr && node != &root && node->nextSibling() == nullptr) {
      node = node->parent();
      if (node != nullptr && node != &root) depth -= childDepth(*node, 0);
    }
    node = node == nullptr || node == &root ? nullptr : node->nextSibling();
  }
  return dumper.take();
}

}  // namespace reporow::html::testing
