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
  if (currentIsHtmlNamed(subject) && open_.current()->formatting_ == nullptr) {
    open_.pop();
    return true;
  }

  // 3.-4. The outer loop.
  for (int outerLoopCounter = 0; outerLoopCounter < kOuterLoopLimit; ++outerLoopCounter) {
    // 4.3. The last subject element after the last marker.
    FormattingList::Entry* formattingEntry = formatting_.lastAfterMarker(subjectTag);
    if (formattingEntry == nullptr) return false;  // act as "any other end tag"
    Node* formattingElement = formattingEntry->node;

    // 4.4. Not open: drop it from the list.
    OpenElements::Entry* formattingOpen = formattingElement->open_;
    if (formattingOpen == nullptr) {
      formatting_.remove(formattingEntry);
      return true;
    }
    // 4.5. Open but not in scope: ignore the token.
    if (!open_.inScope(formattingOpen, BoundaryKind::Scope)) return true;

    // 4.7. furthestBlock: the topmost special element below formattingElement.
    OpenElements::Entry* furthestBlock = nullptr;
    for (OpenElements::Entry* e = formattingOpen->above; e != nullptr; e = e->above) {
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

    // 4.9. commonAncestor.
    Node* commonAncestor = formattingOpen->below->node;
    // 4.10. The bookmark: null while it still marks formattingElement's place.
    FormattingList::Entry* bookmarkAfter = nullptr;

    // 4.11.-4.13. The inner loop walks up from furthestBlock.
    Node* furthestNode = furthestBlock->node;
    Node* lastNode = furthestNode;
    OpenElements::Entry* next = furthestBlock->below;
    for (int innerLoopCounter = 1;; ++innerLoopCounter) {
      // 4.13.2. node: the element above the previous one.
      OpenElements::Entry* nodeEntry = next;
      // 4.13.3.
      if (nodeEntry == formattingOpen) break;
      next = nodeEntry->below;
      Node* node = nodeEntry->node;
      // 4.13.4.
      if (innerLoopCounter > kInnerLoopLimit && node->formatting_ != nullptr) {
        formatting_.remove(node->formatting_);
      }
      // 4.13.5. Not in the list: off the stack.
      if (node->formatting_ == nullptr) {
        open_.removeWithoutRefresh(nodeEntry);
        continue;
      }
      // 4.13.6. A new element for node's token replaces it in both lists.
      Node* fresh = recreateElement(node);
      formatting_.replaceNode(node->formatting_, fresh);
      open_.replaceNode(nodeEntry, fresh);
      // 4.13.7.
      if (lastNode == furthestNode) bookmarkAfter = fresh->formatting_;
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
    Node* fresh = recreateElement(formattingElement);
    DomBuilder::moveChildren(*furthestNode, *fresh);
    DomBuilder::insert(*furthestNode, *fresh, nullptr);

    // 4.18. It replaces formattingElement in the list, at the bookmark.
    if (bookmarkAfter != nullptr) formatting_.moveAfter(formattingEntry, bookmarkAfter);
    formatting_.replaceNode(formattingEntry, fresh);

    // 4.19. And on the stack, right below furthestBlock.
    open_.moveAboveFurthestBlock(formattingOpen, furthestBlock, fresh, subject,
                                 categoriesOf(Namespace::HTML, subjectTag));
  }
  return true;
}

}  // namespace reporow::html
