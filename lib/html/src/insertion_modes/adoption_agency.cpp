// 13.2.6.4.7 The adoption agency algorithm, which closes misnested formatting
// elements. Step numbers follow the standard's text.
#include "tree_builder.h"

namespace reporow::html {

namespace {
constexpr int kOuterLoopLimit = 8;
constexpr int kInnerLoopLimit = 3;
}  // namespace

bool TreeBuilder::adoptionAgency(const Token& token) {
  // 1. subject is the token's tag name.
  const std::uint32_t subject = token.nameId;
  const Tag subjectTag = token.tag;

  // 2. The current node is a subject element not in the list: just pop it.
  if (currentIsHtmlNamed(subject) && open_.currentEntry()->formatting == 0) {
    open_.pop();
    return true;
  }

  // 3.-4. The outer loop.
  for (int outerLoopCounter = 0; outerLoopCounter < kOuterLoopLimit; ++outerLoopCounter) {
    // 4.3. The last subject element after the last marker.
    FormattingList::Entry* formattingEntry = formatting_.lastAfterMarker(subjectTag);
    if (formattingEntry == nullptr) return false;  // act as "any other end tag"
    MutableNode* formattingElement = formattingEntry->node;

    // 4.4. Not open: drop it from the list.
    OpenElements::Entry* formattingOpen = formatting_.openEntry(formattingEntry);
    if (formattingOpen == nullptr) {
      formatting_.remove(formattingEntry);
      return true;
    }
    // 4.5. Open but not in scope: ignore the token.
    if (!open_.inScope(formattingOpen, BoundaryKind::Scope)) return true;

    // 4.7. furthestBlock: the topmost special element lower in the stack than
    // formattingElement.
    OpenElements::Entry* furthestBlock = nullptr;
    for (OpenElements::Entry* e = open_.below(formattingOpen); e != nullptr; e = open_.below(e)) {
      if (e->categories & category::kSpecial) {
        furthestBlock = e;
        break;
      }
    }
    // 4.8. No furthest block: pop up to formattingElement and forget it.
    if (furthestBlock == nullptr) {
      popUntilEntry(formattingOpen);
      formatting_.remove(formattingEntry);
      return true;
    }

    // 4.9. commonAncestor: the element immediately above formattingElement.
    MutableNode* commonAncestor = open_.above(formattingOpen)->node;
    // 4.10. The bookmark: null while it still marks formattingElement's place.
    FormattingList::Entry* bookmarkAfter = nullptr;

    // 4.11.-4.13. The inner loop walks up from furthestBlock.
    MutableNode* furthestNode = furthestBlock->node;
    MutableNode* lastNode = furthestNode;
    OpenElements::Entry* next = open_.above(furthestBlock);
    for (int innerLoopCounter = 1;; ++innerLoopCounter) {
      // 4.13.2. node: the element immediately above the previous one.
      OpenElements::Entry* nodeEntry = next;
      // 4.13.3.
      if (nodeEntry == formattingOpen) break;
      next = open_.above(nodeEntry);
      MutableNode* node = nodeEntry->node;
      // 4.13.4.
      FormattingList::Entry* nodeFormatting = formatting_.of(nodeEntry);
      if (innerLoopCounter > kInnerLoopLimit && nodeFormatting != nullptr) {
        formatting_.remove(nodeFormatting);
        nodeFormatting = nullptr;
      }
      // 4.13.5. Not in the list: off the stack.
      if (nodeFormatting == nullptr) {
        open_.removeWithoutRefresh(nodeEntry);
        continue;
      }
      // 4.13.6. A new element for node's token replaces it in both lists.
      MutableNode* fresh = recreateElement(node);
      open_.replaceNode(nodeEntry, fresh);
      formatting_.replaceNode(nodeFormatting, fresh, nodeEntry);
      // 4.13.7.
      if (lastNode == furthestNode) bookmarkAfter = nodeFormatting;
      // 4.13.8.
      DomBuilder::detach(*lastNode);
      DomBuilder::insert(*fresh, *lastNode, nullptr);
      // 4.13.9.
      lastNode = fresh;
    }

    // 4.14. lastNode goes where commonAncestor would take it.
    DomBuilder::detach(*lastNode);
    insertAt(appropriatePlace(commonAncestor), lastNode);

    // 4.15.-4.17. A new formatting element takes furthestBlock's children.
    MutableNode* fresh = recreateElement(formattingElement);
    DomBuilder::moveChildren(*furthestNode, *fresh);
    DomBuilder::insert(*furthestNode, *fresh, nullptr);

    // 4.18.-4.19. It replaces formattingElement in the list, at the bookmark,
    // and on the stack, right below furthestBlock.
    if (bookmarkAfter != nullptr) formatting_.moveAfter(formattingEntry, bookmarkAfter);
    OpenElements::Entry* freshOpen = open_.moveBelowFurthestBlock(
        formattingOpen, furthestBlock, fresh, subject, categoriesOf(Namespace::HTML, subjectTag));
    formatting_.replaceNode(formattingEntry, fresh, freshOpen);
  }
  return true;
}

}  // namespace reporow::html
