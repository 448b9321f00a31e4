// The stack of open elements: push, pop and the few middle edits.
#include "open_elements.h"

#include <limits>

#include "formatting_list.h"

namespace reporow::html {

void OpenElements::release(Entry* entry) {
  if (entry->formatting != 0) formatting_.forgetOpenEntry(entry->formatting);
  entry->node = nullptr;
  pool_.release(entry);
}

void OpenElements::inherit(Entry* entry) {
  const Entry* up = above(entry);
  for (std::size_t k = 0; k < kBoundaryKinds; ++k) {
    entry->nearest[k] = (entry->categories & kBoundaryBits[k]) ? entry->self
                        : up != nullptr                        ? up->nearest[k]
                                                               : 0;
  }
}

// Keys are 32 bits wide; in the rare document that pushes four billion
// elements, the open ones are numbered afresh.
std::uint32_t OpenElements::takeKey() {
  if (nextKey_ == std::numeric_limits<std::uint32_t>::max()) {
    nextKey_ = 1;
    for (Entry* e = firstEntry(); e != nullptr; e = below(e)) e->key = nextKey_++;
  }
  return nextKey_++;
}

void OpenElements::linkName(Entry* entry) {
  auto& list = tails(entry);
  if (entry->nameId >= list.size()) list.resize(entry->nameId + 1, 0);
  // Usually the new entry is the bottommost of its name; otherwise walk up to
  // its place (only the adoption agency inserts above the bottom).
  Entry* after = this->entry(list[entry->nameId]);
  Entry* before = nullptr;
  while (after != nullptr && after->key > entry->key) {
    before = after;
    after = this->entry(after->previousSameName);
  }
  entry->previousSameName = after != nullptr ? after->self : 0;
  entry->nextSameName = before != nullptr ? before->self : 0;
  if (after != nullptr) after->nextSameName = entry->self;
  if (before != nullptr) {
    before->previousSameName = entry->self;
  } else {
    list[entry->nameId] = entry->self;
  }
}

void OpenElements::unlinkName(Entry* entry) {
  if (Entry* previous = this->entry(entry->previousSameName)) {
    previous->nextSameName = entry->nextSameName;
  }
  if (Entry* next = this->entry(entry->nextSameName)) {
    next->previousSameName = entry->previousSameName;
  } else {
    tails(entry)[entry->nameId] = entry->previousSameName;
  }
}

OpenElements::Entry* OpenElements::find(const MutableNode* node, std::uint32_t nameId) const {
  for (Entry* e = nearestHtml(nameId); e != nullptr; e = entry(e->previousSameName)) {
    if (e->node == node) return e;
  }
  return nullptr;
}

void OpenElements::push(MutableNode* node, std::uint32_t nameId, std::uint16_t categories) {
  Entry* entry = pool_.allocate();
  entry->node = node;
  entry->nameId = nameId;
  entry->categories = categories;
  entry->key = takeKey();
  entry->above = current_;
  if (Entry* current = currentEntry()) {
    current->below = entry->self;
  } else {
    first_ = entry->self;
  }
  current_ = entry->self;
  inherit(entry);
  linkName(entry);
  ++size_;
}

void OpenElements::pop() {
  Entry* entry = currentEntry();
  current_ = entry->above;
  if (Entry* current = currentEntry()) {
    current->below = 0;
  } else {
    first_ = 0;
  }
  unlinkName(entry);
  release(entry);
  --size_;
}

void OpenElements::removeWithoutRefresh(Entry* entry) {
  if (entry->self == current_) {
    pop();
    return;
  }
  below(entry)->above = entry->above;
  if (Entry* up = above(entry)) {
    up->below = entry->below;
  } else {
    first_ = entry->below;
  }
  unlinkName(entry);
  release(entry);
  --size_;
}

void OpenElements::remove(Entry* entry) {
  Entry* down = below(entry);
  removeWithoutRefresh(entry);
  // The entries below may have taken the removed one as their nearest
  // boundary; refresh them. Only the form and head elements are removed this
  // way, and each entry sits below at most one such removal.
  for (Entry* e = down; e != nullptr; e = below(e)) inherit(e);
}

void OpenElements::removeOrdinary(Entry* entry) {
  constexpr auto kHtml = static_cast<std::size_t>(BoundaryKind::HtmlElement);
  Entry* down = below(entry);
  const Entry* up = above(entry);
  const std::uint32_t htmlAbove = up != nullptr ? up->nearest[kHtml] : 0;
  removeWithoutRefresh(entry);
  // Only the foreign elements right below it took it as their nearest HTML
  // element.
  for (Entry* e = down; e != nullptr && !(e->categories & category::kHtmlElement); e = below(e)) {
    e->nearest[kHtml] = htmlAbove;
  }
}

void OpenElements::replaceNode(Entry* entry, MutableNode* node) { entry->node = node; }

OpenElements::Entry* OpenElements::moveBelowFurthestBlock(Entry* formatting, Entry* furthest,
                                                          MutableNode* node, std::uint32_t nameId,
                                                          std::uint16_t categories) {
  // Hand each key one place down, from the formatting element's slot to the
  // furthest block; the furthest block's old key goes to the new entry.
  std::uint32_t key = formatting->key;
  const std::uint32_t end = furthest->below;
  for (Entry* e = below(formatting); e != nullptr && e->self != end; e = below(e)) {
    std::uint32_t taken = e->key;
    e->key = key;
    key = taken;
  }
  Entry* regionStart = below(formatting);
  removeWithoutRefresh(formatting);
  // What remains of the region (at most three kept elements and the furthest
  // block) may have taken its nearest HTML element from the removed ones.
  for (Entry* e = regionStart; e != nullptr && e->self != end; e = below(e)) inherit(e);

  Entry* entry = pool_.allocate();
  entry->node = node;
  entry->nameId = nameId;
  entry->categories = categories;
  entry->key = key;
  entry->above = furthest->self;
  entry->below = end;
  if (Entry* down = this->entry(end)) {
    down->above = entry->self;
  } else {
    current_ = entry->self;
  }
  furthest->below = entry->self;
  inherit(entry);
  linkName(entry);
  ++size_;
  // The entries above the first HTML element below the new one took their
  // nearest HTML element from above the region; it is now the new entry.
  constexpr auto kHtml = static_cast<std::size_t>(BoundaryKind::HtmlElement);
  for (Entry* e = below(entry); e != nullptr && !(e->categories & category::kHtmlElement);
       e = below(e)) {
    e->nearest[kHtml] = entry->self;
  }
  return entry;
}

}  // namespace reporow::html
