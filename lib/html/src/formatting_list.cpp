// The list of active formatting elements: push with the Noah's Ark clause,
// markers, removal, and the adoption agency's edits.
#include "formatting_list.h"

#include <algorithm>
#include <string_view>

#include "dom.h"

namespace reporow::html {

// Keeps the formatting elements in one doubly linked main list, with two more chains threaded
// through the same entries, by tag and by family. Index 0 means "no entry" in each link, and the
// tails let push and lastAfterMarker start from the newest entry. push finds the family, drops the
// earliest of three equal entries, then appends and links the new one to its stack entry; remove
// undoes all of this. An entry's epoch is the marker count at insertion, so comparing it with
// markers_ replaces a walk back to the last marker.
FormattingList::Entry* FormattingList::allocate() { return pool_.allocate(); }

// The stack entry's link is cleared before the entry returns to the pool; otherwise of() would
// lead from an open element to an entry reused for something else.
void FormattingList::release(Entry* entry) {
  if (OpenElements::Entry* open = openEntry(entry)) open->formatting = 0;
  entry->node = nullptr;
  pool_.release(entry);
}

// Both directions are set together: release and replaceNode find the stack entry through `open`,
// and of() comes back through `formatting`.
void FormattingList::link(Entry* entry, OpenElements::Entry* open) {
  entry->open = open->self;
  open->formatting = entry->self;
}

// Takes the entry out of the main order only. The tag and family chains are left to remove, which
// lets moveAfter use this for an entry that stays in the list.
void FormattingList::unlinkMain(Entry* entry) {
  if (Entry* before = previous(entry)) {
    before->next = entry->next;
  } else {
    first_ = entry->next;
  }
  if (Entry* after = next(entry)) {
    after->previous = entry->previous;
  } else {
    last_ = entry->previous;
  }
  entry->previous = entry->next = 0;
}

// `next` is not written here, so the entry has to arrive with it at 0.
void FormattingList::append(Entry* entry) {
  entry->previous = last_;
  if (Entry* end = last()) {
    end->next = entry->self;
  } else {
    first_ = entry->self;
  }
  last_ = entry->self;
}

namespace {

// Different seeds keep a text used as a name from hashing like the same text used as a value. The
// cast stops bytes above 0x7F from being sign-extended.
std::uint64_t hashBytes(std::string_view text, std::uint64_t seed) {
  std::uint64_t h = seed ^ 0xcbf29ce484222325ull;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return h;
}

// Carries high bits down into the low ones, which matter because familyOf picks a slot by masking
// the low bits.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

}  // namespace

// Same attributes: every name paired with an equal value (the tokenizer has
// dropped duplicate names), in any order.
bool FormattingList::sameAttributes(const MutableNode* a, const MutableNode* b) {
  std::size_t count = a->attributeCount();
  if (count != b->attributeCount()) return false;
  const detail::StoredAttribute* x = DomBuilder::attributes(*a);
  const detail::StoredAttribute* y = DomBuilder::attributes(*b);
  // Sorting the pairs removes the order: a=1 b=2 and b=2 a=1 give equal vectors. The views point
  // at the stored attributes, so no text is copied.
  auto fill = [count](const detail::StoredAttribute* from, auto& into) {
    into.clear();
    for (std::size_t i = 0; i < count; ++i) {
      into.emplace_back(std::string_view(from[i].name, from[i].nameSize),
                        std::string_view(from[i].value, from[i].valueSize));
    }
    std::sort(into.begin(), into.end());
  };
  fill(x, sortScratchA_);
  fill(y, sortScratchB_);
  return sortScratchA_ == sortScratchB_;
}

// Doubling keeps the size a power of two, which the mask needs. Slots move, so references into the
// table do not survive this call.
void FormattingList::growFamilySlots() {
  std::vector<FamilySlot> old = std::move(familySlots_);
  familySlots_.assign(old.size() * 2, FamilySlot());
  for (const FamilySlot& slot : old) {
    if (slot.family == 0) continue;
    std::size_t at = slot.hash & (familySlots_.size() - 1);
    while (familySlots_[at].family != 0) at = (at + 1) & (familySlots_.size() - 1);
    familySlots_[at] = slot;
  }
}

// Elements are of one family when tag name, namespace (always HTML here) and
// attributes match, the attributes in any order.
std::uint32_t FormattingList::familyOf(const MutableNode* element, Tag tag) {
  // The ids below kTagCount must be reserved before the first family with attributes takes its id
  // from the vector's size, as id 0 in a slot means empty.
  if (familyTails_.size() < kTagCount) familyTails_.resize(kTagCount, 0);
  std::size_t count = element->attributeCount();
  if (count == 0) return static_cast<std::uint32_t>(tag);
  const detail::StoredAttribute* attributes = DomBuilder::attributes(*element);
  std::uint64_t hash = mix(static_cast<std::uint64_t>(tag) + 1);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t name = hashBytes(std::string_view(attributes[i].name, attributes[i].nameSize), 1);
    std::uint64_t value =
        hashBytes(std::string_view(attributes[i].value, attributes[i].valueSize), 2);
    hash += mix(name ^ (value * 0x9e3779b97f4a7c15ull));  // a sum: any order gives the same
  }
  std::size_t mask = familySlots_.size() - 1;
  // Linear probing ends because the table is kept at most half full, so an empty slot is there to
  // be met.
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    FamilySlot& slot = familySlots_[at];
    if (slot.family == 0) {
      slot.hash = hash;
      slot.family = static_cast<std::uint32_t>(familyTails_.size());
      familyTails_.push_back(0);
      familyElements_.resize(familyTails_.size(), nullptr);
      familyElements_[slot.family] = element;
      // Copied out first, since growing the table invalidates `slot`.
      std::uint32_t family = slot.family;
      // With 64 slots, the 33rd family makes 66 > 64 and the table grows to 128.
      if (++familySlotsUsed_ * 2 > familySlots_.size()) growFamilySlots();
      return family;
    }
    if (slot.hash == hash) {
      const MutableNode* first = familyElements_[slot.family];
      if (first->tag_ == element->tag_ && sameAttributes(first, element)) return slot.family;
    }
  }
}

// A marker has no node and joins neither the tag nor the family chain.
void FormattingList::pushMarker() {
  Entry* entry = allocate();
  entry->epoch = markers_;
  append(entry);
  ++markers_;
}

void FormattingList::push(OpenElements::Entry* open, Tag tag) {
  MutableNode* element = open->node;
  std::uint32_t family = familyOf(element, tag);
  // Noah's Ark: with three of the family after the last marker already, the
  // earliest of them leaves the list.
  Entry* member = entry(familyTails_[family]);
  int count = 0;
  // On a fourth equal b, the walk goes from the third to the second to the first, where count
  // reaches 3 and `member` is the one to remove. An entry from before the last marker has another
  // epoch and ends the walk.
  while (member != nullptr && member->epoch == markers_ && count < 3) {
    ++count;
    if (count == 3) break;
    member = entry(member->previousSameFamily);
  }
  if (count == 3) remove(member);

  Entry* added = allocate();
  added->node = element;
  added->tag = tag;
  added->family = family;
  added->epoch = markers_;
  append(added);
  // Read only now, because the removal above may have moved the tail.
  std::uint32_t& tagTail = tagTails_[static_cast<std::size_t>(tag)];
  added->previousSameTag = tagTail;
  if (Entry* before = entry(tagTail)) before->nextSameTag = added->self;
  tagTail = added->self;
  std::uint32_t& familyTail = familyTails_[family];
  added->previousSameFamily = familyTail;
  if (Entry* before = entry(familyTail)) before->nextSameFamily = added->self;
  familyTail = added->self;
  link(added, open);
}

// A marker should leave only once nothing follows it, as in clearToLastMarker; entries after it
// would otherwise keep an epoch above markers_.
void FormattingList::remove(Entry* removed) {
  unlinkMain(removed);
  if (removed->node == nullptr) {
    --markers_;
    release(removed);
    return;
  }
  if (Entry* before = entry(removed->previousSameTag)) before->nextSameTag = removed->nextSameTag;
  if (Entry* after = entry(removed->nextSameTag)) {
    after->previousSameTag = removed->previousSameTag;
  } else {
    tagTails_[static_cast<std::size_t>(removed->tag)] = removed->previousSameTag;
  }
  if (Entry* before = entry(removed->previousSameFamily)) {
    before->nextSameFamily = removed->nextSameFamily;
  }
  if (Entry* after = entry(removed->nextSameFamily)) {
    after->previousSameFamily = removed->previousSameFamily;
  } else {
    familyTails_[removed->family] = removed->previousSameFamily;
  }
  release(removed);
}

// Removes the marker too, or empties the list when there is none.
void FormattingList::clearToLastMarker() {
  while (Entry* end = last()) {
    // Read before remove, which nulls the node and would make any entry look like a marker.
    bool wasMarker = end->node == nullptr;
    remove(end);
    if (wasMarker) break;
  }
}

// After b and then a marker, the tail for b has epoch 0 while markers_ is 1, so the answer is
// null; once the marker is cleared, the same b is found again.
FormattingList::Entry* FormattingList::lastAfterMarker(Tag tag) const {
  Entry* found = tagTail(tag);
  return found != nullptr && found->epoch == markers_ ? found : nullptr;
}

// Position, tag, family and epoch stay as they were, so `node` should have the same tag and
// attributes as the old one, as recreateElement's result does.
void FormattingList::replaceNode(Entry* replaced, MutableNode* node, OpenElements::Entry* open) {
  if (OpenElements::Entry* old = openEntry(replaced)) old->formatting = 0;
  replaced->node = node;
  link(replaced, open);
}

void FormattingList::moveAfter(Entry* moved, Entry* after) {
  // Already in place. Going on with `moved` equal to `after` would link the entry to itself.
  if (moved == after || moved->previous == after->self) return;
  unlinkMain(moved);
  moved->previous = after->self;
  moved->next = after->next;
  if (Entry* following = next(after)) {
    following->previous = moved->self;
  } else {
    last_ = moved->self;
  }
  after->next = moved->self;
}

}  // namespace reporow::html
