// Benchmark inputs: saved pages, the generated mix, text runs, scaling shapes.
#include "inputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace reporow::bench {

namespace {

// Zero counts as one digit, as it is printed: 0 gives 1, 9 gives 1 and 1234 gives 4.
std::size_t decimalLength(std::size_t value) {
  std::size_t length = 1;
  while (value >= 10) {
    value /= 10;
    ++length;
  }
  return length;
}

// Every '#' is replaced, so "<b id=#>" at index 12 becomes "<b id=12>". RepeatedInput::size()
// predicts this length and must change along with it.
std::string numberedCopy(std::string_view text, std::size_t index) {
  std::string copy;
  const std::string number = std::to_string(index);
  for (char c : text) {
    if (c == '#') {
      copy += number;
    } else {
      copy += c;
    }
  }
  return copy;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string lowerCased(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char matters because std::tolower is undefined for negative values, which
  // bytes above 127 may be as plain char. One byte maps to one byte, so offsets found in the
  // lowered text also fit the original.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The markup between the page's body start tag and its last body end tag, or
// the whole page when it has no body tag.
std::string_view bodyContent(std::string_view page) {
  // Tags are looked up in a lowered copy, but the result is a view into the caller's page, which
  // must outlive it. For <body class="a">x</body> the start is 16 and the end 17, giving "x".
  const std::string lower = lowerCased(page);
  std::size_t open = lower.find("<body");
  if (open == std::string::npos) return page;
  std::size_t start = lower.find('>', open);
  if (start == std::string::npos) return page;
  ++start;
  std::size_t end = lower.rfind("</body");
  // Without an end tag, or with one that stands before the start tag's end, the content runs to
  // the end of the page. An end below start would make the unsigned subtraction wrap.
  if (end == std::string::npos || end < start) end = page.size();
  return page.substr(start, end - start);
}

RepeatedInput shapeInput(std::string name, std::vector<Segment> body) {
  RepeatedInput input{std::move(name), {}};
  input.segments.push_back({"<!DOCTYPE html>", 1, false});
  for (Segment& segment : body) input.segments.push_back(std::move(segment));
  // Where the parser stands at the end, so the search walks the whole tree.
  input.segments.push_back({"<title>shape</title>", 1, false});
  return input;
}

RepeatedInput nestedDiv(std::size_t n) { return shapeInput("nested-div", {{"<div>", n, false}}); }

RepeatedInput nestedList(std::size_t n) {
  return shapeInput("nested-ul-li", {{"<ul><li>", n, false}});
}

// The parser supplies a <tbody> in each table, so one copy nests four elements deep.
RepeatedInput nestedTable(std::size_t n) {
  return shapeInput("nested-table", {{"<table><tr><td>", n, false}});
}

RepeatedInput unclosedBold(std::size_t n) { return shapeInput("unclosed-b", {{"<b>x", n, false}}); }

// n <b> and nothing else: only the stack and the tree grow (the Noah's Ark
// clause keeps three of them in the formatting list).
RepeatedInput unclosedBareBold(std::size_t n) {
  return shapeInput("unclosed-bare-b", {{"<b>", n, false}});
}

// The first <div> closes the <p>. Each later one still has to ask whether a <p> is in scope, over
// a stack that keeps growing.
RepeatedInput paragraphThenDivs(std::size_t n) {
  return shapeInput("p-then-div", {{"<p>", 1, false}, {"<div>", n, false}});
}

// n end tags, none of which matches an open element, over n open <span>s: each
// one asks a scope question (or walks for "any other end tag") that a naive
// parser answers by walking the whole stack.
RepeatedInput strayEndTags(std::size_t n) {
  static const std::string group = "</b></li></dd></h3></button></em></x-y>";
  // The group holds seven end tags, so the count is rounded up to whole groups: n = 1,000 gives
  // 143 groups, or 1,001 end tags.
  return shapeInput("stray-end-tags", {{"<span>", n, false}, {group, (n + 6) / 7, false}});
}

// n distinct <b>s (numbered, so that no two are equal for the formatting list),
// each followed by a <div>, then n </b>: every end tag runs the adoption agency
// with a furthest block.
RepeatedInput formattingMismatched(std::size_t n) {
  // For n = 2 the body is <b id=0>x<div><b id=1>x<div></b></b>.
  return shapeInput("formatting-mismatched", {{"<b id=#>x<div>", n, true}, {"</b>", n, false}});
}

}  // namespace

// Works out the length without building the document, and has to agree with what forEachChunk()
// emits.
std::size_t RepeatedInput::size() const {
  std::size_t total = 0;
  for (const Segment& segment : segments) {
    if (!segment.numbered) {
      total += segment.text.size() * segment.count;
      continue;
    }
    const std::size_t marks = std::count(segment.text.begin(), segment.text.end(), '#');
    for (std::size_t i = 0; i < segment.count; ++i) {
      // The text's size already counts one byte for each '#', so only the further digits are
      // added. "<b id=#>x<div>" has 14 bytes and one mark, so copy 12 takes 14 + 1 * (2 - 1) = 15.
      total += segment.text.size() + marks * (decimalLength(i) - 1);
    }
  }
  return total;
}

std::string RepeatedInput::materialize() const {
  std::string document;
  // Reserving the full size first spares the appends below from reallocating and copying a large
  // document.
  document.reserve(size());
  forEachChunk(1 << 16, [&document](std::string_view chunk) { document += chunk; });
  return document;
}

void RepeatedInput::forEachChunk(std::size_t chunkSize,
                                 const std::function<void(std::string_view)>& sink) const {
  std::string pending;
  auto flush = [&] {
    // The sink gets a view of this buffer, which is cleared right after, so a sink that needs the
    // bytes later must copy them.
    if (!pending.empty()) sink(pending);
    pending.clear();
  };
  for (const Segment& segment : segments) {
    for (std::size_t i = 0; i < segment.count; ++i) {
      if (segment.numbered) {
        pending += numberedCopy(segment.text, i);
      } else if (segment.text.size() >= chunkSize) {
        // Text collected earlier must go out before the long unit, or the document's order would
        // change. The unit itself is then passed on without a copy.
        flush();
        sink(segment.text);
        continue;
      } else {
        pending += segment.text;
      }
      // The test follows the append, so a chunk may run over by part of a unit: with a limit of 10
      // and units of 4 bytes, it goes out at 12.
      if (pending.size() >= chunkSize) flush();
    }
  }
  flush();
}

std::vector<SavedPage> loadSavedPages(const std::string& pagesDir) {
  std::vector<SavedPage> pages;
  std::error_code error;
  // With an error code the iterator does not throw on a folder it cannot open but starts at its
  // end, so the result is empty.
  for (const auto& entry : std::filesystem::directory_iterator(pagesDir, error)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".html") continue;
    pages.push_back({entry.path().filename().string(), readFile(entry.path())});
  }
  // Directory order is unspecified. Sorting keeps the generated mix the same from run to run.
  std::sort(pages.begin(), pages.end(),
            [](const SavedPage& a, const SavedPage& b) { return a.name < b.name; });
  return pages;
}

RepeatedInput realisticMix(const std::vector<SavedPage>& pages, std::size_t targetSize) {
  static const std::string head =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>Generated mix of the saved pages</title></head><body>";
  static const std::string tail = "</body></html>\n";
  std::string bodies;
  for (const SavedPage& page : pages) bodies += bodyContent(page.bytes);
  RepeatedInput input{"generated-mix", {}};
  input.segments.push_back({head, 1, false});
  if (!bodies.empty()) {
    // The guard keeps the unsigned subtraction from wrapping when the target is smaller than the
    // head and tail together.
    const std::size_t room =
        targetSize > head.size() + tail.size() ? targetSize - head.size() - tail.size() : 0;
    // At least one full copy goes in, so a small target can be exceeded. With 300 bytes of bodies
    // and room for 1,000, there are 3 copies and a rest of 100 to fill from a partial one.
    input.segments.push_back({bodies, std::max<std::size_t>(1, room / bodies.size()), false});
    const std::size_t rest = room % bodies.size();
    if (rest > 0) {
      // Cut the last copy at a tag's start, so the document still ends cleanly.
      std::size_t cut = bodies.rfind('<', rest);
      // No '<' up to the cut point, or only one at the very start, leaves nothing useful to add.
      if (cut != std::string::npos && cut > 0)
        input.segments.push_back({bodies.substr(0, cut), 1, false});
    }
  }
  input.segments.push_back({tail, 1, false});
  return input;
}

RepeatedInput textRun(std::size_t textSize) {
  static const std::string head =
      "<!DOCTYPE html><html><head><title>One long text run</title></head><body>";
  static const std::string line =
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.\n";
  RepeatedInput input{"text-run", {}};
  input.segments.push_back({head, 1, false});
  // The line has 80 bytes, so a target of 50,000,000 gives 625,000 copies. Division rounds down,
  // but one line is the minimum.
  input.segments.push_back({line, std::max<std::size_t>(1, textSize / line.size()), false});
  input.segments.push_back({"</body></html>\n", 1, false});
  return input;
}

RepeatedInput nulRun(std::size_t nulCount) {
  RepeatedInput input{"nul-run", {}};
  input.segments.push_back(
      {"<!DOCTYPE html><html><head><title>One long NUL run</title></head><body>", 1, false});
  // The count constructor is needed here, since a C string would end at its first NUL. Whole
  // blocks only: 10,000 gives two blocks, or 8,192 bytes.
  input.segments.push_back(
      {std::string(4096, '\0'), std::max<std::size_t>(1, nulCount / 4096), false});
  input.segments.push_back({"</body></html>\n", 1, false});
  return input;
}

namespace {

std::size_t parseCount(std::string_view text) {
  // The view need not end in a NUL, which strtoull requires, hence the copy. Text without leading
  // digits gives 0.
  return std::strtoull(std::string(text).c_str(), nullptr, 10);
}

}  // namespace

std::optional<RepeatedInput> generatedInput(std::string_view spec, const std::string& pagesDir) {
  if (spec.starts_with("mix:"))
    return realisticMix(loadSavedPages(pagesDir), parseCount(spec.substr(4)));
  if (spec.starts_with("text:")) return textRun(parseCount(spec.substr(5)));
  if (spec.starts_with("shape:")) {
    // "shape:nested-div:1000" leaves "nested-div:1000", which splits at the colon into the name
    // and n. A missing colon or an unknown name gives nothing.
    std::string_view rest = spec.substr(6);
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const Shape* shape = findShape(rest.substr(0, colon));
    if (shape == nullptr) return std::nullopt;
    return shape->make(parseCount(rest.substr(colon + 1)));
  }
  return std::nullopt;
}

const std::vector<Shape>& scalingShapes() {
  // Built on the first call and kept until the program ends, so the pointers findShape() hands out
  // stay valid.
  static const std::vector<Shape> shapes = {
      {"nested-div", true, nestedDiv},
      {"nested-ul-li", true, nestedList},
      {"nested-table", true, nestedTable},
      {"unclosed-b", true, unclosedBold},
      {"p-then-div", true, paragraphThenDivs},
      {"stray-end-tags", true, strayEndTags},
      {"formatting-mismatched", true, formattingMismatched},
  };
  return shapes;
}

const Shape* findShape(std::string_view name) {
  // Kept apart from scalingShapes() so that loops over the scaling shapes skip it, while a
  // "shape:" spec can still name it.
  static const std::vector<Shape> memoryOnly = {{"unclosed-bare-b", true, unclosedBareBold}};
  for (const auto* shapes : {&scalingShapes(), &memoryOnly}) {
    for (const Shape& shape : *shapes) {
      if (shape.name == name) return &shape;
    }
  }
  return nullptr;
}

}  // namespace reporow::bench
