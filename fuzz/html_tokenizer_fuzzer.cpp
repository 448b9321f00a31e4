// Fuzzes the HTML tokenizer. The first input byte sets up the run: its low
// three bits pick the state to start in (with "the last start tag" set to match
// it), bit 3 makes the sink switch states after start tags the way the tree
// builder does, bit 4 allows CDATA sections inside <svg>, bits 5 and 6 choose
// what the sink holds of long parts (whole; or digests of names, and digests,
// prefixes or nothing of the rest). The second byte chooses the chunk sizes
// (see chunksFor); the rest is the markup.
//
// The tokens must not depend on where the input is cut, and each must be well
// formed: no CR but from a character reference, NUL only in character runs, names without
// upper-case letters, white space, "/" or ">", no attribute twice, and valid UTF-8 out of valid
// UTF-8 in; end of file arrives once, last. Parts held otherwise than whole must be what the
// whole parts become in that form.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "reporow/html/token_sink.h"
#include "reporow/html/tokenizer.h"

namespace {

using reporow::fuzz::check;
using reporow::html::DoctypeToken;
using reporow::html::LongPart;
using reporow::html::TagToken;
using reporow::html::TokenizerState;
using reporow::html::TokenPart;

struct Start {
  TokenizerState state;
  std::string_view lastStartTag;
};

constexpr std::array<Start, 8> kStarts{{
    {TokenizerState::Data, ""},
    {TokenizerState::RCDATA, "title"},
    {TokenizerState::RCDATA, "textarea"},
    {TokenizerState::RAWTEXT, "style"},
    {TokenizerState::ScriptData, "script"},
    {TokenizerState::PLAINTEXT, "plaintext"},
    {TokenizerState::RAWTEXT, "xmp"},
    {TokenizerState::Data, "svg"},
}};

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t utf8Length(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(at);
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = utf8Length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// What a sink holds of the long parts of tokens: `names` of tag and attribute
// names (whole or digests: only digests keep them exact), `texts` of the rest.
struct LongParts {
  LongPart names = LongPart::Whole;
  LongPart texts = LongPart::Whole;
  LongPart of(TokenPart part) const {
    return part == TokenPart::StartTagName || part == TokenPart::EndTagName ||
                   part == TokenPart::AttributeName
               ? names
               : texts;
  }
};

// Writes each token as one line and checks it on the way. A sink that asks for
// long parts whole checks the tokens, and writes each long part in the form
// that `written` names, to compare with a sink that asks for them so.
class RecordingSink : public reporow::html::TokenSink {
 public:
  RecordingSink(bool switchStates, bool cdataInSvg, bool inputIsUtf8, bool inputHasReferences,
                LongParts asked, LongParts written)
      : switchStates_(switchStates),
        cdataInSvg_(cdataInSvg),
        inputIsUtf8_(inputIsUtf8),
        inputHasReferences_(inputHasReferences),
        asked_(asked),
        written_(written),
        checked_(asked.names == LongPart::Whole && asked.texts == LongPart::Whole) {}

  LongPart longPart(TokenPart part, std::string_view) override { return asked_.of(part); }

  void attach(reporow::html::Tokenizer& tokenizer) { tokenizer_ = &tokenizer; }

  void characters(std::string_view text) override {
    check(!ended_, "characters after end of file");
    check(inputHasReferences_ || text.find('\r') == std::string_view::npos,
          "a CR in a character run");
    run_ += text;
  }

  void tag(TagToken& tag) override {
    flushRun();
    checkName(tag.name, "a tag name");
    std::vector<std::string_view> names;
    out_ += tag.isEndTag ? "</" : "<";
    out_ += written(tag.name, written_.names);
    for (const auto& attribute : tag.attributes) {
      checkName(attribute.name, "an attribute name");
      check(attribute.name.find('=', 1) == std::string::npos, "an attribute name holds \"=\"",
            attribute.name);
      checkText(attribute.value, "an attribute value", inputHasReferences_);
      for (std::string_view name : names) {
        check(name != attribute.name, "a tag keeps an attribute twice", attribute.name);
      }
      names.push_back(attribute.name);
      out_ += ' ' + written(attribute.name, written_.names) + "=\"" +
              written(attribute.value, written_.texts) + '"';
    }
    out_ += tag.selfClosing ? "/>\n" : ">\n";
    if (!tag.isEndTag) followStartTag(tag.name);
    if (tag.isEndTag && (tag.name == "svg" || tag.name == "math")) inSvg_ = false;
  }

  void comment(std::string_view data) override {
    flushRun();
    checkText(data, "a comment");
    out_ += "<!--" + written(data, written_.texts) + "-->\n";
  }

  void doctype(DoctypeToken& doctype) override {
    flushRun();
    checkText(doctype.name, "a doctype name");
    checkText(doctype.publicId, "a doctype public id");
    checkText(doctype.systemId, "a doctype system id");
    check(doctype.hasName || doctype.name.empty(), "a doctype without a name has one");
    check(!hasUpper(doctype.name), "a doctype name holds upper-case letters", doctype.name);
    out_ += "<!DOCTYPE " + written(doctype.name, written_.texts) +
            (doctype.hasPublicId ? " P" + written(doctype.publicId, written_.texts) : "") +
            (doctype.hasSystemId ? " S" + written(doctype.systemId, written_.texts) : "") +
            (doctype.forceQuirks ? " quirks" : "") + ">\n";
  }

  void endOfFile() override {
    check(!ended_, "end of file twice");
    flushRun();
    ended_ = true;
    out_ += "EOF\n";
  }

  bool cdataAllowed() override { return cdataInSvg_ && inSvg_; }

  const std::string& tokens() const {
    check(ended_, "the tokenizer finished without end of file");
    return out_;
  }

 private:
  static bool hasUpper(std::string_view text) {
    for (char c : text) {
      if (c >= 'A' && c <= 'Z') return true;
    }
    return false;
  }

  // A part as it is written: whole, or a long one in the form `form`.
  static std::string written(std::string_view part, LongPart form) {
    if (part.size() <= reporow::html::kLongPart) return std::string(part);
    switch (form) {
      case LongPart::Whole:
        break;
      case LongPart::Digest:
        return reporow::html::digestFormOf(part);
      case LongPart::Prefix:
        return std::string(part.substr(0, reporow::html::kLongPart));
      case LongPart::Nothing:
        return std::string(reporow::html::kDroppedPart);
    }
    return std::string(part);
  }

  // `mayHoldCr`: the text decodes character references, and "&#13;" gives a CR.
  void checkText(std::string_view text, std::string_view what, bool mayHoldCr = false) {
    check(!ended_, "a token after end of file");
    if (!checked_) return;  // held forms; compared with a checked run's
    check(mayHoldCr || text.find('\r') == std::string_view::npos,
          std::string(what) + " holds a CR");
    check(text.find('\0') == std::string_view::npos, std::string(what) + " holds a NUL");
    if (inputIsUtf8_) check(isValidUtf8(text), std::string(what) + " is not valid UTF-8", text);
  }

  void checkName(std::string_view name, std::string_view what) {
    checkText(name, what);
    if (!checked_) return;
    check(!name.empty(), std::string(what) + " is empty");
    check(!hasUpper(name), std::string(what) + " holds upper-case letters", name);
    for (char c : name) {
      check(c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '/' && c != '>',
            std::string(what) + " holds white space, \"/\" or \">\"", name);
    }
  }

  void flushRun() {
    if (run_.empty()) return;
    if (inputIsUtf8_) check(isValidUtf8(run_), "a character run is not valid UTF-8", run_);
    out_ += '"' + run_ + "\"\n";
    run_.clear();
  }

  void followStartTag(std::string_view name) {
    if (name == "svg" || name == "math") inSvg_ = true;
    if (!switchStates_ || tokenizer_ == nullptr) return;
    if (name == "title" || name == "textarea") {
      tokenizer_->switchTo(TokenizerState::RCDATA);
    } else if (name == "style" || name == "xmp" || name == "iframe" || name == "noembed" ||
               name == "noframes" || name == "noscript") {
      tokenizer_->switchTo(TokenizerState::RAWTEXT);
    } else if (name == "script") {
      tokenizer_->switchTo(TokenizerState::ScriptData);
    } else if (name == "plaintext") {
      tokenizer_->switchTo(TokenizerState::PLAINTEXT);
    }
  }

  bool switchStates_;
  bool cdataInSvg_;
  bool inputIsUtf8_;
  bool inputHasReferences_;
  LongParts asked_;
  LongParts written_;
  bool checked_;
  bool inSvg_ = false;
  bool ended_ = false;
  reporow::html::Tokenizer* tokenizer_ = nullptr;
  std::string run_;
  std::string out_;
};

constexpr std::size_t kMaxInput = 64 * 1024;

// What the runs ask of long parts, by bits 5 and 6 of the mode byte.
LongParts longPartsOf(std::uint8_t mode) {
  switch ((mode >> 5) & 0x03) {
    case 1:
      return {LongPart::Digest, LongPart::Digest};
    case 2:
      return {LongPart::Digest, LongPart::Prefix};
    case 3:
      return {LongPart::Digest, LongPart::Nothing};
    default:
      return {};
  }
}

std::string tokenize(const std::vector<std::string_view>& chunks, std::uint8_t mode,
                     bool inputIsUtf8, bool inputHasReferences, LongParts asked,
                     LongParts written) {
  const Start& start = kStarts[mode & 0x07];
  RecordingSink sink((mode & 0x08) != 0, (mode & 0x10) != 0, inputIsUtf8, inputHasReferences, asked,
                     written);
  reporow::html::Tokenizer tokenizer(sink);
  sink.attach(tokenizer);
  if (!start.lastStartTag.empty()) tokenizer.setLastStartTag(start.lastStartTag);
  if (start.state != TokenizerState::Data) tokenizer.switchTo(start.state);
  for (std::string_view chunk : chunks) tokenizer.feed(chunk);
  tokenizer.finish();
  return sink.tokens();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > kMaxInput) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t seed = data[1];
  std::string_view markup(reinterpret_cast<const char*>(data) + 2, size - 2);
  const bool inputIsUtf8 = isValidUtf8(markup);
  const bool inputHasReferences = markup.find('&') != std::string_view::npos;
  // The whole run holds every part whole (and checks the tokens); the chunked
  // one holds the long parts as the mode says, which the whole run writes.
  const LongParts held = longPartsOf(mode);
  std::string whole = tokenize({markup}, mode, inputIsUtf8, inputHasReferences, {}, held);
  std::string chunked = tokenize(reporow::fuzz::chunksFor(markup, seed), mode, inputIsUtf8,
                                 inputHasReferences, held, held);
  reporow::fuzz::checkSameText(whole, chunked,
                               held.names == LongPart::Whole
                                   ? "the tokens depend on where the input was cut"
                                   : "long parts held otherwise differ from the whole parts");
  return 0;
}
