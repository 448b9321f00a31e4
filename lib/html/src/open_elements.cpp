// The stack of open elements: push, pop and the few middle edits.
#include "open_elements.h"

namespace reporow::html {

namespace {

constexpr std::uint16_t kKindBits[kBoundaryKinds] = {
    category::kScopeBoundary, category::kListItemBoundary, category::kButtonBoundary,
    category::kTableBoundary, category::kSpecial,          category::kLiStop,
    category::kResetMode,     category::kHtmlElement,
};

}  // namespace

OpenElements::Entry* OpenElements::allocate() { return pool_.allocate(); }

void OpenElements::release(Entry* entry) {
  entry->node->open_ = nullptr;
  pool_.release(entry);
}

void OpenElements::inherit(Entry* entry) {
  for (std::size_t k = 0; k < kBoundaryKinds; ++k) {
    entry->nearest[k] = (entry->categories & kKindBits[k]) ? entry
                        : entry->below != nullptr          ? entry->below->nearest[k]
                                                           : nullptr;
  }
}

void OpenElements::linkName(Entry* entry) {
  auto& list = tails(entry);
  if (entry->nameId >= list.size()) list.resize(entry->nameId + 1, nullptr);
  // Usually the new entry is the topmost of its name; otherwise walk back to
  // its place (only the adoption agency inserts below the top).
  Entry* after = list[entry->nameId];
  Entry* before = nullptr;
  while (after != nullptr && after->key > entry->key) {
    before = after;
    after = after->previousSameName;
  }
  entry->previousSameName = after;
  entry->nextSameName = before;
  if (after != nullptr) after->nextSameName = entry;
  if (before != nullptr) {
    before->previousSameName = entry;
  } else {
    list[entry->nameId] = entry;
  }
}

void OpenElements::unlinkName(Entry* entry) {
  if (entry->previousSameName != nullptr) {
    entry->previousSameName->nextSameName = entry->nextSameName;
  }
  if (entry->nextSameName != nullptr) {
    entry->nextSameName->previousSameName = entry->previousSameName;
  } else {
    tails(entry)[entry->nameId] = entry->previousSameName;
  }
}

void OpenElements::push(Node* node, std::uint32_t nameId, std::uint16_t categories) {
  Entry* entry = allocate();
  entry->node = node;
  entry->nameId = nameId;
  entry->categories = categories;
  entry->key = nextKey_++;
  entry->below = top_;
  if (top_ != nullptr) {
    top_->above = entry;
  } else {
    bottom_ = entry;
  }
  top_ = entry;
  inherit(entry);
  linkName(entry);
  node->open_ = entry;
  ++size_;
}

void OpenElements::pop() {
  Entry* entry = top_;
  top_ = entry->below;
  if (top_ != nullptr) {
    top_->above = nullptr;
  } else {
    bottom_ = nullptr;
  }
  unlinkName(entry);
  release(entry);
  --size_;
}

void OpenElements::removeWithoutRefresh(Entry* entry) {
  if (entry == top_) {
    pop();
    return;
  }
  entry->above->below = entry->below;
  if (entry->below != nullptr) {
    entry->below->above = entry->above;
  } else {
    bottom_ = entry->above;
  }
  unlinkName(entry);
  release(entry);
  --size_;
}

void OpenElements::remove(Entry* entry) {
  Entry* above = entry->above;
  removeWithoutRefresh(entry);
  // The entries above may have pointed at the removed one as their nearest
  // boundary; refresh them. Only the form and head elements are removed this
  // way, and each entry sits above at most one such removal.
  for (Entry* e = above; e != nullptr; e = e->above) inherit(e);
}

void OpenElements::removeOrdinary(Entry* entry) {
  Entry* above = entry->above;
  Entry* htmlBelow =
      entry->below != nullptr
          ? entry->below->nearest[static_cast<std::size_t>(BoundaryKind::HtmlElement)]
          : nullptr;
  removeWithoutRefresh(entry);
  // Only the foreign elements right above it took it as their nearest HTML
  // element.
  constexpr auto kHtml = static_cast<std::size_t>(BoundaryKind::HtmlElement);
  for (Entry* e = above; e != nullptr && !(e->categories & category::kHtmlElement); e = e->above) {
    e->nearest[kHtml] = htmlBelow;
  }
}

void OpenElements::replaceNode(Entry* entry, Node* node) {
  entry->node->open_ = nullptr;
  entry->node = node;
  node->open_ = entry;
}

void OpenElements::moveAboveFurthestBlock(Entry* formatting, Entry* furthest, Node* node,
                                          std::uint32_t nameId, std::uint16_t categories) {
  // Pass the keys one place down, from the formatting element's slot up to the
  // furthest block; the freed top key of the region goes to the new entry.
  std::uint64_t key = formatting->key;
  for (Entry* e = formatting->above; e != furthest->above; e = e->above) {
    std::uint64_t taken = e->key;
    e->key = key;
    key = taken;
  }
  Entry* regionStart = formatting->above;
  removeWithoutRefresh(formatting);
  // What remains of the region (at most three kept elements and the furthest
  // block) may have taken its nearest HTML element from the removed ones.
  for (Entry* e = regionStart; e != furthest->above; e = e->above) inherit(e);

  Entry* entry = allocate();
  entry->node = node;
  entry->nameId = nameId;
  entry->categories = categories;
  entry->key = key;
  entry->below = furthest;
  entry->above = furthest->above;
  if (furthest->above != nullptr) {
    furthest->above->below = entry;
  } else {
    top_ = entry;
  }
  furthest->above = entry;
  inherit(entry);
  linkName(entry);
  node->open_ = entry;
  ++size_;
  // The entries below the first HTML element above the new one took their
  // nearest HTML element from below the region; it is now the new entry.
  constexpr auto kHtml = static_cast<std::size_t>(BoundaryKind::HtmlElement);
  for (Entry* e = entry->above; e != nullptr && !(e->categories & category::kHtmlElement);
       e = e->above) {
    e->nearest[kHtml] = entry;
  }
}

}  // namespace reporow::html
