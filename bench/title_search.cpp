// Our parse, fed as the command receives a page, and the command's title search.
#include "title_search.h"

#include <algorithm>
#include <string>

#include "row/steps.h"

namespace reporow::bench {

FoundTitle parseAndFindTitle(std::string_view input, const html::ParserOptions& options,
                             std::size_t chunkSize) {
  html::Parser parser(options);
  for (std::size_t at = 0; at < input.size(); at += chunkSize) {
    parser.feed(input.substr(at, std::min(chunkSize, input.size() - at)));
  }
  html::Document document = parser.finish();
  Title title = traverse(*document.root());  // a view into the document
  return {std::string(title.text), title.found};
}

}  // namespace reporow::bench
