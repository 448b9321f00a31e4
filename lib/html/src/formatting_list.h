// The list of active formatting elements (13.2.4.3), built so that its
// questions touch only the entries they act on:
// - every element knows its entry (Node::formatting_), so "is it in the list"
//   is a pointer test;
// - entries of one tag form a list, so "the last b after the last marker" is
//   a tail, checked against the marker count ("epoch") at its insertion;
// - entries with the same tag and attributes (a "family") form a list, so the
//   Noah's Ark clause looks at three entries at most.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pool.h"
#include "reporow/html/parser.h"
#include "tags.h"

namespace reporow::html {

namespace detail {
struct FormattingEntry {
  Node* node = nullptr;  // null for a marker
  FormattingEntry* previous = nullptr;
  FormattingEntry* next = nullptr;
  FormattingEntry* previousSameTag = nullptr;
  FormattingEntry* nextSameTag = nullptr;
  FormattingEntry* previousSameFamily = nullptr;
  FormattingEntry* nextSameFamily = nullptr;
  std::uint32_t family = 0;
  std::uint32_t epoch = 0;  // the number of markers before this entry
  Tag tag = Tag::Unknown;
};
}  // namespace detail

class FormattingList {
 public:
  using Entry = detail::FormattingEntry;

  bool empty() const { return last_ == nullptr; }
  Entry* last() const { return last_; }
  Entry* first() const { return first_; }
  // For the invariant check.
  Entry* tagTail(Tag tag) const { return tagTails_[static_cast<std::size_t>(tag)]; }
  Entry* familyTail(std::uint32_t family) const { return familyTails_[family]; }
  std::uint32_t markers() const { return markers_; }

  void pushMarker();
  // Push onto the list (with the Noah's Ark clause) an HTML formatting element.
  void push(Node* element, Tag tag);
  void clearToLastMarker();
  void remove(Entry* entry);
  // The last element with `tag` between the last marker and the end, or null.
  Entry* lastAfterMarker(Tag tag) const;
  void replaceNode(Entry* entry, Node* node);
  // Moves `entry` to right after `after` in the list (adoption agency step
  // 18 with a moved bookmark).
  void moveAfter(Entry* entry, Entry* after);

 private:
  Entry* allocate();
  void release(Entry* entry);
  std::uint32_t familyOf(const Node* element, Tag tag);
  void unlinkMain(Entry* entry);

  Entry* first_ = nullptr;
  Entry* last_ = nullptr;
  std::uint32_t markers_ = 0;
  std::vector<Entry*> tagTails_ = std::vector<Entry*>(kTagCount, nullptr);
  std::vector<Entry*> familyTails_;
  // Families with attributes: an open-addressing table from the attributes'
  // order-independent hash to the family, each family checked against its
  // first element. Families 0 .. kTagCount-1 are the elements without
  // attributes, by tag.
  struct FamilySlot {
    std::uint64_t hash = 0;
    std::uint32_t family = 0;  // 0: empty (family ids with attributes start at kTagCount)
  };
  std::vector<FamilySlot> familySlots_ = std::vector<FamilySlot>(64);
  std::size_t familySlotsUsed_ = 0;
  std::vector<const Node*> familyElements_;  // per family, its first element
  std::vector<std::pair<std::string_view, std::string_view>> sortScratchA_, sortScratchB_;
  bool sameAttributes(const Node* a, const Node* b);
  void growFamilySlots();
  Pool<Entry> pool_;
};

}  // namespace reporow::html
