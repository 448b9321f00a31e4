// 13.2.6.1 Creating and inserting nodes: the appropriate place for inserting
// a node (foster parenting included), elements for tokens, characters and
// comments.
#include <cstring>

#include "foreign_names.h"
#include "tree_builder.h"

namespace reporow::html {

namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::uint32_t TreeBuilder::findName(std::string_view name) const {
  Tag tag = lookupTag(name);
  if (tag != Tag::Unknown) return id(tag);
  auto found = names_.find(name);
  return found == names_.end() ? kNoName : found->second;
}

std::uint32_t TreeBuilder::internName(std::string_view name) {
  std::uint32_t known = findName(name);
  if (known != kNoName) return known;
  std::string_view stored = arena_.copy(name);
  auto nameId = static_cast<std::uint32_t>(kTagCount + nameTexts_.size());
  names_.emplace(stored, nameId);
  nameTexts_.push_back(stored);
  return nameId;
}

bool TreeBuilder::keepTextIn(const Node* parent) const {
  return options_.keepTextOutsideTitle ||
         (parent->kind_ == NodeKind::Element && parent->name() == "title");
}

TreeBuilder::Location TreeBuilder::appropriatePlace(Node* overrideTarget) {
  Node* target = overrideTarget != nullptr ? overrideTarget : open_.current();
  if (fosterParenting_ && target->ns_ == Namespace::HTML) {
    auto tag = static_cast<Tag>(target->tag_);
    if (tag == Tag::Table || tag == Tag::Tbody || tag == Tag::Tfoot || tag == Tag::Thead ||
        tag == Tag::Tr) {
      OpenElements::Entry* lastTemplate = open_.nearestHtml(id(Tag::Template));
      OpenElements::Entry* lastTable = open_.nearestHtml(id(Tag::Table));
      if (lastTemplate != nullptr && (lastTable == nullptr || lastTemplate->key > lastTable->key)) {
        return {lastTemplate->node, nullptr};
      }
      if (lastTable == nullptr) return {open_.first(), nullptr};
      if (lastTable->node->parent_ != nullptr) return {lastTable->node->parent_, lastTable->node};
      return {lastTable->below->node, nullptr};
    }
  }
  // Template contents are the template's own children in this tree.
  return {target, nullptr};
}

void TreeBuilder::insertCharacters(std::string_view data) {
  if (data.empty()) return;
  Location location = appropriatePlace();
  if (location.parent->kind_ == NodeKind::Document) return;
  Node* previous =
      location.before != nullptr ? location.before->previousSibling_ : location.parent->lastChild_;
  bool keep = keepTextIn(location.parent);
  if (previous != nullptr && previous->kind_ == NodeKind::Text) {
    if (keep) DomBuilder::appendData(arena_, *previous, data);
    return;
  }
  Node* text = DomBuilder::newCharacterData(arena_, NodeKind::Text, data, keep);
  DomBuilder::insert(*location.parent, *text, location.before);
}

void TreeBuilder::insertComment(std::string_view data) {
  Location location = appropriatePlace();
  Node* comment =
      DomBuilder::newCharacterData(arena_, NodeKind::Comment, data, keepTextIn(location.parent));
  DomBuilder::insert(*location.parent, *comment, location.before);
}

void TreeBuilder::insertCommentAt(std::string_view data, Node* parent) {
  Node* comment = DomBuilder::newCharacterData(arena_, NodeKind::Comment, data, keepTextIn(parent));
  DomBuilder::insert(*parent, *comment, nullptr);
}

// Create an element for a token: the name and attributes, adjusted for
// foreign elements, copied into the document's arena (without keepAttributes,
// only a formatting element's attributes).
Node* TreeBuilder::createElementForToken(const Token& token, Namespace ns) {
  attributeScratch_.clear();
  bool integrationPoint = false;
  bool keep = options_.keepAttributes ||
              (ns == Namespace::HTML && (categoriesOf(ns, token.tag) & category::kFormatting) != 0);
  if (const auto* list = token.attributes()) {
    for (const auto& a : *list) {
      if (ns == Namespace::MathML && token.tag == Tag::AnnotationXml && a.name == "encoding" &&
          (equalsIgnoringAsciiCase(a.value, "text/html") ||
           equalsIgnoringAsciiCase(a.value, "application/xhtml+xml"))) {
        integrationPoint = true;
      }
      if (!keep) continue;
      std::string_view name = a.name;
      Namespace attributeNs = Namespace::None;
      bool stored = false;
      if (ns == Namespace::MathML && name == "definitionurl") {
        name = "definitionURL";
        stored = true;
      } else if (ns == Namespace::SVG) {
        std::string_view adjusted = adjustSvgAttributeName(name);
        stored = adjusted.data() != name.data();
        name = adjusted;
      }
      if (ns != Namespace::HTML && !stored) {
        std::string_view local;
        if (adjustForeignAttribute(name, attributeNs, local)) {
          name = local;
          stored = true;
        }
      }
      if (!stored) name = arena_.copy(name);
      std::string_view value = arena_.copy(a.value);
      attributeScratch_.push_back(
          {name.data(), value.data(), name.size(), value.size(), attributeNs});
    }
  }
  detail::StoredAttribute* attributes = nullptr;
  if (!attributeScratch_.empty()) {
    attributes = static_cast<detail::StoredAttribute*>(
        arena_.allocate(sizeof(detail::StoredAttribute) * attributeScratch_.size(),
                        alignof(detail::StoredAttribute)));
    std::memcpy(attributes, attributeScratch_.data(),
                sizeof(detail::StoredAttribute) * attributeScratch_.size());
  }
  std::string_view name;
  if (token.tag != Tag::Unknown) {
    name = tagName(token.tag);
  } else {
    name = nameTexts_[token.nameId - kTagCount];
  }
  if (ns == Namespace::SVG) name = adjustSvgTagName(name);
  Node* element =
      DomBuilder::newElement(arena_, ns, static_cast<std::uint16_t>(token.tag), name, attributes,
                             static_cast<std::uint32_t>(attributeScratch_.size()));
  if (integrationPoint) element->flags_ |= 1u;
  return element;
}

Node* TreeBuilder::recreateElement(const Node* original) {
  return DomBuilder::newElement(arena_, Namespace::HTML, original->tag_, original->name(),
                                DomBuilder::attributes(*original), original->attributeCount_);
}

void TreeBuilder::insertAt(Location location, Node* element) {
  // A document takes no second element child; such an element is dropped.
  if (location.parent->kind_ == NodeKind::Document) {
    for (Node* child = location.parent->firstChild_; child != nullptr;
         child = child->nextSibling_) {
      if (child->kind_ == NodeKind::Element) return;
    }
  }
  DomBuilder::insert(*location.parent, *element, location.before);
}

void TreeBuilder::pushOpen(Node* element, std::uint32_t nameId) {
  open_.push(element, nameId, categoriesOf(element->ns_, static_cast<Tag>(element->tag_)));
}

Node* TreeBuilder::insertHtmlElement(const Token& token) {
  return insertForeignElement(token, Namespace::HTML);
}

Node* TreeBuilder::insertForeignElement(const Token& token, Namespace ns) {
  Location location = appropriatePlace();
  Node* element = createElementForToken(token, ns);
  insertAt(location, element);
  pushOpen(element, token.nameId);
  return element;
}

Node* TreeBuilder::insertHtmlElementNamed(Tag tag) {
  Location location = appropriatePlace();
  Node* element = DomBuilder::newElement(arena_, Namespace::HTML, static_cast<std::uint16_t>(tag),
                                         tagName(tag), nullptr, 0);
  insertAt(location, element);
  pushOpen(element, id(tag));
  return element;
}

}  // namespace reporow::html
