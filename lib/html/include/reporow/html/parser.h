// The HTML parser's public interface: feed a document in chunks, get its tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace reporow::html {

enum class NodeKind : std::uint8_t { Document, Doctype, Element, Text, Comment };

enum class Namespace : std::uint8_t { None, HTML, MathML, SVG, XLink, XML, XMLNS };

namespace detail {
class Arena;
struct ParserImpl;
// An attribute as an element keeps it: names and values live in the document's
// arena (adjusted foreign names point at static tables).
struct StoredAttribute {
  const char* name;
  const char* value;
  std::size_t nameSize;
  std::size_t valueSize;
  Namespace ns;
};
struct DoctypeIds {
  std::string_view publicId;
  std::string_view systemId;
};
}  // namespace detail

struct Attribute {
  Namespace ns = Namespace::None;  // XLink, XML or XMLNS for adjusted foreign attributes
  std::string_view prefix;         // "xlink", "xml", "xmlns" or empty
  std::string_view name;           // local name
  std::string_view value;
};

// A node of the document tree. Nodes live in an arena owned by their Document
// and are linked by plain pointers; nothing that walks, builds or frees the tree
// recurses. Template contents are ordinary children of their template element.
// Only the parser creates nodes.
class Node {
 public:
  // Defined inline: every step of a walk over the tree reads them.
  NodeKind kind() const { return kind_; }
  Namespace ns() const { return ns_; }  // elements only
  // Element local name (ASCII lower-cased for HTML), doctype name.
  std::string_view name() const {
    return kind_ == NodeKind::Element || kind_ == NodeKind::Doctype
               ? std::string_view(text_, textSize_)
               : std::string_view();
  }
  // Text or comment data.
  std::string_view data() const {
    return kind_ == NodeKind::Text || kind_ == NodeKind::Comment
               ? std::string_view(text_, textSize_)
               : std::string_view();
  }
  std::string_view publicId() const;    // doctype only
  std::string_view systemId() const;    // doctype only
  std::size_t attributeCount() const {  // elements only
    return kind_ == NodeKind::Element ? attributeCount_ : 0;
  }
  Attribute attribute(std::size_t index) const;
  const Node* parent() const { return parent_; }
  const Node* firstChild() const { return firstChild_; }
  const Node* lastChild() const {
    return firstChild_ != nullptr ? firstChild_->previousSibling_ : nullptr;
  }
  const Node* nextSibling() const { return nextSibling_; }
  const Node* previousSibling() const {
    return parent_ != nullptr && parent_->firstChild_ != this ? previousSibling_ : nullptr;
  }

 protected:
  Node() = default;
  ~Node() = default;
  Node(const Node&) = default;
  Node& operator=(const Node&) = default;

  NodeKind kind_ = NodeKind::Document;
  Namespace ns_ = Namespace::None;
  std::uint16_t tag_ = 0;  // elements: the parser's number for a name it knows, 0 for others
  std::size_t textSize_ = 0;
  union {
    std::size_t attributeCount_ = 0;  // elements
    std::size_t textCapacity_;        // text: room in the arena after text_
  };
  Node* parent_ = nullptr;
  Node* firstChild_ = nullptr;
  Node* nextSibling_ = nullptr;
  // The previous sibling; the first child's is the last child, so a parent
  // finds its last child in one step.
  Node* previousSibling_ = nullptr;
  const char* text_ = nullptr;   // element or doctype name; text or comment data
  const void* extra_ = nullptr;  // StoredAttribute[] (elements), DoctypeIds (doctype)
};

struct ParserOptions {
  // The scripting flag: when set, noscript content is raw text.
  bool scripting = true;
  // The elements whose text is kept. Empty (the default): all text. Otherwise
  // only the text and comment nodes whose parent is an element with one of
  // these local names (exactly as name() gives it, in any namespace) keep their
  // data; every other text and comment node is still created, with no data. A
  // caller that reads only some elements' text keeps memory bounded on huge
  // pages this way.
  std::vector<std::string> keepTextOnlyIn;
  // When false, only formatting elements (a, b, font, nobr, ...) keep their
  // attributes, since tree construction compares and copies theirs; every other
  // element reports none, and html and body take no merged ones. The tree's
  // shape is the same either way.
  bool keepAttributes = true;
  // When set, the tokenizer holds no more of a token than the tree keeps or
  // compares, so that one huge token costs next to no memory. Past kLongPart
  // (256) bytes (token_sink.h):
  // - a comment's data that the tree does not keep is dropped as it is read;
  // - a doctype's name and identifiers are cut: the quirks-mode decision
  //   compares no more than that;
  // - a tag name is held as its digest form (which compares exactly), unless
  //   the element may become a child of an element whose text is kept;
  // - without keepAttributes, attribute names and formatting elements'
  //   attribute values are held as digest forms, and the values of other
  //   elements not at all.
  // The tree's shape stays the same; only those names and texts differ.
  bool leanTokens = false;
  // When set, tree construction stops once the first title element it creates
  // is a child of the head element and its end tag has been processed: that
  // element's children are final and it stays the first title in document
  // order, so a caller that reads only the first title gets the answer of a
  // full parse. Later input is ignored, and the tree ends after the head.
  // Only for documents (not parseFragment).
  bool stopAtSettledTitle = false;
};

enum class QuirksMode : std::uint8_t { NoQuirks, Quirks, LimitedQuirks };

class Document {
 public:
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();
  const Node* root() const;  // the document node (null once moved from)
  QuirksMode quirksMode() const;

 private:
  friend class DomBuilder;
  Document();
  std::unique_ptr<detail::Arena> arena_;
  Node* root_ = nullptr;
  QuirksMode quirksMode_ = QuirksMode::NoQuirks;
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
  // Ends the input and hands over the tree; later calls of feed are ignored
  // and a later finish gives an empty document.
  Document finish();
  // Whether a settled title has stopped tree construction
  // (ParserOptions::stopAtSettledTitle): feed then ignores its input.
  bool stoppedAtTitle() const;
  // The bytes the document being built has taken so far, its nodes and texts
  // (as allocated: a text that grows is given room ahead): what a caller that
  // runs many parsers at once counts against its memory. The tokenizer's and
  // the tree builder's working buffers are not counted. None after finish.
  std::size_t bytesHeld() const;

 private:
  std::unique_ptr<detail::ParserImpl> impl_;
};

// The fragment parsing algorithm with a context element (e.g. "td" in the HTML
// namespace, or "svg path"); the returned document's root holds the fragment's
// nodes as children (of the document node, in place of the html element).
Document parseFragment(std::string_view input, Namespace contextNs, std::string_view contextName,
                       ParserOptions options = {});

}  // namespace reporow::html
