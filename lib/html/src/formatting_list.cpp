// The list of active formatting elements: push with the Noah's Ark clause,
// markers, removal, and the adoption agency's edits.
#include "formatting_list.h"

#include <algorithm>
#include <string_view>

#include "dom.h"

namespace reporow::html {

FormattingList::Entry* FormattingList::allocate() {
  return pool_.allocate();
}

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

// Elements have the same family when tag name, namespace (always HTML here)
// and attributes match, the attributes in any order.
std::uint32_t FormattingList::familyOf(const Node* element, Tag tag) {
  const detail::StoredAttribute* attributes = DomBuilder::attributes(*element);
  std::uint32_t count = static_cast<std::uint32_t>(element->attributeCount());
  std::vector<std::pair<std::string_view, std::string_view>> sorted;
  sorted.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    sorted.emplace_back(std::string_view(attributes[i].name, attributes[i].nameSize),
                        std::string_view(attributes[i].value, attributes[i].valueSize));
  }
  std::sort(sorted.begin(), sorted.end());
  keyScratch_.clear();
  keyScratch_ += static_cast<char>(static_cast<std::uint16_t>(tag) & 0xFF);
  keyScratch_ += static_cast<char>(static_cast<std::uint16_t>(tag) >> 8);
  for (const auto& [name, value] : sorted) {
    // Sizes first, so that no two lists of attributes give the same key.
    keyScratch_ += std::to_string(name.size());
    keyScratch_ += ':';
    keyScratch_ += name;
    keyScratch_ += std::to_string(value.size());
    keyScratch_ += ':';
    keyScratch_ += value;
  }
  auto [found, added] =
      families_.try_emplace(keyScratch_, static_cast<std::uint32_t>(families_.size()));
  if (added) familyTails_.push_back(nullptr);
  return found->second;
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
