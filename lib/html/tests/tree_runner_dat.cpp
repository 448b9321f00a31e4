// Reader for html5lib tree-construction files. A file is a list of cases, each
// a run of sections that open with a heading line ("#data", "#errors",
// "#new-errors", "#document-fragment", "#script-on", "#script-off",
// "#document"). The input and the expected dump may hold any bytes, CR and NUL
// included, so the file is split at LF only.
#include "tree_runner_dat.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace reporow::html::testing {

namespace {

enum class Section { None, Data, Errors, Fragment, Document };

std::string joinLines(const std::vector<std::string_view>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

class CaseBuilder {
 public:
  CaseBuilder(std::string file, std::vector<TreeCase>& out) : file_(std::move(file)), out_(out) {}

  void start(std::size_t line) {
    finish();
    open_ = true;
    current_ = TreeCase{file_, out_.size() + 1, line, {}, std::nullopt, std::nullopt, {}};
  }

  void add(Section section, std::string_view line) {
    switch (section) {
      case Section::Data:
        data_.push_back(line);
        break;
      case Section::Fragment:
        if (!current_.fragmentContext && !line.empty())
          current_.fragmentContext = std::string(line);
        break;
      case Section::Document:
        document_.push_back(line);
        break;
      case Section::None:
      case Section::Errors:
        break;
    }
  }

  void setScripting(bool on) { current_.scripting = on; }

  // The blank line that separates cases ends the dump; a dump's own last line
  // is never empty (it closes a node), so trailing empty lines are separators.
  void finish() {
    if (!open_) return;
    while (!document_.empty() && document_.back().empty()) document_.pop_back();
    current_.data = joinLines(data_);
    current_.expected = joinLines(document_);
    out_.push_back(std::move(current_));
    data_.clear();
    document_.clear();
    open_ = false;
  }

 private:
  std::string file_;
  std::vector<TreeCase>& out_;
  TreeCase current_{};
  std::vector<std::string_view> data_;
  std::vector<std::string_view> document_;
  bool open_ = false;
};

}  // namespace

std::vector<TreeCase> readDatFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::vector<TreeCase> cases;
  CaseBuilder builder(path.filename().string(), cases);
  Section section = Section::None;
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++lineNumber;

    // Inside the input only "#errors" ends the section, since the input may
    // hold lines of its own that start with "#"; inside the dump only a new
    // "#data" does. The other headings sit between "#errors" and "#document".
    const bool betweenHeadings = section == Section::Errors || section == Section::Fragment;
    if (line == "#data" && (section == Section::None || section == Section::Document)) {
      builder.start(lineNumber);
      section = Section::Data;
    } else if (section == Section::Data && line == "#errors") {
      section = Section::Errors;
    } else if (betweenHeadings && (line == "#errors" || line == "#new-errors")) {
      section = Section::Errors;
    } else if (betweenHeadings && line == "#document-fragment") {
      section = Section::Fragment;
    } else if (betweenHeadings && (line == "#script-on" || line == "#script-off")) {
      builder.setScripting(line == "#script-on");
      section = Section::Errors;  // no lines of its own follow it
    } else if (betweenHeadings && line == "#document") {
      section = Section::Document;
    } else {
      builder.add(section, line);
    }
  }
  builder.finish();
  return cases;
}

}  // namespace reporow::html::testing
