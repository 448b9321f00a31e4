// The document tree's storage and editing: an arena that owns every node and
// string of a Document, and the few edits tree construction makes (create,
// append, insert before, detach, move children). Nothing here recurses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "reporow/html/parser.h"

namespace reporow::html {

namespace detail {

// Bump allocation in blocks; everything is freed at once with the arena.
class Arena {
 public:
  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* allocate(std::size_t size, std::size_t align);
  char* allocateChars(std::size_t size) { return static_cast<char*>(allocate(size, 1)); }
  std::string_view copy(std::string_view text);
  // Grows the most recent allocation `at` (of `size` bytes) in place by
  // `extra` bytes when the block has room.
  bool extendLast(const char* at, std::size_t size, std::size_t extra);

  // A text whose room exceeds kLargeText lives in a buffer of its own, grown
  // with realloc: for a large buffer the system moves its pages instead of
  // copying them, so a huge text is held once, not once per doubling.
  static constexpr std::size_t kLargeText = 64 * 1024;
  // Room for `capacity` bytes holding the `size` bytes at `at`, whose room was
  // `oldCapacity` (above kLargeText: a buffer this function gave before, now
  // grown; otherwise arena storage, copied from).
  char* growLargeText(const char* at, std::size_t size, std::size_t oldCapacity,
                      std::size_t capacity);

  // The bytes the arena has taken from the system: its blocks, and the large
  // texts' buffers as allocated.
  std::size_t bytes() const { return bytes_; }

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  // The large texts' buffers, each starting with its own index in this list.
  std::vector<void*> large_;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace detail

// The tree builder's view of a node. Every node of a document is created as
// one, so the builder may write what the public Node only lets a reader see.
class MutableNode final : public Node {
 public:
  MutableNode() = default;
  using Node::attributeCount_;
  using Node::extra_;
  using Node::firstChild_;
  using Node::kind_;
  using Node::nextSibling_;
  using Node::ns_;
  using Node::parent_;
  using Node::previousSibling_;
  using Node::tag_;
  using Node::text_;
  using Node::textCapacity_;
  using Node::textSize_;

  static MutableNode* of(Node* node) { return static_cast<MutableNode*>(node); }
  MutableNode* parentNode() const { return of(parent_); }
  MutableNode* firstChildNode() const { return of(firstChild_); }
  MutableNode* lastChildNode() const {
    return firstChild_ != nullptr ? of(of(firstChild_)->previousSibling_) : nullptr;
  }
  MutableNode* nextSiblingNode() const { return of(nextSibling_); }
  // Null for a first child.
  MutableNode* previousSiblingNode() const { return of(const_cast<Node*>(previousSibling())); }
};

// Node creation and tree edits, for the tree builder.
class DomBuilder {
 public:
  static Document newDocument();
  static detail::Arena& arena(Document& document) { return *document.arena_; }
  static MutableNode* root(Document& document) { return MutableNode::of(document.root_); }
  static void setQuirksMode(Document& document, QuirksMode mode) { document.quirksMode_ = mode; }

  static MutableNode* newNode(detail::Arena& arena, NodeKind kind);
  static MutableNode* newElement(detail::Arena& arena, Namespace ns, std::uint16_t tag,
                                 std::string_view name, const detail::StoredAttribute* attributes,
                                 std::size_t attributeCount);
  static MutableNode* newDoctype(detail::Arena& arena, std::string_view name,
                                 std::string_view publicId, std::string_view systemId);
  // Text and comment nodes; `keep` false leaves their data empty.
  static MutableNode* newCharacterData(detail::Arena& arena, NodeKind kind, std::string_view data,
                                       bool keep);
  static void appendData(detail::Arena& arena, MutableNode& text, std::string_view data);

  // Inserts `child` (detached) into `parent` before `before`, or last when
  // `before` is null.
  static void insert(MutableNode& parent, MutableNode& child, MutableNode* before);
  static void detach(MutableNode& child);
  // Moves every child of `from`, in order, to the end of `to`.
  static void moveChildren(MutableNode& from, MutableNode& to);
  static void setAttributes(MutableNode& element, const detail::StoredAttribute* attributes,
                            std::size_t count);
  static const detail::StoredAttribute* attributes(const MutableNode& element) {
    return static_cast<const detail::StoredAttribute*>(element.extra_);
  }
};

}  // namespace reporow::html
