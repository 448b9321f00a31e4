// The JSON reader: a loop over an explicit stack of open arrays and objects,
// so nesting depth costs no call depth.
#include "json.h"

#include <cstdlib>  // std::strtod

#include "char_ref.h"  // appendUtf8

namespace reporow::html::testing {

// Children are taken apart through a work list, so that freeing a deep
// document does not recurse.
JsonValue::~JsonValue() {
  // Ends the recursion: the work list's values have been emptied by adopt() before they are
  // destroyed, so their own destructors return here.
  if (items.empty() && members.empty()) return;
  std::vector<JsonValue> work;
  // Moves the direct children only; deeper descendants travel along inside the moved vectors. What
  // clear() then destroys are emptied shells.
  auto adopt = [&work](JsonValue& v) {
    for (JsonValue& item : v.items) work.push_back(std::move(item));
    for (auto& member : v.members) work.push_back(std::move(member.second));
    v.items.clear();
    v.members.clear();
  };
  adopt(*this);
  while (!work.empty()) {
    // The value must be moved into a local before adopt() runs, because adopt() appends to `work`
    // and may reallocate it under a reference.
    JsonValue v = std::move(work.back());
    work.pop_back();
    adopt(v);
  }
}

const JsonValue* JsonValue::find(std::string_view key) const {
  // With a repeated name the first member in file order wins.
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

void appendCodePoint(std::string& out, unsigned cp) { appendUtf8(out, static_cast<char32_t>(cp)); }

namespace {

// A cursor over one text, advanced by all the methods through pos_. scalar() and string() start on
// the first character of their item and, on success, leave pos_ just behind it. The text is only
// viewed, so it must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  bool parse(JsonValue& root, std::string& error) {
    // The OrClose forms hold only right after an opening bracket, where an empty container may
    // end. After a comma the plain forms apply, so "[]" is accepted while "[1,]" fails with
    // "expected a value".
    enum class Want { Value, ValueOrClose, Key, KeyOrClose, CommaOrClose };
    Want want = Want::Value;
    // These pointers lead into the vectors of the enclosing values. They stay valid because only
    // the innermost open container grows; an outer one gets its next element after the inner ones
    // have been popped, so no reallocation moves an open value.
    std::vector<JsonValue*> open;
    bool rootPlaced = false;
    for (;;) {
      skipSpace();
      // No open container at this point means that the root is complete, and only white space may
      // follow it. Empty input never gets here: it still wants a value and ends as "unexpected
      // end".
      if (want == Want::CommaOrClose && open.empty()) {
        if (pos_ != in_.size()) return fail(error, "text after the document");
        return true;
      }
      if (pos_ == in_.size()) return fail(error, "unexpected end");
      const char c = in_[pos_];
      switch (want) {
        case Want::Value:
        case Want::ValueOrClose: {
          if (want == Want::ValueOrClose && c == ']') {
            ++pos_;
            open.pop_back();
            want = Want::CommaOrClose;
            break;
          }
          JsonValue* slot;
          if (open.empty()) {
            if (rootPlaced) return fail(error, "second document");
            rootPlaced = true;
            slot = &root;
          } else if (open.back()->kind == JsonValue::Kind::Array) {
            slot = &open.back()->items.emplace_back();
          } else {
            // The key step has already appended the member with a null value, so the slot is the
            // value of the last member.
            slot = &open.back()->members.back().second;
          }
          if (c == '{' || c == '[') {
            // The kind has to be set before the next turn, since the value and comma steps read it
            // from open.back() to tell arrays from objects.
            slot->kind = c == '{' ? JsonValue::Kind::Object : JsonValue::Kind::Array;
            ++pos_;
            open.push_back(slot);
            want = c == '{' ? Want::KeyOrClose : Want::ValueOrClose;
            break;
          }
          if (!scalar(*slot, error)) return false;
          want = Want::CommaOrClose;
          break;
        }
        case Want::Key:
        case Want::KeyOrClose: {
          if (want == Want::KeyOrClose && c == '}') {
            ++pos_;
            open.pop_back();
            want = Want::CommaOrClose;
            break;
          }
          std::string key;
          if (c != '"' || !string(key, error)) return fail(error, "expected a member name");
          skipSpace();
          if (pos_ == in_.size() || in_[pos_] != ':') return fail(error, "expected ':'");
          ++pos_;
          // A repeated name is appended as another member, not merged with the earlier one.
          open.back()->members.emplace_back(std::move(key), JsonValue{});
          want = Want::Value;
          break;
        }
        case Want::CommaOrClose: {
          const bool inObject = open.back()->kind == JsonValue::Kind::Object;
          ++pos_;
          if (c == ',') {
            want = inObject ? Want::Key : Want::Value;
          } else if (c == (inObject ? '}' : ']')) {
            open.pop_back();
          } else {
            return fail(error, "expected ',' or a closing bracket");
          }
          break;
        }
      }
    }
  }

 private:
  bool fail(std::string& error, const char* what) {
    error = std::string(what) + " at offset " + std::to_string(pos_);
    return false;
  }

  void skipSpace() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\n' || in_[pos_] == '\r' || in_[pos_] == '\t')) {
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    // substr() shortens at the end of the text, so a cut-off word compares unequal. pos_ moves
    // only on a match, which lets scalar() try one word after another.
    if (in_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool scalar(JsonValue& v, std::string& error) {
    const char c = in_[pos_];
    if (c == '"') {
      v.kind = JsonValue::Kind::String;
      return string(v.text, error);
    }
    if (literal("true") || literal("false")) {
      v.kind = JsonValue::Kind::Bool;
      // Both words end in 'e', so the letter before it, 'u' or 's', has to decide.
      v.boolean = in_[pos_ - 1] == 'e' && in_[pos_ - 2] == 'u';  // "true", not "false"
      return true;
    }
    // The slot is freshly made and its kind is Null by default, so nothing needs setting.
    if (literal("null")) return true;
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = pos_ + 1;
      while (end < in_.size() &&
             std::string_view("0123456789+-.eE").find(in_[end]) != std::string_view::npos) {
        ++end;
      }
      v.kind = JsonValue::Kind::Number;
      // strtod() needs a terminated string, which a view into the text is not, hence the copy.
      v.number = std::strtod(std::string(in_.substr(pos_, end - pos_)).c_str(), nullptr);
      pos_ = end;
      return true;
    }
    return fail(error, "expected a value");
  }

  bool hex4(unsigned& out) {
    if (pos_ + 4 > in_.size()) return false;
    out = 0;
    // Each digit shifts the earlier ones up by four bits: "00E9" gives 0, 0, 0xE, 0xE9. On a bad
    // digit pos_ has already moved, so a caller that wants to go on must restore it.
    for (int i = 0; i < 4; ++i) {
      const char h = in_[pos_++];
      out <<= 4;
      if (h >= '0' && h <= '9')
        out |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f')
        out |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        out |= static_cast<unsigned>(h - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  bool string(std::string& out, std::string& error) {
    ++pos_;  // the opening quote
    for (;;) {
      if (pos_ >= in_.size()) return fail(error, "unterminated string");
      const char c = in_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= in_.size()) return fail(error, "unterminated escape");
      const char e = in_[pos_++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          unsigned cp;
          if (!hex4(cp)) return fail(error, "bad \\u escape");
          // A high surrogate followed by an escaped low one is one code point.
          if (cp >= 0xD800 && cp <= 0xDBFF && in_.substr(pos_, 2) == "\\u") {
            const std::size_t save = pos_;
            pos_ += 2;
            unsigned low;
            if (hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
              // For D83D DE00: 0x3D shifted by ten is 0xF400, the low half adds 0x200, and with
              // 0x10000 the sum is U+1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = save;
            }
          }
          appendCodePoint(out, cp);
          break;
        }
        default:
          return fail(error, "bad escape");
      }
    }
  }

  std::string_view in_;
  // Never passes in_.size(); literal() depends on that, as substr() throws for a start beyond the
  // end.
  std::size_t pos_ = 0;
};

}  // namespace

bool parseJson(std::string_view input, JsonValue& out, std::string& error) {
  // Drops what an earlier parse left, since the reader fills in only what differs from a default
  // value. After a failure `out` holds the part read so far.
  out = JsonValue{};
  return Reader(input).parse(out, error);
}

}  // namespace reporow::html::testing
