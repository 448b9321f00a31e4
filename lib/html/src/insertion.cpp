// 13.2.6.1 Creating and inserting nodes: the appropriate place for inserting
// a node (foster parenting included), elements for tokens, characters and
// comments.
#include <cstring>

#include "foreign_names.h"
#include "part_digest.h"
#include "reporow/text.h"
#include "tree_builder.h"

namespace reporow::html {

using text::ascii::equalsIgnoringCase;

// The result views either `name` or `storage`, so both must outlive its use.
std::string_view TreeBuilder::nameKey(std::string_view name, std::string& storage) const {
  if (!options_.leanTokens || name.size() <= kLongPart) return name;
  storage = digestFormOf(name);
  return storage;
}

// A pure lookup: a name that is neither a known tag nor interned gives kNoName and is not added.
std::uint32_t TreeBuilder::findName(std::string_view name) const {
  Tag tag = lookupTag(name);
  if (tag != Tag::Unknown) return id(tag);
  std::string storage;
  auto found = names_.find(nameKey(name, storage));
  return found == names_.end() ? kNoName : found->second;
}

// Known tags use their tag's id. Other names get kTagCount plus their index in nameTexts_, so the
// first unknown name gets kTagCount + 0 and the second kTagCount + 1.
std::uint32_t TreeBuilder::internName(std::string_view name) {
  Tag tag = lookupTag(name);
  if (tag != Tag::Unknown) return id(tag);
  std::string storage;
  const std::string_view key = nameKey(name, storage);
  if (auto found = names_.find(key); found != names_.end()) {
    // A name first held as a digest form is kept whole once a start tag
    // brings it whole: the element it makes may be read.
    std::string_view& text = nameTexts_[found->second - kTagCount];
    if (isHeldForm(text) && !isHeldForm(name)) text = arena_.copy(name);
    return found->second;
  }
  // The map's key must be an arena copy, because `key` may point into the local `storage`.
  std::string_view storedKey = arena_.copy(key);
  auto nameId = static_cast<std::uint32_t>(kTagCount + nameTexts_.size());
  names_.emplace(storedKey, nameId);
  // Equal pointers mean the name was its own key, so one copy serves as both key and text.
  // Otherwise the key is a digest form and the name needs its own copy.
  nameTexts_.push_back(key.data() == name.data() ? storedKey : arena_.copy(name));
  return nameId;
}

// Only the direct parent counts, not its ancestors. An empty option list keeps text everywhere;
// with a list given, nothing directly under the document is kept.
bool TreeBuilder::keepTextIn(const MutableNode* parent) const {
  if (options_.keepTextOnlyIn.empty()) return true;
  if (parent->kind_ != NodeKind::Element) return false;
  for (const std::string& name : options_.keepTextOnlyIn) {
    if (parent->name() == name) return true;
  }
  return false;
}

// Gives a parent and the child to insert before, null meaning at the end. Foster parenting applies
// only while its flag is on and the target is one of the five HTML table elements. With body >
// table open, text then goes into body, before the table.
TreeBuilder::Location TreeBuilder::appropriatePlace(MutableNode* overrideTarget) {
  MutableNode* target = overrideTarget != nullptr ? overrideTarget : open_.current();
  if (fosterParenting_ && target->ns_ == Namespace::HTML) {
    auto tag = static_cast<Tag>(target->tag_);
    if (tag == Tag::Table || tag == Tag::Tbody || tag == Tag::Tfoot || tag == Tag::Thead ||
        tag == Tag::Tr) {
      OpenElements::Entry* lastTemplate = open_.nearestHtml(id(Tag::Template));
      OpenElements::Entry* lastTable = open_.nearestHtml(id(Tag::Table));
      // A template opened inside the last table, shown by its larger key, takes the node itself,
      // so content does not escape from the template.
      if (lastTemplate != nullptr && (lastTable == nullptr || lastTemplate->key > lastTable->key)) {
        return {lastTemplate->node, nullptr};
      }
      if (lastTable == nullptr) return {open_.first(), nullptr};
      if (MutableNode* parent = lastTable->node->parentNode()) return {parent, lastTable->node};
      // The table has been detached, so there is no parent to insert into. The node goes at the
      // end of the neighbouring stack entry's element.
      return {open_.above(lastTable)->node, nullptr};
    }
  }
  // Template contents are the template's own children in this tree.
  return {target, nullptr};
}

// Adjacent text is merged into one node. If "a" and then "b" are both foster-parented before the
// same table, the second call finds the text node holding "a" just before the table and extends it
// to "ab".
void TreeBuilder::insertCharacters(std::string_view data) {
  if (data.empty()) return;
  Location location = appropriatePlace();
  if (location.parent->kind_ == NodeKind::Document) return;
  MutableNode* previous = location.before != nullptr ? location.before->previousSiblingNode()
                                                     : location.parent->lastChildNode();
  bool keep = keepTextIn(location.parent);
  if (previous != nullptr && previous->kind_ == NodeKind::Text) {
    if (keep) DomBuilder::appendData(arena_, *previous, data);
    // Returns even when the data is not kept: the existing text node already stands for this run,
    // so the tree's shape does not depend on the keep options.
    return;
  }
  MutableNode* text = DomBuilder::newCharacterData(arena_, NodeKind::Text, data, keep);
  DomBuilder::insert(*location.parent, *text, location.before);
}

void TreeBuilder::insertComment(std::string_view data) {
  Location location = appropriatePlace();
  MutableNode* comment =
      DomBuilder::newCharacterData(arena_, NodeKind::Comment, data, keepTextIn(location.parent));
  DomBuilder::insert(*location.parent, *comment, location.before);
}

// Takes the parent as given, bypassing appropriatePlace and therefore foster parenting.
void TreeBuilder::insertCommentAt(std::string_view data, MutableNode* parent) {
  MutableNode* comment =
      DomBuilder::newCharacterData(arena_, NodeKind::Comment, data, keepTextIn(parent));
  DomBuilder::insert(*parent, *comment, nullptr);
}

// Create an element for a token: the name and attributes, adjusted for
// foreign elements, copied into the document's arena (without keepAttributes,
// only a formatting element's attributes).
MutableNode* TreeBuilder::createElementForToken(const Token& token, Namespace ns) {
  attributeScratch_.clear();
  // Formatting elements need their attributes even when none are to be kept, because the
  // formatting list compares them to find families and recreateElement passes them on.
  bool keep = options_.keepAttributes ||
              (ns == Namespace::HTML && (categoriesOf(ns, token.tag) & category::kFormatting) != 0);
  if (const auto* list = token.attributes()) {
    for (const auto& a : *list) {
      if (!keep) continue;
      std::string_view name = a.name;
      Namespace attributeNs = Namespace::None;
      // True once `name` points at static text, which needs no arena copy.
      bool stored = false;
      if (ns == Namespace::MathML && name == "definitionurl") {
        name = "definitionURL";
        stored = true;
      } else if (ns == Namespace::SVG) {
        std::string_view adjusted = adjustSvgAttributeName(name);
        // A changed pointer is the sign of a table hit. In SVG, "viewbox" becomes static
        // "viewBox", "xlink:href" becomes static "href" in the XLink namespace below, and "class"
        // is copied.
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
  // Without attributes the pointer stays null and the count is 0. Otherwise the scratch array is
  // copied, as the next element reuses it; the texts it points at are in the arena or static.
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
    // The token's name id must already have come from internName; kNoName or a known tag's id
    // would not be a valid index here.
    name = nameTexts_[token.nameId - kTagCount];
  }
  if (ns == Namespace::SVG) name = adjustSvgTagName(name);
  MutableNode* element = DomBuilder::newElement(arena_, ns, static_cast<std::uint16_t>(token.tag),
                                                name, attributes, attributeScratch_.size());
  if (token.tag == Tag::Title && firstTitle_ == nullptr) firstTitle_ = element;
  return element;
}

// Only creates the node. Inserting it and putting it on the stack are left to the caller.
MutableNode* TreeBuilder::recreateElement(const MutableNode* original) {
  return DomBuilder::newElement(arena_, Namespace::HTML, original->tag_, original->name(),
                                DomBuilder::attributes(*original), original->attributeCount_);
}

// A dropped element is still pushed onto the stack by the callers here, so later content can go
// into it without showing up under the document.
void TreeBuilder::insertAt(Location location, MutableNode* element) {
  // A document takes no second element child; such an element is dropped.
  if (location.parent->kind_ == NodeKind::Document) {
    // The children are searched because comments or a doctype may come before the element.
    for (MutableNode* child = location.parent->firstChildNode(); child != nullptr;
         child = child->nextSiblingNode()) {
      if (child->kind_ == NodeKind::Element) return;
    }
  }
  DomBuilder::insert(*location.parent, *element, location.before);
}

void TreeBuilder::pushOpen(MutableNode* element, std::uint32_t nameId, std::uint16_t flags) {
  open_.push(element, nameId, categoriesOf(element->ns_, static_cast<Tag>(element->tag_)) | flags);
}

// A MathML annotation-xml start tag whose encoding is text/html or
// application/xhtml+xml makes an HTML integration point.
bool TreeBuilder::opensHtmlIntegrationPoint(const Token& token, Namespace ns) {
  // The encoding is read from the token, not the element, which may have been created without its
  // attributes. The whole value must match apart from case: "Text/HTML" does, "text/html;
  // charset=utf-8" does not.
  if (ns != Namespace::MathML || token.tag != Tag::AnnotationXml) return false;
  bool found = false;
  std::string_view encoding = token.attribute("encoding", found);
  return found && (equalsIgnoringCase(encoding, "text/html") ||
                   equalsIgnoringCase(encoding, "application/xhtml+xml"));
}

MutableNode* TreeBuilder::insertHtmlElement(const Token& token) {
  return insertForeignElement(token, Namespace::HTML);
}

MutableNode* TreeBuilder::insertForeignElement(const Token& token, Namespace ns) {
  // The place is found before the push, since afterwards the new element would itself be the
  // current node and thus its own target.
  Location location = appropriatePlace();
  MutableNode* element = createElementForToken(token, ns);
  insertAt(location, element);
  pushOpen(element, token.nameId,
           opensHtmlIntegrationPoint(token, ns) ? category::kHtmlIntegrationPoint : 0);
  return element;
}

// For an element with no token behind it: the name comes from the tag table and there are no
// attributes.
MutableNode* TreeBuilder::insertHtmlElementNamed(Tag tag) {
  Location location = appropriatePlace();
  MutableNode* element = DomBuilder::newElement(
      arena_, Namespace::HTML, static_cast<std::uint16_t>(tag), tagName(tag), nullptr, 0);
  insertAt(location, element);
  pushOpen(element, id(tag));
  return element;
}

}  // namespace reporow::html
