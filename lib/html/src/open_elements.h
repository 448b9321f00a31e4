// The stack of open elements (13.2.4.2), built so that no question the tree
// builder asks walks it:
// - every entry keeps, for each kind of boundary, the nearest entry at or
//   below it of that kind, inherited from the entry below when pushed;
// - entries carry increasing keys, so "is X above Y" is a comparison;
// - per element name, the open elements of that name form a list, so "the
//   nearest open p" is its tail.
// "Has a p element in button scope" is then: the tail of the p list lies at or
// above the current node's nearest button-scope boundary.
#pragma once

#include <cstdint>
#include <vector>

#include "pool.h"
#include "reporow/html/parser.h"
#include "tags.h"

namespace reporow::html {

enum class BoundaryKind : std::uint8_t {
  Scope,        // has an element in scope
  ListItem,     // ... in list item scope
  Button,       // ... in button scope
  Table,        // ... in table scope
  Special,      // the special category ("any other end tag", furthest block)
  LiStop,       // special except address, div and p (li, dd and dt start tags)
  ResetMode,    // the elements "reset the insertion mode appropriately" names
  HtmlElement,  // any element in the HTML namespace (foreign end tags)
  Count
};

constexpr std::size_t kBoundaryKinds = static_cast<std::size_t>(BoundaryKind::Count);

namespace detail {
struct OpenEntry {
  Node* node = nullptr;
  OpenEntry* below = nullptr;  // the entry pushed before this one (toward html)
  OpenEntry* above = nullptr;
  OpenEntry* previousSameName = nullptr;  // same name, same namespace class
  OpenEntry* nextSameName = nullptr;
  std::uint64_t key = 0;  // increases from the bottom of the stack to its top
  std::uint32_t nameId = 0;
  std::uint16_t categories = 0;
  OpenEntry* nearest[kBoundaryKinds] = {};
};
}  // namespace detail

class OpenElements {
 public:
  using Entry = detail::OpenEntry;

  bool empty() const { return top_ == nullptr; }
  std::size_t size() const { return size_; }
  Node* current() const { return top_ != nullptr ? top_->node : nullptr; }
  Entry* top() const { return top_; }
  Entry* bottom() const { return bottom_; }
  Node* first() const { return bottom_ != nullptr ? bottom_->node : nullptr; }
  // The entry above the bottom one (the body element in a full document).
  Node* second() const {
    return bottom_ != nullptr && bottom_->above != nullptr ? bottom_->above->node : nullptr;
  }

  // `nameId` is the element's lower-cased token name interned by the builder;
  // `categories` its category bits (tags.h).
  void push(Node* node, std::uint32_t nameId, std::uint16_t categories);
  void pop();
  // Removes an entry anywhere in the stack.
  void remove(Entry* entry);
  // Removes an element that is a boundary of no kind but HtmlElement (an a
  // element the adoption agency left open), without refreshing the stack.
  void removeOrdinary(Entry* entry);

  // The nearest open element named `nameId` (HTML or foreign), or null.
  Entry* nearestHtml(std::uint32_t nameId) const {
    return nameId < htmlTails_.size() ? htmlTails_[nameId] : nullptr;
  }
  Entry* nearestForeign(std::uint32_t nameId) const {
    return nameId < foreignTails_.size() ? foreignTails_[nameId] : nullptr;
  }
  // The nearest entry at or below the current node of the given kind.
  Entry* nearest(BoundaryKind kind) const {
    return top_ != nullptr ? top_->nearest[static_cast<std::size_t>(kind)] : nullptr;
  }
  // True when no boundary of `kind` lies above `entry` (the scope algorithm of
  // 13.2.4.2 with `entry` as its target).
  bool inScope(const Entry* entry, BoundaryKind kind) const {
    if (entry == nullptr) return false;
    const Entry* boundary = nearest(kind);
    return boundary == nullptr || boundary->key <= entry->key;
  }
  bool hasInScope(std::uint32_t htmlNameId, BoundaryKind kind) const {
    return inScope(nearestHtml(htmlNameId), kind);
  }
  bool contains(const Node* node) const { return node->open_ != nullptr; }

  // For the invariant check: the per-name list tails.
  const std::vector<Entry*>& nameTails(bool html) const {
    return html ? htmlTails_ : foreignTails_;
  }

  // Adoption agency edits (13.2.6.4.7 steps 13 and 19). None of the entries
  // involved is a boundary of any kind except HtmlElement, so the nearest links
  // of other entries stay valid; the keys of the region are handed on.
  void replaceNode(Entry* entry, Node* node);
  void removeWithoutRefresh(Entry* entry);
  // Removes `formatting` and puts `node` (named `nameId`) right above
  // `furthest`, passing the region's keys down so they stay increasing.
  void moveAboveFurthestBlock(Entry* formatting, Entry* furthest, Node* node, std::uint32_t nameId,
                              std::uint16_t categories);

 private:
  Entry* allocate();
  void release(Entry* entry);
  void linkName(Entry* entry);
  void unlinkName(Entry* entry);
  void inherit(Entry* entry);
  std::vector<Entry*>& tails(const Entry* entry) {
    return (entry->categories & category::kHtmlElement) ? htmlTails_ : foreignTails_;
  }

  Entry* top_ = nullptr;
  Entry* bottom_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t nextKey_ = 1;
  std::vector<Entry*> htmlTails_;
  std::vector<Entry*> foreignTails_;
  Pool<Entry> pool_;
};

}  // namespace reporow::html
