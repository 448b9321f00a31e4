// A brute-force check of the tree builder's incremental bookkeeping, for
// tests: every shortcut the stack of open elements and the list of active
// formatting elements keep is recomputed from scratch and compared.
#include <string>

#include "tree_builder.h"

namespace reporow::html {

namespace {

constexpr std::uint16_t kKindBits[kBoundaryKinds] = {
    category::kScopeBoundary, category::kListItemBoundary, category::kButtonBoundary,
    category::kTableBoundary, category::kSpecial,          category::kLiStop,
    category::kResetMode,     category::kHtmlElement,
};

bool sameNameClass(const OpenElements::Entry* a, const OpenElements::Entry* b) {
  return a->nameId == b->nameId &&
         (a->categories & category::kHtmlElement) == (b->categories & category::kHtmlElement);
}

}  // namespace

std::string TreeBuilder::checkInvariants() const {
  using Entry = OpenElements::Entry;
  std::size_t count = 0;
  for (const Entry* e = open_.bottom(); e != nullptr; e = e->above) {
    ++count;
    if (e->node->open_ != e) return "node does not point at its stack entry";
    if (e->above != nullptr && e->above->below != e) return "stack links broken";
    if (e->above != nullptr && e->above->key <= e->key) return "stack keys not increasing";
    if (e->above == nullptr && e != open_.top()) return "top is not the last entry";
    if (e->categories != categoriesOf(e->node->ns_, static_cast<Tag>(e->node->tag_))) {
      return "entry categories differ from its element's";
    }
    for (std::size_t k = 0; k < kBoundaryKinds; ++k) {
      const Entry* expected = nullptr;
      for (const Entry* b = e; b != nullptr; b = b->below) {
        if (b->categories & kKindBits[k]) {
          expected = b;
          break;
        }
      }
      if (e->nearest[k] != expected)
        return "nearest boundary of kind " + std::to_string(k) + " is stale";
    }
    const Entry* below = e->below;
    while (below != nullptr && !sameNameClass(below, e)) below = below->below;
    if (e->previousSameName != below) return "per-name list misses an entry below";
    const Entry* above = e->above;
    while (above != nullptr && !sameNameClass(above, e)) above = above->above;
    if (e->nextSameName != above) return "per-name list misses an entry above";
    bool html = e->categories & category::kHtmlElement;
    if (above == nullptr && open_.nameTails(html)[e->nameId] != e) return "per-name tail is stale";
  }
  if (count != open_.size()) return "stack size is off";

  std::uint32_t markers = 0;
  for (const FormattingList::Entry* f = formatting_.first(); f != nullptr; f = f->next) {
    if (f->next != nullptr && f->next->previous != f) return "formatting list links broken";
    if (f->node == nullptr) {
      if (f->epoch != markers) return "marker epoch is off";
      ++markers;
      continue;
    }
    if (f->node->formatting_ != f) return "node does not point at its list entry";
    if (f->epoch != markers) return "entry epoch is off";
    const FormattingList::Entry* previousTag = f->previous;
    while (previousTag != nullptr && (previousTag->node == nullptr || previousTag->tag != f->tag)) {
      previousTag = previousTag->previous;
    }
    if (f->previousSameTag != previousTag) return "per-tag list out of list order";
    const FormattingList::Entry* previousFamily = f->previous;
    while (previousFamily != nullptr &&
           (previousFamily->node == nullptr || previousFamily->family != f->family)) {
      previousFamily = previousFamily->previous;
    }
    if (f->previousSameFamily != previousFamily) return "per-family list out of list order";
    const FormattingList::Entry* nextTag = f->next;
    while (nextTag != nullptr && (nextTag->node == nullptr || nextTag->tag != f->tag))
      nextTag = nextTag->next;
    if (nextTag == nullptr && formatting_.tagTail(f->tag) != f) return "per-tag tail is stale";
    const FormattingList::Entry* nextFamily = f->next;
    while (nextFamily != nullptr &&
           (nextFamily->node == nullptr || nextFamily->family != f->family)) {
      nextFamily = nextFamily->next;
    }
    if (nextFamily == nullptr && formatting_.familyTail(f->family) != f)
      return "per-family tail is stale";
  }
  if (markers != formatting_.markers()) return "marker count is off";
  return {};
}

}  // namespace reporow::html
