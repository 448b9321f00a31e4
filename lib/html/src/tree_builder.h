// Tree construction (13.2.6): consumes the tokenizer's tokens and builds the
// Document. Each insertion mode is one member function; a mode returns a Step
// that says whether the token is done, must be reprocessed (the mode having
// changed), or must be handled "using the rules for" another mode. The
// dispatcher applies steps in a loop, so a mode hands a token on by returning
// a step rather than by calling the other mode. One call is direct, one frame
// deep whatever the input: "after head" runs the "in head" rules itself for
// the head-element start tags, between pushing the head element back onto the
// stack and removing it again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dom.h"
#include "formatting_list.h"
#include "open_elements.h"
#include "reporow/html/parser.h"
#include "reporow/html/token_sink.h"
#include "tags.h"

namespace reporow::html {

enum class InsertionMode : std::uint8_t {
  Initial,
  BeforeHtml,
  BeforeHead,
  InHead,
  InHeadNoscript,
  AfterHead,
  InBody,
  Text,
  InTable,
  InTableText,
  InCaption,
  InColumnGroup,
  InTableBody,
  InRow,
  InCell,
  InSelect,
  InSelectInTable,
  InTemplate,
  AfterBody,
  InFrameset,
  AfterFrameset,
  AfterAfterBody,
  AfterAfterFrameset,
};

// What the tree builder asks of the tokenizer.
class TokenizerControl {
 public:
  virtual ~TokenizerControl() = default;
  virtual void switchTo(TokenizerState state) = 0;
  // Takes no more input (a settled title); a tokenizer that goes on is only
  // ignored.
  virtual void stop() {}
};

enum class TokenType : std::uint8_t { Characters, StartTag, EndTag, Comment, Doctype, EndOfFile };

struct Token {
  TokenType type = TokenType::EndOfFile;
  Tag tag = Tag::Unknown;
  std::uint32_t nameId = 0;  // the interned tag name (kNoName when never interned)
  std::string_view name;     // the tag name
  TagToken* tagToken = nullptr;
  bool withoutAttributes = false;  // </br> acting as <br>, <image> as <img>
  std::string_view text;           // character run (may be narrowed by a mode) or comment data
  DoctypeToken* doctype = nullptr;

  bool isStart(Tag t) const { return type == TokenType::StartTag && tag == t; }
  bool isEnd(Tag t) const { return type == TokenType::EndTag && tag == t; }
  bool selfClosing() const { return tagToken != nullptr && tagToken->selfClosing; }
  const std::vector<TokenAttribute>* attributes() const {
    return tagToken != nullptr && !withoutAttributes ? &tagToken->attributes : nullptr;
  }
  std::string_view attribute(std::string_view attributeName, bool& found) const;
};

struct Step {
  enum Kind : std::uint8_t { Done, Reprocess, UseRules } kind = Done;
  InsertionMode rules = InsertionMode::Initial;
};

class TreeBuilder final : public TokenSink {
 public:
  static constexpr std::uint32_t kNoName = 0xFFFFFFFFu;

  explicit TreeBuilder(ParserOptions options);
  void setTokenizer(TokenizerControl* tokenizer) { tokenizer_ = tokenizer; }
  // Sets up the fragment case (13.4 steps 5-12) and returns the tokenizer
  // state the context element asks for.
  TokenizerState startFragment(Namespace contextNs, std::string_view contextName);
  // The finished document; for a fragment, the html element's children are
  // moved up to the document node. Asked again, an empty document.
  Document takeDocument();

  // TokenSink
  void characters(std::string_view text) override;
  void tag(TagToken& tag) override;
  void comment(std::string_view data) override;
  void doctype(DoctypeToken& doctype) override;
  void endOfFile() override;
  bool cdataAllowed() override;
  // Tree construction ignores parse errors, so a run of them costs nothing.
  void parseErrors(std::string_view, std::size_t) override {}
  LongPart longPart(TokenPart part, std::string_view tagName) override;

  bool stoppedAtTitle() const { return stoppedAtTitle_; }
  // What the document being built takes (its arena); none once taken.
  std::size_t documentBytes() const { return taken_ ? 0 : arena_.bytes(); }

  // Recomputes what the stack and the list keep incrementally (nearest
  // boundaries, per-name and per-tag lists, keys, epochs) by brute force;
  // the first mismatch, or "" (tests; quadratic).
  std::string checkInvariants() const;

 private:
  using Mode = InsertionMode;

  // ---- dispatch (tree_builder.cpp) ----
  void dispatch(Token& token);
  bool useForeignRules(const Token& token) const;
  Step runMode(Mode mode, Token& token);
  static Step done() { return {Step::Done, Mode::Initial}; }
  static Step reprocess() { return {Step::Reprocess, Mode::Initial}; }
  static Step useRules(Mode mode) { return {Step::UseRules, mode}; }
  Step reprocessIn(Mode mode) {
    mode_ = mode;
    return reprocess();
  }

  // ---- the insertion modes (insertion_modes/*.cpp) ----
  Step initial(Token& token);
  Step beforeHtml(Token& token);
  Step beforeHead(Token& token);
  Step inHead(Token& token);
  Step inHeadNoscript(Token& token);
  Step afterHead(Token& token);
  Step inBody(Token& token);
  Step inBodyStartTag(Token& token);
  Step inBodyEndTag(Token& token);
  Step text(Token& token);
  Step inTable(Token& token);
  Step inTableText(Token& token);
  Step inCaption(Token& token);
  Step inColumnGroup(Token& token);
  Step inTableBody(Token& token);
  Step inRow(Token& token);
  Step inCell(Token& token);
  Step inSelect(Token& token);
  Step inSelectInTable(Token& token);
  Step inTemplate(Token& token);
  Step afterBody(Token& token);
  Step inFrameset(Token& token);
  Step afterFrameset(Token& token);
  Step afterAfterBody(Token& token);
  Step afterAfterFrameset(Token& token);
  Step foreignContent(Token& token);
  Step foreignStartTag(Token& token);
  Step foreignEndTag(Token& token);

  // ---- shared steps of the modes ----
  // Character runs are handled a piece at a time: a mode narrows token.text to
  // the piece it consumed and the dispatcher hands it the rest.
  // Narrows the run to its leading white space; false when it starts otherwise.
  static bool takeLeadingWhitespace(Token& token);
  // The same, inserting that white space.
  bool insertLeadingWhitespace(Token& token);
  // Characters ignored one at a time: drops the run up to its next white space.
  static void ignoreUpToWhitespace(Token& token);
  // U+0000 NULL: narrows the run to its leading NULs (true) or, when it starts
  // otherwise, to the part before its first NUL (false).
  static bool takeLeadingNulls(Token& token);
  void insertBodyCharacters(std::string_view text);  // in body's character rules
  void anyOtherEndTagInBody(const Token& token);
  void mergeAttributes(MutableNode& element, const Token& token);  // html and body start tags
  bool adoptionAgency(const Token& token);  // false: act as "any other end tag"
  void closePElement();
  // Pops until an HTML `tag` element has been popped, then resets the mode.
  void popUntilAndResetMode(Tag tag);
  // Closes the caption (false, doing nothing, when none is in table scope).
  bool closeCaption();
  // Pops the table, resetting the mode (false when none is in table scope).
  bool closeTable();
  // Pops the select, resetting the mode (false when none is in select scope).
  bool closeSelect();
  // Close the tbody, thead or tfoot, back to "in table" (false, doing
  // nothing, when none is in table scope).
  bool closeTableSection();
  // Close the tr, back to "in table body" (false when none is in table scope).
  bool closeRow();
  // Pops until the current node is an HTML element or an integration point.
  void popUntilHtmlOrIntegrationPoint();
  // Pops the template element and its template mode (13.2.6.4.4 "template"
  // end tag and "in template" end of file).
  void popTemplate();
  void closeCell();
  void clearStackBackTo(std::initializer_list<Tag> tags);  // pops until one of `tags`
  void clearToTableContext() { clearStackBackTo({Tag::Table, Tag::Template, Tag::Html}); }
  void clearToTableBodyContext() {
    clearStackBackTo({Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template, Tag::Html});
  }
  void clearToTableRowContext() { clearStackBackTo({Tag::Tr, Tag::Template, Tag::Html}); }
  void flushPendingTableText();
  void startTemplate(Token& token);
  Step endTemplate(Token& token);
  void genericRawText(Token& token, TokenizerState state);
  void stopParsing();
  // The first title element has just been closed: stops when it is settled.
  void stopIfTitleSettled();

  // ---- creating and inserting nodes (insertion.cpp) ----
  struct Location {
    MutableNode* parent;
    MutableNode* before;  // null: after the last child
  };
  Location appropriatePlace(MutableNode* overrideTarget = nullptr);
  void insertCharacters(std::string_view data);
  void insertComment(std::string_view data);
  void insertCommentAt(std::string_view data, MutableNode* parent);
  MutableNode* createElementForToken(const Token& token, Namespace ns);
  static bool opensHtmlIntegrationPoint(const Token& token, Namespace ns);
  MutableNode* recreateElement(const MutableNode* original);
  void insertAt(Location location, MutableNode* element);
  MutableNode* insertHtmlElement(const Token& token);
  MutableNode* insertForeignElement(const Token& token, Namespace ns);
  MutableNode* insertHtmlElementNamed(Tag tag);  // a start tag token with no attributes
  void pushOpen(MutableNode* element, std::uint32_t nameId, std::uint16_t flags = 0);
  std::uint32_t internName(std::string_view name);
  std::uint32_t findName(std::string_view name) const;
  // The text a name is interned by: under leanTokens a name past kLongPart
  // bytes by its digest form (written to `storage`), however the tokenizer
  // held it.
  std::string_view nameKey(std::string_view name, std::string& storage) const;
  bool keepTextIn(const MutableNode* parent) const;
  // What a comment token could keep now, and whether an element for a start
  // tag could now become a child of an element whose text is kept.
  bool keepsCommentData() const;
  bool mayLandInKeptElement() const;

  // ---- parse state helpers ----
  void resetInsertionMode();
  void reconstructFormatting();
  void generateImpliedEndTags(std::uint32_t exceptNameId = kNoName);
  void generateImpliedEndTagsThoroughly();
  void popUntilHtml(std::uint32_t nameId);  // pops until an HTML element so named is popped
  void popUntilEntry(OpenElements::Entry* entry);
  bool currentIs(Tag tag) const;
  bool currentIsHtmlNamed(std::uint32_t nameId) const;
  bool hasInScope(Tag tag, BoundaryKind kind) const;
  bool templateOnStack() const {
    return open_.nearestHtml(static_cast<std::uint32_t>(Tag::Template)) != nullptr;
  }
  MutableNode* adjustedCurrentNode() const;
  // The adjusted current node's stack entry; null for the context element.
  const OpenElements::Entry* adjustedCurrentEntry() const;
  static bool isHtml(const MutableNode* node, Tag tag) {
    return node != nullptr && node->ns_ == Namespace::HTML &&
           node->tag_ == static_cast<std::uint16_t>(tag);
  }
  static bool isHtmlIntegrationPoint(const MutableNode* node, const OpenElements::Entry* entry);
  static bool isMathmlTextIntegrationPoint(const MutableNode* node);
  static std::uint32_t id(Tag tag) { return static_cast<std::uint32_t>(tag); }

  ParserOptions options_;
  Document document_;
  detail::Arena& arena_;
  TokenizerControl* tokenizer_ = nullptr;
  FormattingList formatting_;
  OpenElements open_{formatting_};
  Mode mode_ = Mode::Initial;
  Mode originalMode_ = Mode::Initial;
  std::vector<Mode> templateModes_;
  MutableNode* head_ = nullptr;
  MutableNode* form_ = nullptr;
  bool framesetOk_ = true;
  bool fosterParenting_ = false;
  bool skipNextNewline_ = false;
  bool stopped_ = false;
  bool stoppedAtTitle_ = false;
  bool taken_ = false;
  const MutableNode* firstTitle_ = nullptr;  // the first title element created
  // The interned names of keepTextOnlyIn, lower-cased; and whether an element
  // the rules create without a start tag of its own (html, head, body, tbody,
  // colgroup, tr, the formatting elements) can keep text, so that any element
  // might land in one.
  std::vector<std::uint32_t> keptNameIds_;
  bool keepsTextInMadeElements_ = true;
  QuirksMode quirks_ = QuirksMode::NoQuirks;
  MutableNode* context_ = nullptr;  // the fragment case's context element
  // "in table text": the pending character tokens.
  std::string pendingTableText_;
  bool pendingTableAny_ = false;
  bool pendingTableNonSpace_ = false;
  bool pendingTableKeep_ = true;
  // Names beyond the known tags, interned per document.
  std::unordered_map<std::string_view, std::uint32_t> names_;
  std::vector<std::string_view> nameTexts_;
  std::vector<detail::StoredAttribute> attributeScratch_;
  // The html and body elements once a start tag has added attributes to them.
  struct AttributeMerge {
    MutableNode* element;
    std::unordered_set<std::string_view> names;
    std::size_t capacity;  // room in the element's attribute array
  };
  std::vector<AttributeMerge> merges_;
};

bool isAsciiWhitespace(char c);
// The length of the leading run of ASCII whitespace (or of non-whitespace).
std::size_t whitespacePrefix(std::string_view text);
std::size_t nonWhitespacePrefix(std::string_view text);

}  // namespace reporow::html
