// Benchmark inputs: the saved repository pages, a generated page of the same
// mix, long text runs, and the scaling shapes that a parser must handle in time
// linear in the input.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reporow::bench {

// A piece of a document: `count` copies of `text`. In a numbered segment every
// '#' of the text is replaced by the copy's index (0, 1, ...), which keeps
// elements apart that would otherwise be equal.
struct Segment {
  std::string text;
  std::size_t count = 1;
  bool numbered = false;
};

// A document made of segments. It stays small in memory until materialized,
// and can be fed in chunks without ever holding the whole document.
struct RepeatedInput {
  std::string name;
  std::vector<Segment> segments;

  std::size_t size() const;
  std::string materialize() const;
  // Calls `sink` with consecutive pieces of the document, each at most about
  // `chunkSize` bytes (a unit longer than that is passed whole).
  void forEachChunk(std::size_t chunkSize, const std::function<void(std::string_view)>& sink) const;
};

struct SavedPage {
  std::string name;  // file name, e.g. "github-microsoft-playwright.html"
  std::string bytes;
};

// The saved pages of `pagesDir` (every *.html file), sorted by name. Empty when
// the folder does not exist.
std::vector<SavedPage> loadSavedPages(const std::string& pagesDir);

// About `targetSize` bytes of the pages' mix: a document whose body repeats the
// bodies of all saved pages, in name order.
RepeatedInput realisticMix(const std::vector<SavedPage>& pages, std::size_t targetSize);

// A document whose body is one text run of about `textSize` bytes (words,
// blanks and line breaks; no markup and no character references).
RepeatedInput textRun(std::size_t textSize);

// The same with a body of `nulCount` U+0000 NULL bytes, which the parser
// drops (one parse error each).
RepeatedInput nulRun(std::size_t nulCount);

// The scaling shapes, each generated at a size n.
struct Shape {
  std::string name;
  // True when the tree the standard builds for it grows linearly in n.
  bool linearTree = true;
  RepeatedInput (*make)(std::size_t n);
};

// nested <div>, nested <ul><li>, nested tables, unclosed <b>, <p> then n <div>,
// n stray end tags over a deep stack, n formatting elements closed by n
// mismatched end tags.
const std::vector<Shape>& scalingShapes();
// The generated input named by `spec` ("mix:BYTES", "text:BYTES" or
// "shape:NAME:N"), or nothing for "empty", pages and names it does not know.
std::optional<RepeatedInput> generatedInput(std::string_view spec, const std::string& pagesDir);

// A scaling shape, or unclosed-bare-b (n <b>, for the memory table), by name.
const Shape* findShape(std::string_view name);

}  // namespace reporow::bench
