// Repository page: the address, the fetch, the title search and the description.
#include <string>
#include <string_view>

#include "reporow/html/parser.h"
#include "reporow/http.h"
#include "reporow/text.h"
#include "reporow/url.h"
#include "row/steps.h"

namespace reporow {

namespace {

// The piece at `index` of `text` split at every occurrence of `separator`,
// empty pieces included; false when the split yields fewer pieces.
bool splitPiece(std::string_view text, std::string_view separator, std::size_t index,
                std::string_view& piece) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) return false;
    start = at + separator.size();
  }
  std::size_t end = text.find(separator, start);
  piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  return true;
}

bool isTitleElement(const html::Node& node) {
  return node.kind() == html::NodeKind::Element && node.name() == "title";
}

}  // namespace

html::ParserOptions titleParserOptions() {
  html::ParserOptions options;
  options.scripting = true;
  options.keepTextOnlyIn = {"title"};  // the search reads nothing else
  options.keepAttributes = false;
  options.leanTokens = true;
  options.stopAtSettledTitle = true;  // the search finds the head's first title
  return options;
}

// Depth-first search in document order for the first title element, walked
// along the parent links so that nesting depth costs no stack.
Title traverse(const html::Node& root) {
  const html::Node* node = &root;
  while (node != nullptr) {
    if (isTitleElement(*node)) {
      const html::Node* child = node->firstChild();
      if (child == nullptr) return {"", true};
      return {child->kind() == html::NodeKind::Element ? child->name() : child->data(), true};
    }
    if (node->firstChild() != nullptr) {
      node = node->firstChild();
      continue;
    }
    while (node != nullptr && node != &root && node->nextSibling() == nullptr)
      node = node->parent();
    if (node == nullptr || node == &root) break;
    node = node->nextSibling();
  }
  return {"", false};
}

Outcome<RepositoryAddress> addressStep(std::string_view repourl) {
  REPOROW_TRACE("addressStep");
  url::ParseResult parsed = url::parse(repourl);
  if (!parsed.ok) return failWith(std::move(parsed.error));
  RepositoryAddress address;
  address.path = std::move(parsed.url.path);
  // The name is the third piece of the path split at every "/": repo in
  // /owner/repo. An empty path, /owner or host/owner has none.
  std::string_view name;
  if (!splitPiece(address.path, "/", 2, name)) {
    return failWith("address " + text::quoteForMessage(repourl) +
                    " holds no repository name: its path has no segment after the owner");
  }
  address.name = std::string(name);
  return address;
}

Outcome<std::unique_ptr<PageStream>> fetchStep(std::string_view repourl) {
  REPOROW_TRACE("fetchStep");
  http::FetchResult result = http::get(repourl);
  if (!result.body) return failWith(std::move(result.error));
  return std::move(result.body);
}

TitleSink::TitleSink() : parser_(titleParserOptions()) {}

PageTitle TitleSink::finish() {
  PageTitle page{parser_.finish(), {}};
  page.title = traverse(*page.document.root());
  return page;
}

Outcome<PageTitle> GetHtmlTitle(PageStream& page) {
  REPOROW_TRACE("GetHtmlTitle");
  TitleSink sink;
  if (!page.readAll([&sink](std::string_view chunk) { sink.feed(chunk); })) {
    return failWith(std::string(kUnreadablePage));
  }
  return sink.finish();
}

Description descriptionStep(const Title& title) {
  if (!title.found) return {"asdf", true};
  // GitHub's pages end their title with the site's name, no part of the text.
  constexpr std::string_view kSiteName = " \xC2\xB7 GitHub";  // U+00B7 in UTF-8
  std::string_view text = title.text;
  if (text.ends_with(kSiteName)) text.remove_suffix(kSiteName.size());
  std::size_t separator = text.find(": ");
  if (separator == std::string_view::npos) return {"", false};
  return {text.substr(separator + 2), false};
}

}  // namespace reporow
