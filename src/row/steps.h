// The row's steps, shared by both commands: the address, the fetch, the title,
// the description and the Markdown lines. A step that fails hands back a
// Failure; each command decides what a failure does to its run.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "reporow/html/parser.h"
#include "reporow/http.h"
#include "row/escaping.h"
#include "row/trace.h"

namespace reporow {

// Why a step failed: the text that reporow prints after "panic: ", and the
// calls that were active where it arose (for reporow's trace).
struct Failure {
  std::string text;
  std::vector<TraceEntry> trace;
};

// A failure with `text`, arising in the calls active now.
inline Failure failWith(std::string text) { return {std::move(text), TraceFrame::active()}; }

// A step's result: its value, or why it failed.
template <typename T>
class Outcome {
 public:
  Outcome(T value) : state_(std::move(value)) {}          // NOLINT: a value is an outcome
  Outcome(Failure failed) : state_(std::move(failed)) {}  // NOLINT: so is a failure
  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const Failure& failure() const { return std::get<1>(state_); }
  Failure& failure() { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

// Address step: the repository path (decoded, no query or fragment) and name.
struct RepositoryAddress {
  std::string path;
  std::string name;
};
Outcome<RepositoryAddress> addressStep(std::string_view repourl);

// The page stream: the body of the fetched response.
using PageStream = http::ResponseBody;

// Fetch step: one GET of the address, following redirects; the open page stream.
Outcome<std::unique_ptr<PageStream>> fetchStep(std::string_view repourl);

// The failure text of a page that cannot be read to its end.
inline constexpr std::string_view kUnreadablePage = "Fail to parse html";

// The title search's result: the data of the first title element's first
// child, a view into the document that was searched.
struct Title {
  std::string_view text;
  bool found = false;
};

// The search run on the document node: depth-first, in document order, to the
// first element named "title" (any namespace); the data of its first child,
// found, or the empty text, found, when it has no child.
Title traverse(const html::Node& node);

// The parser's options for the title step: scripting on, only what the search
// reads kept (the text inside title elements; no attributes but formatting
// elements'; no more of any token than that), and no tree built past a
// settled head title.
html::ParserOptions titleParserOptions();

// A parsed page and the title found in it; the title views into the document.
struct PageTitle {
  html::Document document;
  Title title;
};

// Title step, fed the page's decoded bytes as they arrive: a streaming parse
// that keeps only what the search reads, then the search. Once the title is
// settled the rest of the page is ignored (its reader still reads it to its
// end).
class TitleSink {
 public:
  TitleSink();
  void feed(std::string_view chunk) { parser_.feed(chunk); }
  // What the parse holds so far (the document's nodes and the title's text).
  std::size_t bytesHeld() const { return parser_.bytesHeld(); }
  // Ends the input, builds the tree and searches it.
  PageTitle finish();

 private:
  html::Parser parser_;
};

// The title step on a whole page stream: fails with kUnreadablePage when the
// stream cannot be read to its end (no tree is used then).
Outcome<PageTitle> GetHtmlTitle(PageStream& page);

// Description step: all of the title's text after its first ": " (a view into
// the title), once the code host's name that GitHub's titles end with (a
// blank, U+00B7, a blank and "GitHub") is dropped; the empty text for a title
// without ": "; or the fallback "asdf" when there is no title, and the caller
// then writes the no-title notice.
struct Description {
  std::string_view text;
  bool fallback = false;
};
Description descriptionStep(const Title& title);

// The notice for a page without a title, without its line end.
inline constexpr std::string_view kNoTitleNotice = "Fail to get HTML title";

// Markdown output: the two header lines, without their line ends.
std::string_view headerLine1();
std::string_view headerLine2();

// One of the row's pieces and how it is escaped in the row.
struct RowPiece {
  std::string_view text;
  Escaping escaping = Escaping::None;
};

// The row's pieces in order; each escaped and all joined, they are the row
// without its line end. They view into the arguments: the name and the
// description are cell texts, the address and the repository path link
// destinations.
using RowPieces = std::array<RowPiece, 19>;
RowPieces rowPieces(std::string_view name, std::string_view repourl, std::string_view desc,
                    std::string_view repositoryPath);

// Hands the row, followed by `lineEnd`, to `take` in order, as batches of
// texts: a piece written as it is goes as a view into where it lies, an
// escaped one through a buffer of at most 64 KiB that the next batch reuses.
// So the row is never held whole, however long a piece is, and a row that
// needs no escaping goes in one batch.
using RowBatch = std::span<const std::string_view>;
void forEachRowBatch(const RowPieces& pieces, std::string_view lineEnd,
                     const std::function<void(RowBatch)>& take);

// The row as one text, without its line end.
std::string composeRow(std::string_view name, std::string_view repourl, std::string_view desc,
                       std::string_view repositoryPath);

}  // namespace reporow
