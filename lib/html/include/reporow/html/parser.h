// The HTML parser's public interface: feed a document in chunks, get its tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace reporow::html {

enum class NodeKind : std::uint8_t { Document, Doctype, Element, Text, Comment };

enum class Namespace : std::uint8_t { None, HTML, MathML, SVG, XLink, XML, XMLNS };

struct Attribute {
  Namespace ns = Namespace::None;  // XLink, XML or XMLNS for adjusted foreign attributes
  std::string_view prefix;         // "xlink", "xml", "xmlns" or empty
  std::string_view name;           // local name
  std::string_view value;
};

// A node of the document tree. Nodes live in an arena owned by their Document
// and are linked by plain pointers; nothing that walks, builds or frees the tree
// recurses. Template contents are ordinary children of their template element.
class Node {
 public:
  NodeKind kind() const;
  Namespace ns() const;                  // elements only
  std::string_view name() const;         // element local name (ASCII lower-cased for HTML), doctype name
  std::string_view data() const;         // text or comment data
  std::string_view publicId() const;     // doctype only
  std::string_view systemId() const;     // doctype only
  std::size_t attributeCount() const;    // elements only
  Attribute attribute(std::size_t index) const;
  const Node* parent() const;
  const Node* firstChild() const;
  const Node* lastChild() const;
  const Node* nextSibling() const;
  const Node* previousSibling() const;
  // (private representation defined by the tree builder)
};

struct ParserOptions {
  // The scripting flag: when set, noscript content is raw text.
  bool scripting = true;
  // When false, the data of text and comment nodes whose parent is not a title
  // element is not kept (the nodes are still created): the title search never
  // reads it, and dropping it keeps memory bounded on huge pages.
  bool keepTextOutsideTitle = true;
};

enum class QuirksMode : std::uint8_t { NoQuirks, Quirks, LimitedQuirks };

class Document {
 public:
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();
  const Node* root() const;  // the document node
  QuirksMode quirksMode() const;
  // (private representation defined by the tree builder)
};

// Parses a whole document fed in chunks of any size; the tree does not depend
// on where the chunks are cut.
class Parser {
 public:
  explicit Parser(ParserOptions options = {});
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  void feed(std::string_view chunk);
  Document finish();
};

// The fragment parsing algorithm with a context element (e.g. "td" in the HTML
// namespace, or "svg path"); the returned document's root holds the fragment's
// nodes as children (of the document node, in place of the html element).
Document parseFragment(std::string_view input, Namespace contextNs, std::string_view contextName,
                       ParserOptions options = {});

}  // namespace reporow::html
