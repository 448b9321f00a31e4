// Repository page: the address, the fetch, the title search and the description.
#include <unistd.h>

#include <string>
#include <string_view>

#include "reporow.h"
#include "reporow/html/parser.h"
#include "reporow/http.h"
#include "reporow/text.h"
#include "reporow/url.h"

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

// Depth-first search in document order for the first title element, walked
// along the parent links so that nesting depth costs no stack.
Title traverse(const html::Node& root) {
  const html::Node* node = &root;
  while (node != nullptr) {
    if (isTitleElement(*node)) {
      const html::Node* child = node->firstChild();
      if (child == nullptr) return {"", true};
      return {std::string(child->kind() == html::NodeKind::Element ? child->name() : child->data()),
              true};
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

RepositoryAddress addressStep(const std::string& repourl) {
  REPOROW_TRACE("addressStep");
  url::ParseResult parsed = url::parse(repourl);
  if (!parsed.ok) raiseFatal(parsed.error);
  RepositoryAddress address;
  address.path = parsed.url.path;
  // The name is the third piece of the path split at every "/": repo in
  // /owner/repo. An empty path, /owner or host/owner has none.
  std::string_view name;
  if (!splitPiece(address.path, "/", 2, name)) {
    raiseFatal("address " + text::quoteForMessage(repourl) +
               " holds no repository name: its path has no segment after the owner");
  }
  address.name = std::string(name);
  return address;
}

std::unique_ptr<PageStream> fetchStep(const std::string& repourl) {
  REPOROW_TRACE("fetchStep");
  http::FetchResult result = http::get(repourl);
  if (!result.body) raiseFatal(result.error);
  return std::move(result.body);
}

Title GetHtmlTitle(PageStream& page) {
  REPOROW_TRACE("GetHtmlTitle");
  html::ParserOptions options;
  options.scripting = true;
  options.keepTextOnlyIn = {"title"};  // the search reads nothing else
  options.keepAttributes = false;
  html::Parser parser(options);
  if (!page.readAll([&parser](std::string_view chunk) { parser.feed(chunk); })) {
    raiseFatal("Fail to parse html");
  }
  html::Document document = parser.finish();
  return traverse(*document.root());
}

std::string descriptionStep(const Title& title) {
  REPOROW_TRACE("descriptionStep");
  if (!title.found) {
    static constexpr std::string_view notice = "Fail to get HTML title\n";
    writeTextIgnoringBrokenPipe(STDERR_FILENO, notice);
    return "asdf";
  }
  std::string_view desc;
  if (!splitPiece(title.text, ": ", 1, desc)) return "";
  return std::string(desc);
}

}  // namespace reporow
