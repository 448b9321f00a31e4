// 13.2.6.4.9-15: the table modes: "in table", "in table text", "in caption",
// "in column group", "in table body", "in row" and "in cell".
#include "tree_builder.h"

namespace reporow::html {

namespace {

// Compares the type attribute with "hidden", ignoring ASCII case. A missing attribute or any
// length other than 6 is rejected first, so the loop can index both strings up to 5. "HIDDEN"
// matches; "hidden " has 7 characters and does not.
bool isHiddenType(const Token& token) {
  bool found = false;
  std::string_view type = token.attribute("type", found);
  if (!found || type.size() != 6) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    char c = type[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "hidden"[i]) return false;
  }
  return true;
}

}  // namespace

// "Clear the stack back to a table context" and its body and row variants:
// pop while the current node is none of `tags` (HTML elements).
void TreeBuilder::clearStackBackTo(std::initializer_list<Tag> tags) {
  // The matching element stays on the stack as the current node. An element of another namespace
  // is popped even if its tag number matches, and with no match at all the loop ends on an empty
  // stack.
  while (!open_.empty()) {
    const MutableNode* current = open_.current();
    if (current->ns_ == Namespace::HTML) {
      bool stop = false;
      for (Tag t : tags) stop = stop || current->tag_ == id(t);
      if (stop) return;
    }
    open_.pop();
  }
}

// Returns false and changes nothing when no table is in table scope. Callers rely on that:
// reprocessing a token after a failed close would bring it back to the same rule in the same mode.
bool TreeBuilder::closeTable() {
  if (!hasInScope(Tag::Table, BoundaryKind::Table)) return false;
  popUntilAndResetMode(Tag::Table);
  return true;
}

// 13.2.6.4.9 The "in table" insertion mode.
Step TreeBuilder::inTable(Token& token) {
  switch (token.type) {
    case TokenType::Characters: {
      const MutableNode* current = open_.current();
      if (current->ns_ == Namespace::HTML &&
          (current->tag_ == id(Tag::Table) || current->tag_ == id(Tag::Tbody) ||
           current->tag_ == id(Tag::Template) || current->tag_ == id(Tag::Tfoot) ||
           current->tag_ == id(Tag::Thead) || current->tag_ == id(Tag::Tr))) {
        // A new run starts here, so the buffer and both flags are reset before the switch to "in
        // table text".
        pendingTableText_.clear();
        pendingTableAny_ = false;
        pendingTableNonSpace_ = false;
        // The pending text lands in the current node when it is all white
        // space; otherwise where foster parenting puts it, in the foster parent
        // or in the last formatting element that reconstruction recreates
        // there. It is kept whole when any of them keeps text (the tokens
        // until the flush are characters, so none of this changes meanwhile).
        if (options_.keepTextOnlyIn.empty()) {
          pendingTableKeep_ = true;
        } else {
          // The flag is raised just for this query, so that appropriatePlace() answers as it will
          // for foster-parented text at the flush. It is lowered at once because the text may yet
          // prove to be white space.
          fosterParenting_ = true;
          Location place = appropriatePlace();
          fosterParenting_ = false;
          const FormattingList::Entry* last = formatting_.last();
          bool recreated = last != nullptr && last->node != nullptr && last->open == 0;
          pendingTableKeep_ = keepTextIn(current) || keepTextIn(place.parent) ||
                              (recreated && keepTextIn(last->node));
        }
        // Saves mode_ rather than Mode::InTable, because inTableBody and inRow also pass their
        // characters here and the token after the text must go back to their rules.
        originalMode_ = mode_;
        return reprocessIn(Mode::InTableText);
      }
      break;
    }
    case TokenType::Comment:
      insertComment(token.text);
      return done();
    case TokenType::Doctype:
      return done();
    case TokenType::StartTag:
      switch (token.tag) {
        case Tag::Caption:
          clearToTableContext();
          // The marker separates formatting elements opened inside the caption from those outside.
          // closeCaption() clears the list back to it, so the two must stay paired.
          formatting_.pushMarker();
          insertHtmlElement(token);
          mode_ = Mode::InCaption;
          return done();
        case Tag::Colgroup:
          clearToTableContext();
          insertHtmlElement(token);
          mode_ = Mode::InColumnGroup;
          return done();
        case Tag::Col:
          clearToTableContext();
          // A col needs a colgroup parent, so one is made without a token and the col is then
          // handled again by inColumnGroup, which inserts it.
          insertHtmlElementNamed(Tag::Colgroup);
          return reprocessIn(Mode::InColumnGroup);
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
          clearToTableContext();
          insertHtmlElement(token);
          mode_ = Mode::InTableBody;
          return done();
        case Tag::Td:
        case Tag::Th:
        case Tag::Tr:
          clearToTableContext();
          // Missing levels are added one mode at a time. For a td directly in a table, tbody is
          // inserted here, inTableBody inserts the tr, and inRow finally inserts the td.
          insertHtmlElementNamed(Tag::Tbody);
          return reprocessIn(Mode::InTableBody);
        case Tag::Table:
          // A table start tag directly inside a table closes the open one, and the same token then
          // runs under the reset mode. If nothing could be closed, the tag is dropped.
          return closeTable() ? reprocess() : done();
        case Tag::Style:
        case Tag::Script:
        case Tag::Template:
          return useRules(Mode::InHead);
        case Tag::Input:
          // Only a hidden input stays inside the table. Any other leaves both switches and is
          // handled as in body with foster parenting.
          if (!isHiddenType(token)) break;
          insertHtmlElement(token);
          open_.pop();
          return done();
        case Tag::Form:
          if (templateOnStack() || form_ != nullptr) return done();
          // form_ keeps pointing to the form after it is popped, so a second form start tag is
          // ignored while later content does not nest inside the first.
          form_ = insertHtmlElement(token);
          open_.pop();
          return done();
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      switch (token.tag) {
        case Tag::Table:
          closeTable();
          return done();
        case Tag::Body:
        case Tag::Html:
          return done();
        case Tag::Template:
          return useRules(Mode::InHead);
        default:
          if (isTablePartTag(token.tag)) return done();  // caption, col, ..., tr: ignored too
          break;
      }
      break;
    case TokenType::EndOfFile:
      return useRules(Mode::InBody);
  }
  // Anything else: in body, with foster parenting.
  fosterParenting_ = true;
  return useRules(Mode::InBody);
}

// "In table text", anything else: the pending characters go in.
void TreeBuilder::flushPendingTableText() {
  // The flag is tested and not the buffer, because the buffer stays empty when the text is not
  // being kept. A run of nothing but ignored NULLs also ends here.
  if (!pendingTableAny_) return;
  std::string_view pending = pendingTableText_;
  if (pendingTableNonSpace_) {
    // As "in table" anything else: in body with foster parenting.
    fosterParenting_ = true;
    if (pendingTableKeep_) {
      insertBodyCharacters(pending);
    } else {
      insertBodyCharacters("x");  // the data is not kept; shape and flags are what count
    }
    // insertBodyCharacters() was called directly, so the flag is lowered here, before the token
    // that ended the run is processed.
    fosterParenting_ = false;
  } else {
    // All white space goes into the current node without foster parenting, so the blanks between
    // table and tr tags stay in the table.
    insertCharacters(pendingTableKeep_ ? pending : std::string_view(" "));
  }
  // Cleared only after the insertion, since `pending` is a view into this string.
  pendingTableText_.clear();
  pendingTableAny_ = false;
  pendingTableNonSpace_ = false;
}

// 13.2.6.4.10 The "in table text" insertion mode.
Step TreeBuilder::inTableText(Token& token) {
  // Gathers consecutive character tokens and decides their place as one run. With " " followed by
  // "a", the second token sets the non-space flag and the whole " a" is foster-parented, including
  // the blank that came first.
  if (token.type == TokenType::Characters) {
    if (takeLeadingNulls(token)) return done();  // U+0000 NULL: ignored
    pendingTableAny_ = true;
    // The prefix length equals the size only for pure white space: "  a" gives 2 against 3 and
    // sets the flag. Once set it holds for the rest of the run, so later tokens skip the scan.
    if (!pendingTableNonSpace_ && whitespacePrefix(token.text) != token.text.size()) {
      pendingTableNonSpace_ = true;
    }
    if (pendingTableKeep_) pendingTableText_.append(token.text);
    return done();
  }
  // The text must enter the tree before the ending token is handled, as that token may change the
  // current node.
  flushPendingTableText();
  return reprocessIn(originalMode_);
}

// Returns false with no change when no caption is in table scope. Otherwise it pops through the
// caption, drops formatting entries back to the marker pushed by inTable, and returns to "in
// table".
bool TreeBuilder::closeCaption() {
  if (!hasInScope(Tag::Caption, BoundaryKind::Table)) return false;
  generateImpliedEndTags();
  popUntilHtml(id(Tag::Caption));
  formatting_.clearToLastMarker();
  mode_ = Mode::InTable;
  return true;
}

// 13.2.6.4.11 The "in caption" insertion mode.
Step TreeBuilder::inCaption(Token& token) {
  bool closesCaption = false;
  if (token.type == TokenType::EndTag) {
    switch (token.tag) {
      case Tag::Caption:
        closeCaption();
        return done();
      case Tag::Table:
        // The end tag closes the caption first; reprocessed under "in table", it then closes the
        // table itself.
        closesCaption = true;
        break;
      case Tag::Body:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Html:
      case Tag::Tbody:
      case Tag::Td:
      case Tag::Tfoot:
      case Tag::Th:
      case Tag::Thead:
      case Tag::Tr:
        return done();
      default:
        break;
    }
  } else if (token.type == TokenType::StartTag && isTablePartTag(token.tag)) {
    closesCaption = true;
  }
  if (closesCaption) return closeCaption() ? reprocess() : done();
  return useRules(Mode::InBody);
}

// 13.2.6.4.12 The "in column group" insertion mode.
Step TreeBuilder::inColumnGroup(Token& token) {
  switch (token.type) {
    case TokenType::Characters:
      if (insertLeadingWhitespace(token)) return done();
      break;
    case TokenType::Comment:
      insertComment(token.text);
      return done();
    case TokenType::Doctype:
      return done();
    case TokenType::StartTag:
      if (token.tag == Tag::Html) return useRules(Mode::InBody);
      if (token.tag == Tag::Col) {
        insertHtmlElement(token);
        open_.pop();
        return done();
      }
      if (token.tag == Tag::Template) return useRules(Mode::InHead);
      break;
    case TokenType::EndTag:
      if (token.tag == Tag::Colgroup) {
        // The current node need not be a colgroup: inTemplate enters this mode for a col without
        // inserting one. The end tag is then ignored.
        if (!currentIs(Tag::Colgroup)) return done();
        open_.pop();
        mode_ = Mode::InTable;
        return done();
      }
      if (token.tag == Tag::Col) return done();
      if (token.tag == Tag::Template) return useRules(Mode::InHead);
      break;
    case TokenType::EndOfFile:
      return useRules(Mode::InBody);
  }
  if (!currentIs(Tag::Colgroup)) {
    // Ignored one character at a time: a run drops only up to its next white
    // space, which this mode then inserts.
    if (token.type == TokenType::Characters) {
      // With "ab c", only "ab" is dropped here. Discarding the whole token would lose the space.
      ignoreUpToWhitespace(token);
    }
    return done();
  }
  open_.pop();
  return reprocessIn(Mode::InTable);
}

// Closes whichever of tbody, thead or tfoot is open. The stack is cleared first so that the pop
// removes the section and not something above it. On false nothing has changed and callers ignore
// the token.
bool TreeBuilder::closeTableSection() {
  if (!hasInScope(Tag::Tbody, BoundaryKind::Table) &&
      !hasInScope(Tag::Thead, BoundaryKind::Table) &&
      !hasInScope(Tag::Tfoot, BoundaryKind::Table)) {
    return false;
  }
  clearToTableBodyContext();
  open_.pop();
  mode_ = Mode::InTable;
  return true;
}

// 13.2.6.4.13 The "in table body" insertion mode.
Step TreeBuilder::inTableBody(Token& token) {
  if (token.type == TokenType::StartTag) {
    switch (token.tag) {
      case Tag::Tr:
        clearToTableBodyContext();
        insertHtmlElement(token);
        mode_ = Mode::InRow;
        return done();
      case Tag::Th:
      case Tag::Td:
        clearToTableBodyContext();
        // A cell without a row gets a tr made for it, and inRow then inserts the cell.
        insertHtmlElementNamed(Tag::Tr);
        return reprocessIn(Mode::InRow);
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
        // A tbody start tag inside a tbody, for example, closes the old section, and inTable then
        // inserts the new one.
        return closeTableSection() ? reprocess() : done();
      default:
        break;
    }
  } else if (token.type == TokenType::EndTag) {
    switch (token.tag) {
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
        // The named section itself must be open: a thead end tag inside a tbody is ignored and
        // does not close the tbody.
        if (!hasInScope(token.tag, BoundaryKind::Table)) return done();
        clearToTableBodyContext();
        open_.pop();
        mode_ = Mode::InTable;
        return done();
      case Tag::Table:
        return closeTableSection() ? reprocess() : done();
      case Tag::Body:
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Html:
      case Tag::Td:
      case Tag::Th:
      case Tag::Tr:
        return done();
      default:
        break;
    }
  }
  return useRules(Mode::InTable);
}

// Returns false with no change when no tr is in table scope, as in a template whose content starts
// with a cell.
bool TreeBuilder::closeRow() {
  if (!hasInScope(Tag::Tr, BoundaryKind::Table)) return false;
  clearToTableRowContext();
  open_.pop();
  mode_ = Mode::InTableBody;
  return true;
}

// 13.2.6.4.14 The "in row" insertion mode.
Step TreeBuilder::inRow(Token& token) {
  if (token.type == TokenType::StartTag) {
    switch (token.tag) {
      case Tag::Th:
      case Tag::Td:
        clearToTableRowContext();
        insertHtmlElement(token);
        mode_ = Mode::InCell;
        // Each cell gets its own marker, cleared when the cell closes, so formatting left open in
        // one cell is not reconstructed in the next.
        formatting_.pushMarker();
        return done();
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
      case Tag::Tr:
        return closeRow() ? reprocess() : done();
      default:
        break;
    }
  } else if (token.type == TokenType::EndTag) {
    switch (token.tag) {
      case Tag::Tr:
        closeRow();
        return done();
      case Tag::Table:
        // The table end tag unwinds level by level: the row here, the section in inTableBody, then
        // the table in inTable.
        return closeRow() ? reprocess() : done();
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
        // Checked before closing the row; otherwise an end tag for a section that is not open
        // would still end the row.
        if (!hasInScope(token.tag, BoundaryKind::Table)) return done();
        return closeRow() ? reprocess() : done();
      case Tag::Body:
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Html:
      case Tag::Td:
      case Tag::Th:
        return done();
      default:
        break;
    }
  }
  return useRules(Mode::InTable);
}

// "Close the cell".
void TreeBuilder::closeCell() {
  generateImpliedEndTags();
  while (!open_.empty()) {
    // Tested before the pop, which changes the current node. The loop accepts either cell type
    // because callers do not know which one is open.
    bool cell = currentIs(Tag::Td) || currentIs(Tag::Th);
    open_.pop();
    if (cell) break;
  }
  formatting_.clearToLastMarker();
  mode_ = Mode::InRow;
}

// 13.2.6.4.15 The "in cell" insertion mode.
Step TreeBuilder::inCell(Token& token) {
  if (token.type == TokenType::EndTag) {
    switch (token.tag) {
      case Tag::Td:
      case Tag::Th:
        // A td end tag is ignored when the open cell is a th, and a td outside a nested table does
        // not count, since the table bounds the scope.
        if (!hasInScope(token.tag, BoundaryKind::Table)) return done();
        generateImpliedEndTags();
        popUntilHtml(token.nameId);
        formatting_.clearToLastMarker();
        mode_ = Mode::InRow;
        return done();
      case Tag::Body:
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Html:
        return done();
      case Tag::Table:
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
      case Tag::Tr:
        if (!hasInScope(token.tag, BoundaryKind::Table)) return done();
        // Closing the cell moves to "in row", where the same token goes on to close the row or
        // more.
        closeCell();
        return reprocess();
      default:
        break;
    }
  } else if (token.type == TokenType::StartTag && isTablePartTag(token.tag)) {
    if (!hasInScope(Tag::Td, BoundaryKind::Table) && !hasInScope(Tag::Th, BoundaryKind::Table)) {
      return done();  // cannot happen outside the fragment case
    }
    closeCell();
    return reprocess();
  }
  return useRules(Mode::InBody);
}

}  // namespace reporow::html
