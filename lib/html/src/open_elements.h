// The stack of open elements (13.2.4.2). As the standard words it, the stack
// grows downwards: the html element is its topmost entry and the current node
// its bottommost; an entry's `above` neighbour was pushed before it, its
// `below` neighbour after it. It is built so that no question the tree builder
// asks walks it:
// - every entry keeps, for each kind of boundary, the nearest entry at or
//   above it of that kind, inherited from the entry above when pushed;
// - entries carry keys that increase downwards, so "is X below Y" is a
//   comparison;
// - per element name, the open elements of that name form a list, so "the
//   nearest open p" is its last entry.
// "Has a p element in button scope" is then: the last entry of the p list lies
// at or below the current node's nearest button-scope boundary.
//
// Entries live in an IndexedPool and name each other by index, which keeps an
// entry at 80 bytes; the tree builder holds them by pointer.
#pragma once

#include <cstdint>
#include <vector>

#include "dom.h"
#include "pool.h"
#include "tags.h"

namespace reporow::html {

class FormattingList;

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

// The category bit that makes an element a boundary of each kind.
inline constexpr std::uint16_t kBoundaryBits[kBoundaryKinds] = {
    category::kScopeBoundary, category::kListItemBoundary, category::kButtonBoundary,
    category::kTableBoundary, category::kSpecial,          category::kLiStop,
    category::kResetMode,     category::kHtmlElement,
};

namespace detail {
struct OpenEntry {
  MutableNode* node = nullptr;
  std::uint32_t self = 0;              // this entry's index
  std::uint32_t above = 0;             // pushed before this one (toward the html element)
  std::uint32_t below = 0;             // pushed after it (toward the current node)
  std::uint32_t previousSameName = 0;  // the nearest entry above of the same name and class
  std::uint32_t nextSameName = 0;      // ... below
  std::uint32_t formatting = 0;  // its element's entry in the list of active formatting elements
  std::uint32_t key = 0;         // increases downwards
  std::uint32_t nameId = 0;
  std::uint16_t categories = 0;
  std::uint32_t nearest[kBoundaryKinds] = {};  // per kind, the nearest entry at or above
};
}  // namespace detail

class OpenElements {
 public:
  using Entry = detail::OpenEntry;

  // The list of active formatting elements, whose entries link to these; an
  // entry that leaves the stack unlinks itself there.
  explicit OpenElements(FormattingList& formatting) : formatting_(formatting) {}
  OpenElements(const OpenElements&) = delete;
  OpenElements& operator=(const OpenElements&) = delete;

  bool empty() const { return current_ == 0; }
  std::size_t size() const { return size_; }
  Entry* entry(std::uint32_t index) const { return pool_.at(index); }
  Entry* currentEntry() const { return entry(current_); }
  Entry* firstEntry() const { return entry(first_); }
  MutableNode* current() const { return current_ != 0 ? currentEntry()->node : nullptr; }
  MutableNode* first() const { return first_ != 0 ? firstEntry()->node : nullptr; }
  // The entry below the first one (the body element in a full document).
  MutableNode* second() const {
    const Entry* second = first_ != 0 ? below(firstEntry()) : nullptr;
    return second != nullptr ? second->node : nullptr;
  }
  Entry* above(const Entry* e) const { return entry(e->above); }
  Entry* below(const Entry* e) const { return entry(e->below); }

  // `nameId` is the element's lower-cased token name interned by the builder;
  // `categories` its category bits (tags.h).
  void push(MutableNode* node, std::uint32_t nameId, std::uint16_t categories);
  void pop();
  // Removes an entry anywhere in the stack.
  void remove(Entry* entry);
  // Removes an element that is a boundary of no kind but HtmlElement (an a
  // element the adoption agency left open), without refreshing the stack.
  void removeOrdinary(Entry* entry);

  // The nearest open element named `nameId` (HTML or foreign), or null.
  Entry* nearestHtml(std::uint32_t nameId) const {
    return nameId < htmlTails_.size() ? entry(htmlTails_[nameId]) : nullptr;
  }
  Entry* nearestForeign(std::uint32_t nameId) const {
    return nameId < foreignTails_.size() ? entry(foreignTails_[nameId]) : nullptr;
  }
  // The entry of an open HTML element named `nameId`, or null when it is not
  // open. It walks the open elements of that name from the bottom, so it is
  // for elements that are the bottommost of their name whenever they are open
  // (the form element pointer's without a template, the head element).
  Entry* find(const MutableNode* node, std::uint32_t nameId) const;
  // The nearest entry of the given kind at or above `e`, or at or above the
  // current node.
  Entry* nearestAtOrAbove(const Entry* e, BoundaryKind kind) const {
    return e != nullptr ? entry(e->nearest[static_cast<std::size_t>(kind)]) : nullptr;
  }
  Entry* nearest(BoundaryKind kind) const { return nearestAtOrAbove(currentEntry(), kind); }
  // True when no boundary of `kind` lies below `entry` (the scope algorithm of
  // 13.2.4.2 with `entry` as its target).
  bool inScope(const Entry* entry, BoundaryKind kind) const {
    if (entry == nullptr) return false;
    const Entry* boundary = nearest(kind);
    return boundary == nullptr || boundary->key <= entry->key;
  }
  bool hasInScope(std::uint32_t htmlNameId, BoundaryKind kind) const {
    return inScope(nearestHtml(htmlNameId), kind);
  }

  // For the invariant check: the per-name lists' last entries.
  const std::vector<std::uint32_t>& nameTails(bool html) const {
    return html ? htmlTails_ : foreignTails_;
  }

  // Adoption agency edits (13.2.6.4.7 steps 13 and 19). None of the entries
  // involved is a boundary of any kind except HtmlElement, so the nearest links
  // of other entries stay valid; the keys of the region are handed on.
  void replaceNode(Entry* entry, MutableNode* node);
  void removeWithoutRefresh(Entry* entry);
  // Removes `formatting` and puts `node` (named `nameId`) right below
  // `furthest`, handing the region's keys down so they stay increasing; returns
  // the new entry.
  Entry* moveBelowFurthestBlock(Entry* formatting, Entry* furthest, MutableNode* node,
                                std::uint32_t nameId, std::uint16_t categories);

 private:
  void release(Entry* entry);
  void linkName(Entry* entry);
  void unlinkName(Entry* entry);
  void inherit(Entry* entry);
  std::uint32_t takeKey();
  std::vector<std::uint32_t>& tails(const Entry* entry) {
    return (entry->categories & category::kHtmlElement) ? htmlTails_ : foreignTails_;
  }

  FormattingList& formatting_;
  std::uint32_t current_ = 0;
  std::uint32_t first_ = 0;
  std::size_t size_ = 0;
  std::uint32_t nextKey_ = 1;
  std::vector<std::uint32_t> htmlTails_;
  std::vector<std::uint32_t> foreignTails_;
  IndexedPool<Entry> pool_;
};

}  // namespace reporow::html
