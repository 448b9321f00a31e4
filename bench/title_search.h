// The command's title search, run over each parser's tree: over ours the
// command's own traverse, over gumbo's the same walk written for its tree (a
// depth-first walk in document order for the first element named "title",
// giving the data of its first child). Both walks are iterative, so nesting
// depth costs no stack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "reporow/html/parser.h"

namespace reporow::bench {

struct FoundTitle {
  std::string text;
  bool found = false;
};

// Feeds `input` to our parser in chunks of `chunkSize` bytes (as the command
// receives a page) and searches the document with the command's traverse.
FoundTitle parseAndFindTitle(std::string_view input, const html::ParserOptions& options,
                             std::size_t chunkSize = 16 * 1024);

#ifdef REPOROW_BENCH_GUMBO
// The same with gumbo: the whole input parsed into gumbo's full tree, then the
// same search over it.
FoundTitle gumboParseAndFindTitle(std::string_view input);
#endif

}  // namespace reporow::bench
