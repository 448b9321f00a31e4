// The test sink's token notation.
#include "tokenizer_recorder.h"

#include <algorithm>  // std::sort
#include <cstdio>     // std::snprintf
#include <utility>    // std::pair

namespace reporow::html::testing {

// Writes tokens as text lines and collects them in arrival order, so that two token streams can be
// compared as lists of strings. Character data only gathers in pending_; each other token, and the
// end of input, first flushes it as one Character token, which keeps the order and hides how the
// text was split among calls. Every string goes through the same quoting, so equal tokens give
// equal lines.
std::string quoteJson(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xE2 is negative and would pass for a control
    // byte below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      out.append(escape);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string characterToken(std::string_view data) {
  return "[\"Character\", " + quoteJson(data) + "]";
}

std::string commentToken(std::string_view data) { return "[\"Comment\", " + quoteJson(data) + "]"; }

std::string tagToken(const TagToken& tag) {
  // The notation of an end tag has only its name; attributes and the self-closing flag are left
  // out.
  if (tag.isEndTag) return "[\"EndTag\", " + quoteJson(tag.name) + "]";
  std::vector<std::pair<std::string, std::string>> attributes;
  for (const TokenAttribute& a : tag.attributes) attributes.emplace_back(a.name, a.value);
  std::sort(attributes.begin(), attributes.end());
  std::string out = "[\"StartTag\", " + quoteJson(tag.name) + ", {";
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    if (i != 0) out.append(", ");
    out.append(quoteJson(attributes[i].first)).append(":").append(quoteJson(attributes[i].second));
  }
  out.append("}");
  if (tag.selfClosing) out.append(", true");
  out.append("]");
  return out;
}

std::string doctypeToken(const DoctypeToken& d) {
  // An absent field is null without quotes and so differs from a present but empty one, "".
  auto field = [](bool present, const std::string& value) {
    return present ? quoteJson(value) : std::string("null");
  };
  // The last field says whether the doctype is correct, the opposite of forceQuirks.
  return "[\"DOCTYPE\", " + field(d.hasName, d.name) + ", " + field(d.hasPublicId, d.publicId) +
         ", " + field(d.hasSystemId, d.systemId) + ", " + (d.forceQuirks ? "false" : "true") + "]";
}

void TokenRecorder::flushCharacters() {
  // Without this, two tags in a row would have an empty Character token between them.
  if (pending_.empty()) return;
  tokens.push_back(characterToken(pending_));
  pending_.clear();
}

void TokenRecorder::tag(TagToken& tag) {
  flushCharacters();
  tokens.push_back(tagToken(tag));
}

void TokenRecorder::comment(std::string_view data) {
  flushCharacters();
  tokens.push_back(commentToken(data));
}

void TokenRecorder::doctype(DoctypeToken& doctype) {
  flushCharacters();
  tokens.push_back(doctypeToken(doctype));
}

void TokenRecorder::endOfFile() {
  // Text at the very end has no later token to flush it.
  flushCharacters();
  ended = true;
}

}  // namespace reporow::html::testing
