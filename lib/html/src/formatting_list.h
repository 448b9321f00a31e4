// The list of active formatting elements (13.2.4.3), built so that its
// questions touch only the entries they act on:
// - an entry and the stack entry of its element link to each other, so "is
//   it in the list" and "is it open" are index tests;
// - entries of one tag form a list, so "the last b after the last marker" is
//   a tail, checked against the marker count ("epoch") at its insertion;
// - entries with the same tag and attributes (a "family") form a list, so the
//   Noah's Ark clause looks at three entries at most.
// Entries live in an IndexedPool and name each other by index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "open_elements.h"
#include "pool.h"
#include "tags.h"

namespace reporow::html {

namespace detail {
struct FormattingEntry {
  MutableNode* node = nullptr;  // null for a marker
  std::uint32_t self = 0;       // this entry's index
  std::uint32_t previous = 0;
  std::uint32_t next = 0;
  std::uint32_t previousSameTag = 0;
  std::uint32_t nextSameTag = 0;
  std::uint32_t previousSameFamily = 0;
  std::uint32_t nextSameFamily = 0;
  std::uint32_t open = 0;  // the element's entry in the stack of open elements, 0 when not open
  std::uint32_t family = 0;
  std::uint32_t epoch = 0;  // the number of markers before this entry
  Tag tag = Tag::Unknown;
};
}  // namespace detail

class FormattingList {
 public:
  using Entry = detail::FormattingEntry;

  FormattingList() = default;
  FormattingList(const FormattingList&) = delete;
  FormattingList& operator=(const FormattingList&) = delete;
  // The stack whose entries these link to; set once, before the first push.
  void setOpenElements(OpenElements& open) { open_ = &open; }

  bool empty() const { return last_ == 0; }
  Entry* entry(std::uint32_t index) const { return pool_.at(index); }
  Entry* last() const { return entry(last_); }
  Entry* first() const { return entry(first_); }
  Entry* previous(const Entry* e) const { return entry(e->previous); }
  Entry* next(const Entry* e) const { return entry(e->next); }
  // The list entry of an open element's stack entry, or null.
  Entry* of(const OpenElements::Entry* open) const { return entry(open->formatting); }
  // The stack entry of an entry's element, or null when it is not open.
  OpenElements::Entry* openEntry(const Entry* e) const { return open_->entry(e->open); }
  // For the invariant check.
  Entry* tagTail(Tag tag) const { return entry(tagTails_[static_cast<std::size_t>(tag)]); }
  Entry* familyTail(std::uint32_t family) const { return entry(familyTails_[family]); }
  std::uint32_t markers() const { return markers_; }

  void pushMarker();
  // Push onto the list (with the Noah's Ark clause) an HTML formatting element
  // whose stack entry is `open`.
  void push(OpenElements::Entry* open, Tag tag);
  void clearToLastMarker();
  void remove(Entry* entry);
  // The last element with `tag` between the last marker and the end, or null.
  Entry* lastAfterMarker(Tag tag) const;
  // The entry now stands for `node`, whose stack entry is `open`.
  void replaceNode(Entry* entry, MutableNode* node, OpenElements::Entry* open);
  // Moves `entry` to right after `after` in the list (adoption agency step
  // 18 with a moved bookmark).
  void moveAfter(Entry* entry, Entry* after);
  // The stack entry of the element of the entry at `index` is gone.
  void forgetOpenEntry(std::uint32_t index) { entry(index)->open = 0; }

 private:
  Entry* allocate();
  void release(Entry* entry);
  void link(Entry* entry, OpenElements::Entry* open);
  std::uint32_t familyOf(const MutableNode* element, Tag tag);
  void unlinkMain(Entry* entry);
  void append(Entry* entry);

  OpenElements* open_ = nullptr;
  std::uint32_t first_ = 0;
  std::uint32_t last_ = 0;
  std::uint32_t markers_ = 0;
  std::vector<std::uint32_t> tagTails_ = std::vector<std::uint32_t>(kTagCount, 0);
  std::vector<std::uint32_t> familyTails_;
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
  std::vector<const MutableNode*> familyElements_;  // per family, its first element
  std::vector<std::pair<std::string_view, std::string_view>> sortScratchA_, sortScratchB_;
  bool sameAttributes(const MutableNode* a, const MutableNode* b);
  void growFamilySlots();
  IndexedPool<Entry> pool_;
};

}  // namespace reporow::html
