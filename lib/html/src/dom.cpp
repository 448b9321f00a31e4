// Node accessors, Document ownership, the arena and the tree edits.
#include "dom.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace reporow::html {

namespace detail {

namespace {
constexpr std::size_t kBlockSize = 64 * 1024;
}

// The mask works only when align is a power of two. A cursor 5 bytes past a multiple of 8 needs a
// pad of 3 for an alignment of 8.
void* Arena::allocate(std::size_t size, std::size_t align) {
  auto misalign = reinterpret_cast<std::uintptr_t>(cursor_) & (align - 1);
  std::size_t pad = misalign == 0 ? 0 : align - misalign;
  // When the block is too full, its unused tail is given up: later requests are served from the
  // new block only.
  if (cursor_ == nullptr || static_cast<std::size_t>(end_ - cursor_) < size + pad) {
    // Adding align leaves room for the largest possible pad, so the request fits wherever the new
    // block starts.
    std::size_t blockSize = std::max(kBlockSize, size + align);
    blocks_.push_back({std::unique_ptr<char[]>(new char[blockSize]), blockSize});
    bytes_ += blockSize;
    cursor_ = blocks_.back().data.get();
    end_ = cursor_ + blockSize;
    misalign = reinterpret_cast<std::uintptr_t>(cursor_) & (align - 1);
    pad = misalign == 0 ? 0 : align - misalign;
  }
  char* at = cursor_ + pad;
  cursor_ = at + size;
  return at;
}

std::string_view Arena::copy(std::string_view text) {
  if (text.empty()) return {};
  char* at = allocateChars(text.size());
  std::memcpy(at, text.data(), text.size());
  return {at, text.size()};
}

// Grows an allocation in place, which works only if it ends exactly at the cursor, so size must be
// the full allocated size and not the length in use. On false nothing has changed.
bool Arena::extendLast(const char* at, std::size_t size, std::size_t extra) {
  if (at + size != cursor_ || static_cast<std::size_t>(end_ - cursor_) < extra) return false;
  cursor_ += extra;
  return true;
}

// Large texts come from malloc and realloc, so they need free; this list is their only owner.
Arena::~Arena() {
  for (void* buffer : large_) std::free(buffer);
}

// A large text has its own buffer, which starts with its index in large_, followed by the
// characters. The header lets a later call find the slot to update from the text pointer alone.
char* Arena::growLargeText(const char* at, std::size_t size, std::size_t oldCapacity,
                           std::size_t capacity) {
  constexpr std::size_t kHeader = sizeof(std::size_t);
  // The old capacity alone tells whether the text already has such a header. Text kept in the
  // arena must therefore never have a capacity above kLargeText, or the bytes before it would be
  // read as an index.
  if (oldCapacity > kLargeText) {
    char* header = const_cast<char*>(at) - kHeader;
    std::size_t index;
    std::memcpy(&index, header, kHeader);
    void* grown = std::realloc(header, kHeader + capacity);
    // A failed realloc leaves the old buffer valid and still listed in large_, so the destructor
    // frees it.
    if (grown == nullptr) throw std::bad_alloc();
    large_[index] = grown;
    bytes_ += capacity - oldCapacity;
    return static_cast<char*>(grown) + kHeader;
  }
  // The slot first, so that a failure to grow the list leaks no buffer.
  std::size_t index = large_.size();
  large_.push_back(nullptr);
  void* buffer = std::malloc(kHeader + capacity);
  if (buffer == nullptr) {
    large_.pop_back();
    throw std::bad_alloc();
  }
  large_.back() = buffer;
  bytes_ += kHeader + capacity;
  std::memcpy(buffer, &index, kHeader);
  char* text = static_cast<char*>(buffer) + kHeader;
  // The pointer may be null when there is no text yet, so the copy is skipped for size 0.
  if (size != 0) std::memcpy(text, at, size);
  return text;
}

}  // namespace detail

// ---- Node accessors ----

std::string_view Node::publicId() const {
  return kind_ == NodeKind::Doctype ? static_cast<const detail::DoctypeIds*>(extra_)->publicId
                                    : std::string_view();
}
std::string_view Node::systemId() const {
  return kind_ == NodeKind::Doctype ? static_cast<const detail::DoctypeIds*>(extra_)->systemId
                                    : std::string_view();
}
// Neither the kind nor the index is checked here: the node must be an element and the index below
// attributeCount().
Attribute Node::attribute(std::size_t index) const {
  const auto& stored = static_cast<const detail::StoredAttribute*>(extra_)[index];
  Attribute result;
  result.ns = stored.ns;
  result.name = std::string_view(stored.name, stored.nameSize);
  result.value = std::string_view(stored.value, stored.valueSize);
  switch (stored.ns) {
    case Namespace::XLink:
      result.prefix = "xlink";
      break;
    case Namespace::XML:
      result.prefix = "xml";
      break;
    case Namespace::XMLNS:
      // A plain xmlns attribute has no prefix; another name in this namespace, such as "xlink",
      // gets the prefix "xmlns".
      result.prefix = result.name == "xmlns" ? std::string_view() : std::string_view("xmlns");
      break;
    default:
      break;
  }
  return result;
}

// ---- Document ----

Document::Document() : arena_(std::make_unique<detail::Arena>()) {}
Document::Document(Document&& other) noexcept
    : arena_(std::move(other.arena_)),
      root_(std::exchange(other.root_, nullptr)),
      quirksMode_(other.quirksMode_) {}
Document& Document::operator=(Document&& other) noexcept {
  arena_ = std::move(other.arena_);
  root_ = std::exchange(other.root_, nullptr);
  quirksMode_ = other.quirksMode_;
  return *this;
}
Document::~Document() = default;  // nodes are trivially destructible: the arena frees them
const Node* Document::root() const { return root_; }
QuirksMode Document::quirksMode() const { return quirksMode_; }

// ---- DomBuilder ----

Document DomBuilder::newDocument() {
  Document document;
  // The root lives in the document's own arena. Moving the document hands over the arena without
  // moving its blocks, so the pointer stays valid.
  document.root_ = newNode(*document.arena_, NodeKind::Document);
  return document;
}

MutableNode* DomBuilder::newNode(detail::Arena& arena, NodeKind kind) {
  // No destructor is run for a node, so it must not come to hold a member that owns memory.
  MutableNode* node = new (arena.allocate(sizeof(MutableNode), alignof(MutableNode))) MutableNode();
  node->kind_ = kind;
  return node;
}

MutableNode* DomBuilder::newElement(detail::Arena& arena, Namespace ns, std::uint16_t tag,
                                    std::string_view name,
                                    const detail::StoredAttribute* attributes,
                                    std::size_t attributeCount) {
  MutableNode* node = newNode(arena, NodeKind::Element);
  node->ns_ = ns;
  node->tag_ = tag;
  // The name and the attribute array are kept as pointers, not copied, so both must live as long
  // as the document; newDoctype copies its strings instead.
  node->text_ = name.data();
  node->textSize_ = name.size();
  node->extra_ = attributes;
  node->attributeCount_ = attributeCount;
  return node;
}

MutableNode* DomBuilder::newDoctype(detail::Arena& arena, std::string_view name,
                                    std::string_view publicId, std::string_view systemId) {
  MutableNode* node = newNode(arena, NodeKind::Doctype);
  std::string_view stored = arena.copy(name);
  node->text_ = stored.data();
  node->textSize_ = stored.size();
  auto* ids = new (arena.allocate(sizeof(detail::DoctypeIds), alignof(detail::DoctypeIds)))
      detail::DoctypeIds{arena.copy(publicId), arena.copy(systemId)};
  node->extra_ = ids;
  return node;
}

MutableNode* DomBuilder::newCharacterData(detail::Arena& arena, NodeKind kind,
                                          std::string_view data, bool keep) {
  MutableNode* node = newNode(arena, kind);
  // Without keep the node has null text and size 0. The node does not record that choice, so a
  // later appendData would store its data; the caller has to hold it back.
  if (keep && !data.empty()) {
    // The same limit as in appendData, so that a capacity above kLargeText always means a buffer
    // with a header.
    if (data.size() > detail::Arena::kLargeText) {
      node->text_ = arena.growLargeText(data.data(), data.size(), 0, data.size());
    } else {
      node->text_ = arena.copy(data).data();
    }
    node->textSize_ = node->textCapacity_ = data.size();
  }
  return node;
}

void DomBuilder::appendData(detail::Arena& arena, MutableNode& text, std::string_view data) {
  if (data.empty()) return;
  std::size_t size = text.textSize_;
  std::size_t needed = size + data.size();
  if (needed > text.textCapacity_) {
    // Grow geometrically: in the arena up to kLargeText (in place when the data
    // is the arena's last allocation, otherwise into new room twice as large),
    // then in a buffer of its own.
    constexpr std::size_t kLarge = detail::Arena::kLargeText;
    // At least doubling keeps the copying for many small appends linear in total. A full text of
    // 20 bytes that takes 1 more gets room for 40.
    std::size_t capacity = std::max<std::size_t>({needed, 2 * text.textCapacity_, 16});
    if (needed > kLarge) {
      text.text_ = arena.growLargeText(text.text_, size, text.textCapacity_, capacity);
      text.textCapacity_ = capacity;
    } else {
      // Doubling could pass the limit while the data still fits under it; the cap keeps arena text
      // from being taken for a large buffer.
      capacity = std::min(capacity, kLarge);
      // The capacity is passed as the size, because the allocation ends there and not at the end
      // of the text.
      if (text.text_ != nullptr &&
          arena.extendLast(text.text_, text.textCapacity_, capacity - text.textCapacity_)) {
        text.textCapacity_ = capacity;
      } else {
        char* grown = arena.allocateChars(capacity);
        if (size != 0) std::memcpy(grown, text.text_, size);
        text.text_ = grown;
        text.textCapacity_ = capacity;
      }
    }
  }
  // The cast is sound because character data always sits in writable room handed out by the arena,
  // never in a static table.
  std::memcpy(const_cast<char*>(text.text_) + size, data.data(), data.size());
  text.textSize_ = needed;
}

// Puts child before the given sibling, or last when that is null. The child must be detached
// first, as its old links are overwritten without repairing its old neighbours, and before must be
// a child of parent.
void DomBuilder::insert(MutableNode& parent, MutableNode& child, MutableNode* before) {
  child.parent_ = &parent;
  MutableNode* first = parent.firstChildNode();
  if (before == nullptr) {
    // Last: after the old last child, which is the first child's previous.
    child.nextSibling_ = nullptr;
    if (first == nullptr) {
      parent.firstChild_ = &child;
      // An only child is also the last child, so its previous link points to itself.
      child.previousSibling_ = &child;
      return;
    }
    MutableNode* last = MutableNode::of(first->previousSibling_);
    last->nextSibling_ = &child;
    child.previousSibling_ = last;
    first->previousSibling_ = &child;
    return;
  }
  child.nextSibling_ = before;
  child.previousSibling_ = before->previousSibling_;  // the last child when before is first
  // For a new first child, the node at before's previous link is the last child, whose next link
  // must stay null, so only the parent's pointer changes.
  if (before == first) {
    parent.firstChild_ = &child;
  } else {
    MutableNode::of(before->previousSibling_)->nextSibling_ = &child;
  }
  before->previousSibling_ = &child;
}

// Unlinks a node together with its subtree; a node without a parent is left alone. The memory
// stays in the arena, so the node can be inserted again.
void DomBuilder::detach(MutableNode& child) {
  MutableNode* parent = child.parentNode();
  if (parent == nullptr) return;
  MutableNode* first = parent->firstChildNode();
  MutableNode* next = child.nextSiblingNode();
  MutableNode* previous = MutableNode::of(child.previousSibling_);
  if (&child == first) {
    parent->firstChild_ = next;
    // The next node becomes first and takes over the link to the last child. With children A and
    // B, removing A makes B's previous link point to B itself.
    if (next != nullptr) next->previousSibling_ = previous;  // the last child
  } else {
    previous->nextSibling_ = next;
    // The first child's previous is the last child.
    (next != nullptr ? next : first)->previousSibling_ = previous;
  }
  // Clearing the links makes a second detach do nothing.
  child.parent_ = child.nextSibling_ = child.previousSibling_ = nullptr;
}

// Appends all children of one node to another in their order. Only the parent pointers need a
// walk; the chain is joined at its ends. The two must be different nodes, or the chain would be
// linked into a loop.
void DomBuilder::moveChildren(MutableNode& from, MutableNode& to) {
  MutableNode* first = from.firstChildNode();
  if (first == nullptr) return;
  MutableNode* last = from.lastChildNode();
  for (MutableNode* child = first; child != nullptr; child = child->nextSiblingNode())
    child->parent_ = &to;
  MutableNode* toFirst = to.firstChildNode();
  if (toFirst == nullptr) {
    // The chain can be taken as it is, since its first node already points back to its last.
    to.firstChild_ = first;
  } else {
    // The old last child has to be found before the first child's previous link is overwritten
    // below.
    MutableNode* toLast = to.lastChildNode();
    toLast->nextSibling_ = first;
    first->previousSibling_ = toLast;
    toFirst->previousSibling_ = last;
  }
  from.firstChild_ = nullptr;
}

void DomBuilder::setAttributes(MutableNode& element, const detail::StoredAttribute* attributes,
                               std::size_t count) {
  // Replaces the whole array without copying it, so the new one must live as long as the document.
  // Only for elements: in a text node the count shares its storage with the text capacity.
  element.extra_ = attributes;
  element.attributeCount_ = count;
}

}  // namespace reporow::html
