// The tree builder as a TokenSink: character runs arrive cut at any point,
// and the tree must not depend on the cuts ("ignore the next LF" after pre,
// listing and textarea, the white-space splits of each mode, the pending
// characters of "in table text", NULs). A live parse records its tokens; they
// are replayed with every run whole and then one byte at a time.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "reporow/html/tokenizer.h"
#include "tree_builder.h"
#include "tree_test_util.h"

namespace reporow::html::testing {
namespace {

// One unbroken run of text, however many calls delivered it.
struct Characters {
  std::string text;
};
struct Comment {
  std::string data;
};
struct EndOfFile {};
using Recorded = std::variant<Characters, Comment, TagToken, DoctypeToken, EndOfFile>;

// Forwards every token to the tree builder and keeps a copy.
class RecordingSink final : public TokenSink {
 public:
  // Holds a reference only, so the builder must outlive the sink.
  explicit RecordingSink(TreeBuilder& builder) : builder_(builder) {}
  void characters(std::string_view text) override {
    // Neighbouring pieces are merged, so the recording forgets where the tokenizer cut them.
    // Without this, a replay with piece 0 would repeat the live cuts instead of sending whole
    // runs.
    if (!tokens.empty() && std::holds_alternative<Characters>(tokens.back())) {
      std::get<Characters>(tokens.back()).text += text;
    } else {
      tokens.emplace_back(Characters{std::string(text)});
    }
    builder_.characters(text);
  }
  void tag(TagToken& tag) override {
    // The copy is taken before the builder gets the tag by mutable reference, so the recording
    // holds what the tokenizer sent.
    tokens.emplace_back(tag);
    builder_.tag(tag);
  }
  void comment(std::string_view data) override {
    tokens.emplace_back(Comment{std::string(data)});
    builder_.comment(data);
  }
  void doctype(DoctypeToken& doctype) override {
    tokens.emplace_back(doctype);
    builder_.doctype(doctype);
  }
  void endOfFile() override {
    tokens.emplace_back(EndOfFile{});
    builder_.endOfFile();
  }
  // This is a question from the tokenizer, not a token, so it is passed on but not recorded.
  bool cdataAllowed() override { return builder_.cdataAllowed(); }

  std::vector<Recorded> tokens;

 private:
  TreeBuilder& builder_;
};

// Breaks a cycle: the tokenizer needs the sink, the sink needs the builder, and the builder needs
// a way to switch the tokenizer. The pointer is filled in once the tokenizer exists, and must be
// set before any input is fed.
class Control final : public TokenizerControl {
 public:
  void switchTo(TokenizerState state) override { tokenizer->switchTo(state); }
  Tokenizer* tokenizer = nullptr;
};

std::string liveParse(std::string_view input, std::vector<Recorded>& tokens) {
  TreeBuilder builder{ParserOptions{}};
  RecordingSink sink(builder);
  Tokenizer tokenizer(sink);
  Control control;
  control.tokenizer = &tokenizer;
  builder.setTokenizer(&control);
  tokenizer.feed(input);
  tokenizer.finish();
  // Copied after finish, so that whatever the tokenizer still sends at the end of input is in the
  // list too.
  tokens = sink.tokens;
  Document document = builder.takeDocument();
  return outline(*document.root());
}

// Replays the tokens; runs are cut into pieces of `piece` bytes (0: whole).
std::string replay(std::vector<Recorded> tokens, std::size_t piece) {
  // No tokenizer is attached here: the state switches made during the live parse have already
  // shaped the recorded tokens. The list is a by-value copy because the builder takes tags and
  // doctypes by mutable reference, and the next replay must start from the same tokens.
  TreeBuilder builder{ParserOptions{}};
  for (Recorded& token : tokens) {
    if (auto* chars = std::get_if<Characters>(&token)) {
      std::string_view text = chars->text;
      // With piece 2, "\n\nx" arrives as "\n\n" and "x". An empty run would make the step 0, but
      // then the loop body is never entered.
      std::size_t step = piece == 0 ? text.size() : piece;
      for (std::size_t at = 0; at < text.size(); at += step)
        builder.characters(text.substr(at, step));
    } else if (auto* comment = std::get_if<Comment>(&token)) {
      builder.comment(comment->data);
    } else if (auto* tag = std::get_if<TagToken>(&token)) {
      builder.tag(*tag);
    } else if (auto* doctype = std::get_if<DoctypeToken>(&token)) {
      builder.doctype(*doctype);
    } else {
      builder.endOfFile();
    }
  }
  Document document = builder.takeDocument();
  return outline(*document.root());
}

struct SplitCase {
  const char* name;
  // A string_view rather than a C string, since some inputs contain NUL bytes.
  std::string_view input;
  std::string_view expectedBody;  // the outline's lines below <body>, "" to skip
};

class TreeSinkSplits : public ::testing::TestWithParam<SplitCase> {};

TEST_P(TreeSinkSplits, TreeDoesNotDependOnWhereRunsAreCut) {
  const SplitCase& c = GetParam();
  std::vector<Recorded> tokens;
  std::string live = liveParse(c.input, tokens);
  // The live parse is the reference for all three replays. Pieces of 1 put a cut at every byte
  // boundary, while pieces of 2 also leave pairs such as a newline and its follower together.
  EXPECT_EQ(replay(tokens, 0), live);
  EXPECT_EQ(replay(tokens, 1), live);
  EXPECT_EQ(replay(tokens, 2), live);
  if (!c.expectedBody.empty()) {
    std::size_t body = live.find("<body>\n");
    // Stops the test here, because adding 7 to npos would wrap round to 6 and compare an unrelated
    // part of the outline.
    ASSERT_NE(body, std::string::npos) << live;
    // 7 is the length of "<body>\n", so the comparison starts at the first line below it.
    EXPECT_EQ(live.substr(body + 7), c.expectedBody);
  }
}

using namespace std::string_view_literals;

// Inputs with a NUL need the sv suffix, as a plain literal would end at the NUL when converted. In
// TableSpacesStayUnlessMixed, " B" mixes a space with a letter, so all of it moves before the
// table; the lone " " stays in the tbody. The stray </em> keeps that space and "C" in separate
// runs. The replacement character's literal is split before "b" because a hex escape would
// otherwise take the b as another digit. The last argument names each test after its case, so
// names must be unique and use only characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeSinkSplits,
    ::testing::Values(
        SplitCase{"PreDropsOneLeadingNewline", "<pre>\n\nx</pre>", "    <pre>\n      \"\nx\"\n"},
        SplitCase{"TextareaDropsOneLeadingNewline", "<textarea>\nx</textarea>",
                  "    <textarea>\n      \"x\"\n"},
        SplitCase{"ListingKeepsLaterNewlines", "<listing>a\n</listing>",
                  "    <listing>\n      \"a\n\"\n"},
        SplitCase{"NewlineOnlyAfterTheStartTag", "<pre><b></b>\nx</pre>",
                  "    <pre>\n      <b>\n      \"\nx\"\n"},
        SplitCase{"TableTextFosteredAsOneRun", "a<table>b<tr>c</tr>d</table>",
                  "    \"abcd\"\n    <table>\n      <tbody>\n        <tr>\n"},
        SplitCase{"TableSpacesStayUnlessMixed", "A<table><tr> B</tr> </em>C</table>",
                  "    \"A BC\"\n    <table>\n      <tbody>\n        <tr>\n        \" \"\n"},
        SplitCase{"NulDroppedInBody", "<body>a\0b</body>"sv, "    \"ab\"\n"},
        SplitCase{"NulReplacedInForeignContent", "<svg>a\0b</svg>"sv,
                  "    <svg svg>\n      \"a\xEF\xBF\xBD"
                  "b\"\n"},
        SplitCase{"NulDroppedInSelect", "<select>a\0b</select>"sv, "    <select>\n      \"ab\"\n"},
        SplitCase{"InitialSpacesThenText", "  \n x", "    \"x\"\n"},
        SplitCase{"HeadKeepsLeadingSpaces", "<html> <head> x", ""},
        SplitCase{"FramesetKeepsOnlySpaces", "<frameset> x <frame> y</frameset> z", ""},
        SplitCase{"ColumnGroupSpacesThenText", "<table><colgroup> x</table>", ""},
        SplitCase{"SvgTitleIsAnIntegrationPoint", "<svg><title>a<b>c</b></title></svg>", ""}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reporow::html::testing
