// The list of active formatting elements: push with the Noah's Ark clause,
// markers, removal, and the adoption agency's edits.
#include "formatting_list.h"

#include <algorithm>
#include <string_view>

#include "dom.h"

namespace reporow::html {

FormattingList::Entry* FormattingList::allocate() { return pool_.allocate(); }

void FormattingList::release(Entry* entry) {
  if (entry->node != nullptr) entry->node->formatting_ = nullptr;
  pool_.release(entry);
}

void FormattingList::unlinkMain(Entry* entry) {
  if (entry->previous != nullptr) {
    entry->previous->next = entry->next;
  } else {
    first_ = entry->next;
  }
  if (entry->next != nullptr) {
    entry->next->previous = entry->previous;
  } else {
    last_ = entry->previous;
  }
  entry->previous = entry->next = nullptr;
}

namespace {

std::uint64_t hashBytes(std::string_view text, std::uint64_t seed) {
  std::uint64_t h = seed ^ 0xcbf29ce484222325ull;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return h;
}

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
bool FormattingList::sameAttributes(const Node* a, const Node* b) {
  std::size_t count = a->attributeCount();
  if (count != b->attributeCount()) return false;
  const detail::StoredAttribute* x = DomBuilder::attributes(*a);
  const detail::StoredAttribute* y = DomBuilder::attributes(*b);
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
std::uint32_t FormattingList::familyOf(const Node* element, Tag tag) {
  if (familyTails_.size() < kTagCount) familyTails_.resize(kTagCount, nullptr);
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
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    FamilySlot& slot = familySlots_[at];
    if (slot.family == 0) {
      slot.hash = hash;
      slot.family = static_cast<std::uint32_t>(familyTails_.size());
      familyTails_.push_back(nullptr);
      familyElements_.resize(familyTails_.size(), nullptr);
      familyElements_[slot.family] = element;
      std::uint32_t family = slot.family;
      if (++familySlotsUsed_ * 2 > familySlots_.size()) growFamilySlots();
      return family;
    }
    if (slot.hash == hash) {
      const Node* first = familyElements_[slot.family];
      if (first->tag_ == element->tag_ && sameAttributes(first, element)) return slot.family;
    }
  }
}

void FormattingList::pushMarker() {
  Entry* entry = allocate();
  entry->epoch = markers_;
  entry->previous = last_;
  if (last_ != nullptr) {
    last_->next = entry;
  } else {
    first_ = entry;
  }
  last_ = entry;
  ++markers_;
}

void FormattingList::push(Node* element, Tag tag) {
  std::uint32_t family = familyOf(element, tag);
  // Noah's Ark: with three of the family after the last marker already, the
  // earliest of them leaves the list.
  Entry* member = familyTails_[family];
  int count = 0;
  while (member != nullptr && member->epoch == markers_ && count < 3) {
    ++count;
    if (count == 3) break;
    member = member->previousSameFamily;
  }
  if (count == 3) remove(member);

  Entry* entry = allocate();
  entry->node = element;
  entry->tag = tag;
  entry->family = family;
  entry->epoch = markers_;
  entry->previous = last_;
  if (last_ != nullptr) {
    last_->next = entry;
  } else {
    first_ = entry;
  }
  last_ = entry;
  Entry*& tagTail = tagTails_[static_cast<std::size_t>(tag)];
  entry->previousSameTag = tagTail;
  if (tagTail != nullptr) tagTail->nextSameTag = entry;
  tagTail = entry;
  Entry*& familyTail = familyTails_[family];
  entry->previousSameFamily = familyTail;
  if (familyTail != nullptr) familyTail->nextSameFamily = entry;
  familyTail = entry;
  element->formatting_ = entry;
}

void FormattingList::remove(Entry* entry) {
  unlinkMain(entry);
  if (entry->node == nullptr) {
    --markers_;
    release(entry);
    return;
  }
  if (entry->previousSameTag != nullptr) entry->previousSameTag->nextSameTag = entry->nextSameTag;
  if (entry->nextSameTag != nullptr) {
    entry->nextSameTag->previousSameTag = entry->previousSameTag;
  } else {
    tagTails_[static_cast<std::size_t>(entry->tag)] = entry->previousSameTag;
  }
  if (entry->previousSameFamily != nullptr) {
    entry->previousSameFamily->nextSameFamily = entry->nextSameFamily;
  }
  if (entry->nextSameFamily != nullptr) {
    entry->nextSameFamily->previousSameFamily = entry->previousSameFamily;
  } else {
    familyTails_[entry->family] = entry->previousSameFamily;
  }
  release(entry);
}

void FormattingList::clearToLastMarker() {
  while (last_ != nullptr) {
    bool wasMarker = last_->node == nullptr;
    remove(last_);
    if (wasMarker) break;
  }
}

FormattingList::Entry* FormattingList::lastAfterMarker(Tag tag) const {
  Entry* entry = tagTails_[static_cast<std::size_t>(tag)];
  return entry != nullptr && entry->epoch == markers_ ? entry : nullptr;
}

void FormattingList::replaceNode(Entry* entry, Node* node) {
  entry->node->formatting_ = nullptr;
  entry->node = node;
  node->formatting_ = entry;
}

void FormattingList::moveAfter(Entry* entry, Entry* after) {
  if (entry == after || entry->previous == after) return;
  unlinkMain(entry);
  entry->previous = after;
  entry->next = after->next;
  if (after->next != nullptr) {
    after->next->previous = entry;
  } else {
    last_ = entry;
  }
  after->next = entry;
}

}  // namespace reporow::html
