// A brute-force check of the tree builder's incremental bookkeeping, for
// tests: every shortcut the stack of open elements and the list of active
// formatting elements keep is recomputed from scratch and compared.
#include <string>

#include "tree_builder.h"

namespace reporow::html {

namespace {

// Recomputes by plain linear search what the stack of open elements and the formatting list keep
// incrementally, and compares the two. The stack is walked first, from its first entry down, then
// the formatting list from its first entry on; both walks only read. The first mismatch ends the
// check with a message naming it, and an empty string means that everything agreed. The walks
// follow the very links under test, so each entry's neighbour link is tested before the searches
// around that entry.
bool sameNameClass(const OpenElements::Entry* a, const OpenElements::Entry* b) {
  return a->nameId == b->nameId &&
         (a->categories & category::kHtmlElement) == (b->categories & category::kHtmlElement);
}

}  // namespace

std::string TreeBuilder::checkInvariants() const {
  using Entry = OpenElements::Entry;
  using Formatting = FormattingList::Entry;
  std::size_t count = 0;
  for (const Entry* e = open_.firstEntry(); e != nullptr; e = open_.below(e)) {
    ++count;
    if (open_.entry(e->self) != e) return "entry index does not name the entry";
    const Entry* down = open_.below(e);
    if (down != nullptr && open_.above(down) != e) return "stack links broken";
    // Equal keys fail too: keys must grow strictly towards the current node.
    if (down != nullptr && down->key <= e->key) return "stack keys not increasing downwards";
    if (down == nullptr && e != open_.currentEntry()) return "current node is not the last entry";
    // categoriesOf() sees only namespace and tag, so the integration point bit is masked out: an
    // entry may carry it without counting as a mismatch.
    if ((e->categories & ~category::kHtmlIntegrationPoint) !=
        categoriesOf(e->node->ns_, static_cast<Tag>(e->node->tag_))) {
      return "entry categories differ from its element's";
    }
    // An open element need not be in the formatting list, so null passes; the second loop tests
    // the same link from the other side.
    if (const Formatting* f = formatting_.of(e)) {
      if (f->node != e->node || formatting_.openEntry(f) != e)
        return "stack entry and list entry do not link back";
    }
    for (std::size_t k = 0; k < kBoundaryKinds; ++k) {
      const Entry* expected = nullptr;
      // The search starts at the entry itself, so a boundary element is its own nearest boundary.
      // With none above, the stored answer must be null.
      for (const Entry* b = e; b != nullptr; b = open_.above(b)) {
        if (b->categories & kBoundaryBits[k]) {
          expected = b;
          break;
        }
      }
      if (open_.nearestAtOrAbove(e, static_cast<BoundaryKind>(k)) != expected)
        return "nearest boundary of kind " + std::to_string(k) + " is stale";
    }
    const Entry* up = open_.above(e);
    while (up != nullptr && !sameNameClass(up, e)) up = open_.above(up);
    if (open_.entry(e->previousSameName) != up) return "per-name list misses an entry above";
    while (down != nullptr && !sameNameClass(down, e)) down = open_.below(down);
    if (open_.entry(e->nextSameName) != down) return "per-name list misses an entry below";
    bool html = e->categories & category::kHtmlElement;
    // Only the lowest entry of a name has no match below it, so that is the one the tail must
    // name. HTML elements and others have separate tail tables.
    if (down == nullptr && open_.nameTails(html)[e->nameId] != e->self)
      return "per-name tail is stale";
  }
  if (count != open_.size()) return "stack size is off";

  // An epoch is the number of markers before an entry. For the list a, marker, b, marker the
  // epochs are 0, 0, 1, 1 and the final count is 2.
  std::uint32_t markers = 0;
  for (const Formatting* f = formatting_.first(); f != nullptr; f = formatting_.next(f)) {
    const Formatting* after = formatting_.next(f);
    if (after != nullptr && formatting_.previous(after) != f) return "formatting list links broken";
    if (f->node == nullptr) {
      // A marker carries the count before itself, hence the test ahead of the increment.
      if (f->epoch != markers) return "marker epoch is off";
      ++markers;
      continue;
    }
    // Null is fine here: a formatting entry may have no open element.
    if (const Entry* open = formatting_.openEntry(f)) {
      if (open->node != f->node || formatting_.of(open) != f)
        return "list entry and stack entry do not link back";
    }
    if (f->epoch != markers) return "entry epoch is off";
    // Markers have no node and belong to no chain, but the searches below step over them rather
    // than stop, so the per-tag and per-family chains run across markers.
    auto sameTag = [f](const Formatting* g) { return g->node != nullptr && g->tag == f->tag; };
    auto sameFamily = [f](const Formatting* g) {
      return g->node != nullptr && g->family == f->family;
    };
    const Formatting* previousTag = formatting_.previous(f);
    while (previousTag != nullptr && !sameTag(previousTag))
      previousTag = formatting_.previous(previousTag);
    if (formatting_.entry(f->previousSameTag) != previousTag)
      return "per-tag list out of list order";
    const Formatting* previousFamily = formatting_.previous(f);
    while (previousFamily != nullptr && !sameFamily(previousFamily))
      previousFamily = formatting_.previous(previousFamily);
    if (formatting_.entry(f->previousSameFamily) != previousFamily)
      return "per-family list out of list order";
    const Formatting* nextTag = formatting_.next(f);
    while (nextTag != nullptr && !sameTag(nextTag)) nextTag = formatting_.next(nextTag);
    if (nextTag == nullptr && formatting_.tagTail(f->tag) != f) return "per-tag tail is stale";
    const Formatting* nextFamily = formatting_.next(f);
    while (nextFamily != nullptr && !sameFamily(nextFamily))
      nextFamily = formatting_.next(nextFamily);
    if (nextFamily == nullptr && formatting_.familyTail(f->family) != f)
      return "per-family tail is stale";
  }
  if (markers != formatting_.markers()) return "marker count is off";
  return {};
}

}  // namespace reporow::html
