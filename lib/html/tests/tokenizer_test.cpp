// Tokenizer behaviour that the html5lib suite does not reach: input cut at
// every place, newline normalization across pieces, state switches made from
// inside the sink, text handed over before feed() returns, very large tags.
#include "reporow/html/tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shared_suite.h"
#include "tokenizer_recorder.h"

namespace reporow::html {
namespace {

using testing::TokenRecorder;

// Switches the tokenizer for the elements whose text a tree builder would
// have tokenized as RCDATA, RAWTEXT, script data or PLAINTEXT.
class SwitchingRecorder : public TokenRecorder {
 public:
  void tag(TagToken& tag) override {
    TokenRecorder::tag(tag);
    if (tag.isEndTag || tokenizer == nullptr) return;
    if (tag.name == "title" || tag.name == "textarea") tokenizer->switchTo(TokenizerState::RCDATA);
    if (tag.name == "style" || tag.name == "xmp") tokenizer->switchTo(TokenizerState::RAWTEXT);
    if (tag.name == "script") tokenizer->switchTo(TokenizerState::ScriptData);
    if (tag.name == "plaintext") tokenizer->switchTo(TokenizerState::PLAINTEXT);
  }
  Tokenizer* tokenizer = nullptr;
};

std::vector<std::string> tokenize(const std::vector<std::string_view>& pieces, bool cdata) {
  SwitchingRecorder recorder;
  recorder.allowCdata(cdata);
  Tokenizer tokenizer(recorder);
  recorder.tokenizer = &tokenizer;
  for (std::string_view piece : pieces) tokenizer.feed(piece);
  tokenizer.finish();
  EXPECT_TRUE(recorder.ended);
  return recorder.tokens;
}

struct Case {
  const char* name;
  std::string input;
  std::vector<std::string> tokens;
  bool cdata = false;
};

const Case kCases[] = {
    {"newlines",
     "a\r\nb\rc\r\r\nd\n\re",
     {R"(["Character", "a\u000Ab\u000Ac\u000A\u000Ad\u000A\u000Ae"])"}},
    {"newlines in tags and comments",
     "<a\r\nb='x\r\ny'\r><!--\r\r\n-->",
     {R"(["StartTag", "a", {"b":"x\u000Ay"}])", R"(["Comment", "\u000A\u000A"])"}},
    {"named references, longest match",
     "&notin;&notit;&amp&ampx&zz;&CounterClockwiseContourIntegral;",
     {"[\"Character\", \"\xE2\x88\x89\xC2\xACit;&&x&zz;\xE2\x88\xB3\"]"}},
    {"references in attribute values",
     "<a b='&notit=1&amp;x' c=&lt&gt;>",
     {R"(["StartTag", "a", {"b":"&notit=1&x", "c":"<>"}])"}},
    {"numeric references",
     "&#x41;&#66&#x110000;&#0;&#x80;",
     {"[\"Character\", \"AB\xEF\xBF\xBD\xEF\xBF\xBD\xE2\x82\xAC\"]"}},
    {"doctype keywords",
     "<!DOCTYPE html PUBLIC \"p\" 's'><!doctype x SYSTEMATIC>",
     {R"(["DOCTYPE", "html", "p", "s", true])", R"(["DOCTYPE", "x", null, null, false])"}},
    {"markup declarations",
     "<!-x><!DOCTYP><![CDATA[y]]>",
     {R"(["Comment", "-x"])", R"(["Comment", "DOCTYP"])", R"(["Comment", "[CDATA[y]]"])"}},
    {"CDATA section where allowed", "<![CDATA[a]b]]c]]]>d", {R"(["Character", "a]b]]c]d"])"}, true},
    {"text elements switched by the sink",
     "<title>&amp;<b></titlex></title><style>&amp;</style><textarea></textarea >",
     {R"(["StartTag", "title", {}])", R"(["Character", "&<b></titlex>"])", R"(["EndTag", "title"])",
      R"(["StartTag", "style", {}])", R"(["Character", "&amp;"])", R"(["EndTag", "style"])",
      R"(["StartTag", "textarea", {}])", R"(["EndTag", "textarea"])"}},
    {"script escapes",
     "<script><!--<script>x</script>--></script><script>a<!--b--></SCRIPT>",
     {R"(["StartTag", "script", {}])", R"(["Character", "<!--<script>x</script>-->"])",
      R"(["EndTag", "script"])", R"(["StartTag", "script", {}])", R"(["Character", "a<!--b-->"])",
      R"(["EndTag", "script"])"}},
    {"plaintext",
     "<plaintext></plaintext>\r\n",
     {R"(["StartTag", "plaintext", {}])", R"(["Character", "</plaintext>\u000A"])"}},
};

// Every case gives the same tokens whole, cut in two at every place, and fed
// one byte at a time.
TEST(Tokenizer, SameTokensWhereverTheInputIsCut) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokenize({c.input}, c.cdata), c.tokens);
    const std::string_view input = c.input;
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      ASSERT_EQ(tokenize({input.substr(0, cut), input.substr(cut)}, c.cdata), c.tokens)
          << "cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < input.size(); ++i) bytes.push_back(input.substr(i, 1));
    EXPECT_EQ(tokenize(bytes, c.cdata), c.tokens) << "byte by byte";
  }
}

// Runs are scanned many bytes at a time when the piece is long enough; runs of
// every length up to a few blocks, ended by each kind of stop, give what byte
// by byte feeding gives.
TEST(Tokenizer, RunsOfEveryLengthEndWhereTheyShould) {
  using namespace std::string_view_literals;
  const std::string_view shapes[] = {
      "@<a>"sv,
      "@&amp;"sv,
      "@\0x"sv,
      "<a b='@'>"sv,
      "<a b=\"@&lt;\">"sv,
      "<a b=@ c>"sv,
      "<a @=1>"sv,
      "<a@>"sv,
      "<!--@-->"sv,
      "<!--@-x-->"sv,
      "<!@>"sv,
      "<!DOCTYPE @>"sv,
      "<!DOCTYPE a PUBLIC '@'>"sv,
      "<title>@</title>"sv,
      "<style>@</style>"sv,
      "<script>@</script>"sv,
      "<script><!--@-->"sv,
  };
  for (std::string_view shape : shapes) {
    for (std::size_t length = 0; length <= 100; ++length) {
      std::string input(shape);
      input.replace(input.find('@'), 1, std::string(length, 'x'));
      input += std::string(100 - length, 'y');  // the piece goes on past the run
      std::vector<std::string_view> bytes;
      for (std::size_t i = 0; i < input.size(); ++i)
        bytes.push_back(std::string_view(input).substr(i, 1));
      ASSERT_EQ(tokenize({input}, false), tokenize(bytes, false)) << shape << " with " << length;
    }
  }
}

// Runs of U+0000 NULL are taken whole: every length, in every state that
// meets them, gives one unexpected-null-character error per NUL and the tokens
// of byte by byte feeding (NULs kept in data, U+FFFD elsewhere).
TEST(Tokenizer, NulRunsGiveAnErrorAndACharacterForEachNul) {
  const std::string_view shapes[] = {
      "a@b<p>",
      "<title>@</title>",
      "<style>@</style>",
      "<script>@</script>",
      "<script><!--@--></script>",
      "<plaintext>@",
      "<!--@-->",
      "<!@>",
      "<a@ b='@' c=\"@\" d=@>",
      "<!DOCTYPE a@ PUBLIC '@'>",
  };
  auto run = [](const std::vector<std::string_view>& pieces, std::vector<std::string>& errors) {
    SwitchingRecorder recorder;
    Tokenizer tokenizer(recorder);
    recorder.tokenizer = &tokenizer;
    for (std::string_view piece : pieces) tokenizer.feed(piece);
    tokenizer.finish();
    errors = recorder.errors;
    return recorder.tokens;
  };
  for (std::string_view shape : shapes) {
    const auto runs = static_cast<std::size_t>(std::count(shape.begin(), shape.end(), '@'));
    for (std::size_t length : {1, 2, 7, 8, 9, 17, 3000}) {
      std::string input;
      for (char c : shape) {
        if (c == '@') {
          input.append(length, '\0');
        } else {
          input += c;
        }
      }
      std::vector<std::string_view> bytes;
      for (std::size_t i = 0; i < input.size(); ++i)
        bytes.push_back(std::string_view(input).substr(i, 1));
      std::vector<std::string> wholeErrors, byteErrors;
      std::vector<std::string> whole = run({input}, wholeErrors);
      ASSERT_EQ(whole, run(bytes, byteErrors)) << shape << " with " << length;
      ASSERT_EQ(wholeErrors, byteErrors) << shape << " with " << length;
      EXPECT_EQ(std::count(wholeErrors.begin(), wholeErrors.end(), "unexpected-null-character"),
                static_cast<std::ptrdiff_t>(runs * length))
          << shape << " with " << length;
      std::string joined;
      for (const std::string& token : whole) joined += token;
      const bool keptAsNul = shape.starts_with("a@");
      std::string one = keptAsNul ? "\\u0000" : "\xEF\xBF\xBD";
      std::size_t found = 0;
      for (std::size_t at = joined.find(one); at != std::string::npos;
           at = joined.find(one, at + one.size()))
        ++found;
      EXPECT_EQ(found, runs * length) << shape << " with " << length;
    }
  }
}

// Real pages, in pieces of one byte and of an odd size, give the tokens they
// give whole.
TEST(Tokenizer, SavedPagesGiveTheSameTokensInPieces) {
  const std::filesystem::path dir = std::filesystem::path(REPOROW_SHARED_DIR) / "pages";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) REPOROW_SKIP_MISSING_SHARED("saved pages " << dir);
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".html") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string page = bytes.str();
    const std::vector<std::string> whole = tokenize({page}, false);
    for (std::size_t size : {std::size_t{1}, std::size_t{4093}}) {
      std::vector<std::string_view> pieces;
      for (std::size_t at = 0; at < page.size(); at += size) {
        pieces.push_back(std::string_view(page).substr(at, size));
      }
      EXPECT_EQ(tokenize(pieces, false), whole) << "pieces of " << size;
    }
  }
}

// Text reaches the sink before feed() returns, also text held back to see
// whether it was an end tag.
TEST(Tokenizer, HandsTextOverBeforeFeedReturns) {
  SwitchingRecorder recorder;
  Tokenizer tokenizer(recorder);
  recorder.tokenizer = &tokenizer;
  const std::string text(1 << 20, 'x');
  tokenizer.feed(text);
  EXPECT_EQ(recorder.pendingCharacters().size(), text.size());

  tokenizer.feed("<title>");
  const std::string longName = "</" + std::string(100000, 't');
  tokenizer.feed(longName);
  EXPECT_EQ(recorder.pendingCharacters(), longName);
  tokenizer.feed("</title>");
  tokenizer.finish();
  ASSERT_EQ(recorder.tokens.size(), 4u);
  EXPECT_EQ(recorder.tokens[3], R"(["EndTag", "title"])");
}

// A tag with very many attributes keeps the first of each name.
TEST(Tokenizer, DropsRepeatedAttributesOfLargeTags) {
  std::string input = "<p";
  for (int i = 0; i < 20000; ++i) input += " a" + std::to_string(i) + "=" + std::to_string(i);
  input += " a7=late a19999=late>";
  TokenRecorder recorder;
  struct Check : TokenRecorder {
    void tag(TagToken& tag) override {
      count = tag.attributes.size();
      for (const TokenAttribute& a : tag.attributes) {
        if (a.name == "a7") a7 = a.value;
        if (a.name == "a19999") last = a.value;
      }
    }
    std::size_t count = 0;
    std::string a7, last;
  } check;
  Tokenizer tokenizer(check);
  tokenizer.feed(input);
  tokenizer.finish();
  EXPECT_EQ(check.count, 20000u);
  EXPECT_EQ(check.a7, "7");
  EXPECT_EQ(check.last, "19999");
  EXPECT_EQ(std::count(check.errors.begin(), check.errors.end(), "duplicate-attribute"), 2);
}

}  // namespace
}  // namespace reporow::html
