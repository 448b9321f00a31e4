// html5lib_tokenizer_runner FOLDER [KNOWN_FAILURES]
//
// Runs every case of FOLDER/*.test (the html5lib tokenizer tests) through the
// tokenizer once per initial state, twice each: with the whole input in one
// piece, and fed one byte at a time. Prints a line per failing run and closes
// with "N passed, M failed". Runs listed in KNOWN_FAILURES are counted apart.
// A missing FOLDER is not a failure: the runner prints a "skipped" line; under
// CI=true it is one.
//
// Strings reach the tokenizer as UTF-8; a lone surrogate escape in a test is
// carried in its three-byte form, which the tokenizer passes through like any
// other bytes.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "json.h"
#include "reporow/html/tokenizer.h"
#include "shared_suite.h"
#include "tokenizer_recorder.h"

namespace fs = std::filesystem;
using reporow::html::Tokenizer;
using reporow::html::TokenizerState;
using namespace reporow::html::testing;

namespace {

bool readFile(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

// The extra round of unescaping of "doubleEscaped" tests: \uHHHH sequences.
std::string unescapeTwice(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape takes six characters, so the last one, at i + 5, must still lie in the text. A
    // backslash that starts no complete escape is copied as it is.
    if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u') {
      const std::string digits = text.substr(i + 2, 4);
      // stoul() would accept a sign or stop early at a wrong character, so all four digits are
      // checked first.
      if (digits.size() == 4 &&
          digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        appendCodePoint(out, static_cast<unsigned>(std::stoul(digits, nullptr, 16)));
        // Together with the loop's own increment this steps over all six characters.
        i += 5;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool stateNamed(const std::string& name, TokenizerState& state) {
  static const std::pair<const char*, TokenizerState> kStates[] = {
      {"Data state", TokenizerState::Data},
      {"PLAINTEXT state", TokenizerState::PLAINTEXT},
      {"RCDATA state", TokenizerState::RCDATA},
      {"RAWTEXT state", TokenizerState::RAWTEXT},
      {"Script data state", TokenizerState::ScriptData},
      {"CDATA section state", TokenizerState::CDATASection},
  };
  // Names must match exactly. For an unknown one `state` is left untouched, so it may be used only
  // after a true result.
  for (const auto& [text, value] : kStates) {
    if (name == text) {
      state = value;
      return true;
    }
  }
  return false;
}

// One expected token from the test file, in the recorder's notation.
bool expectedToken(const JsonValue& token, bool twice, std::string& out) {
  // A JSON null has empty text, so a missing doctype field gives an empty string here; the has...
  // flags below are what turn it into null in the notation.
  auto text = [twice](const JsonValue& v) { return twice ? unescapeTwice(v.text) : v.text; };
  if (!token.isArray() || token.items.empty() || !token.items[0].isString()) return false;
  const std::string& kind = token.items[0].text;
  const auto& items = token.items;
  if (kind == "Character" && items.size() == 2) {
    out = characterToken(text(items[1]));
  } else if (kind == "Comment" && items.size() == 2) {
    out = commentToken(text(items[1]));
  } else if ((kind == "StartTag" || kind == "EndTag") && items.size() >= 2) {
    reporow::html::TagToken tag;
    tag.isEndTag = kind == "EndTag";
    tag.name = text(items[1]);
    if (items.size() >= 3 && items[2].isObject()) {
      // With double escaping the attribute names are escaped as well as the values.
      for (const auto& [name, value] : items[2].members) {
        tag.attributes.push_back({twice ? unescapeTwice(name) : name, text(value)});
      }
    }
    // The fourth item is there only for self-closing tags; without it the flag is false.
    tag.selfClosing = items.size() >= 4 && items[3].boolean;
    out = tagToken(tag);
  } else if (kind == "DOCTYPE" && items.size() == 5) {
    reporow::html::DoctypeToken d;
    d.hasName = items[1].isString();
    d.name = text(items[1]);
    d.hasPublicId = items[2].isString();
    d.publicId = text(items[2]);
    d.hasSystemId = items[3].isString();
    d.systemId = text(items[3]);
    // The file states correctness, so it is inverted here, and doctypeToken() inverts it back when
    // writing.
    d.forceQuirks = !items[4].boolean;
    out = doctypeToken(d);
  } else {
    return false;
  }
  return true;
}

// Adjacent Character tokens of the expectation are one token in the recorder.
std::vector<std::string> mergeCharacters(const JsonValue& output, bool twice, bool& ok) {
  std::vector<std::string> tokens;
  std::string pending;
  bool havePending = false;
  ok = true;
  // For Character "a", Character "b", Comment "c" the result is two lines, Character "ab" and
  // Comment "c". Pending text is written out when another token or the end of the list comes.
  for (const JsonValue& token : output.items) {
    if (token.isArray() && !token.items.empty() && token.items[0].text == "Character" &&
        token.items.size() == 2) {
      pending += twice ? unescapeTwice(token.items[1].text) : token.items[1].text;
      havePending = true;
      continue;
    }
    // Empty text is dropped, because the recorder makes no token of it either.
    if (havePending && !pending.empty()) tokens.push_back(characterToken(pending));
    pending.clear();
    havePending = false;
    std::string line;
    // One unreadable token marks the whole expectation as bad. The loop goes on, but runCase()
    // then reports the case without comparing the lines.
    if (!expectedToken(token, twice, line)) ok = false;
    tokens.push_back(line);
  }
  if (havePending && !pending.empty()) tokens.push_back(characterToken(pending));
  return tokens;
}

std::string joined(const std::vector<std::string>& tokens) {
  std::string out = "[";
  for (std::size_t i = 0; i < tokens.size(); ++i) out += (i ? ", " : "") + tokens[i];
  return out + "]";
}

// Names a case, not a single run: an entry covers all initial states of the case and both ways of
// feeding it. File and description must both match exactly.
struct KnownFailure {
  std::string file;
  std::string description;
};

// Lines "FILE | DESCRIPTION | REASON"; "#" starts a comment line.
std::vector<KnownFailure> readKnownFailures(const std::string& path) {
  std::vector<KnownFailure> known;
  std::string content;
  // No list, or one that cannot be read, means no known failures.
  if (path.empty() || !readFile(path, content)) return known;
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // In "a.test | Some case | why" the separators are at 6 and 18, so the description is the nine
    // characters from 9 on. The reason is not kept, and a line with fewer than two separators is
    // ignored.
    const std::size_t first = line.find(" | ");
    const std::size_t second = first == std::string::npos ? first : line.find(" | ", first + 3);
    if (second == std::string::npos) continue;
    known.push_back({line.substr(0, first), line.substr(first + 3, second - first - 3)});
  }
  return known;
}

// Each finished run adds to exactly one of passed, failed and known. A malformed case, an unknown
// state or an unreadable file adds one to failed without any run. The two error counters are only
// for information and do not touch the exit status.
struct Totals {
  int passed = 0;
  int failed = 0;
  int known = 0;
  int errorsMatched = 0;
  int tokenizerErrorsMatched = 0;
};

void runCase(const std::string& file, const JsonValue& test, const std::vector<KnownFailure>& known,
             Totals& totals) {
  const JsonValue* description = test.find("description");
  const JsonValue* input = test.find("input");
  const JsonValue* output = test.find("output");
  const std::string name = description ? description->text : "(no description)";
  if (!input || !output || !output->isArray()) {
    std::cout << "FAIL " << file << ": " << name << ": malformed case\n";
    ++totals.failed;
    return;
  }
  const JsonValue* doubleEscaped = test.find("doubleEscaped");
  const bool twice = doubleEscaped && doubleEscaped->boolean;
  const std::string text = twice ? unescapeTwice(input->text) : input->text;
  bool wellFormed = true;
  const std::vector<std::string> expected = mergeCharacters(*output, twice, wellFormed);

  // A case that names no initial states runs in the data state alone.
  std::vector<std::string> states = {"Data state"};
  if (const JsonValue* initial = test.find("initialStates")) {
    states.clear();
    for (const JsonValue& s : initial->items) states.push_back(s.text);
  }
  const JsonValue* lastStartTag = test.find("lastStartTag");
  // A multiset ignores the order of the errors but still counts repeats, so an error reported
  // twice differs from the same one reported once.
  std::multiset<std::string> expectedErrors;
  if (const JsonValue* errors = test.find("errors")) {
    for (const JsonValue& e : errors->items) {
      if (const JsonValue* code = e.find("code")) expectedErrors.insert(code->text);
    }
  }
  // The input stream errors of 13.2.3.5 (control characters, noncharacters,
  // surrogates) need decoding, which the tokenizer does not do; the others
  // are its states' own.
  std::multiset<std::string> tokenizerErrors;
  for (const std::string& code : expectedErrors) {
    if (code != "control-character-in-input-stream" && code != "noncharacter-in-input-stream" &&
        code != "surrogate-in-input-stream") {
      tokenizerErrors.insert(code);
    }
  }
  const bool isKnown = std::any_of(known.begin(), known.end(), [&](const KnownFailure& k) {
    return k.file == file && k.description == name;
  });

  for (const std::string& stateName : states) {
    TokenizerState state;
    // `state` is set only if the name was found, and an expectation with an unreadable token
    // cannot be compared, so either problem counts as one failure for this state.
    if (!stateNamed(stateName, state) || !wellFormed) {
      std::cout << "FAIL " << file << ": " << name << ": unknown state or token in the case\n";
      ++totals.failed;
      continue;
    }
    for (bool bytewise : {false, true}) {
      // Each run gets its own recorder and tokenizer, so nothing carries over from the run before.
      TokenRecorder recorder;
      Tokenizer tokenizer(recorder);
      // State and last start tag must be in place before the first byte. In states such as RCDATA
      // an end tag counts only if its name is that of the last start tag, which here never appears
      // in the input.
      tokenizer.switchTo(state);
      if (lastStartTag) tokenizer.setLastStartTag(lastStartTag->text);
      if (bytewise) {
        // Each view covers just the loop variable and is good for that one call, so every token
        // has to be pieced together across calls.
        for (char c : text) tokenizer.feed(std::string_view(&c, 1));
      } else {
        tokenizer.feed(text);
      }
      tokenizer.finish();
      // Matching tokens are not enough: the sink must also have been told of the end of the input.
      if (recorder.tokens == expected && recorder.ended) {
        ++totals.passed;
      } else if (isKnown) {
        ++totals.known;
      } else {
        ++totals.failed;
        std::cout << "FAIL " << file << ": " << name << " [" << stateName << ", "
                  << (bytewise ? "byte by byte" : "whole") << "]\n  input:    " << quoteJson(text)
                  << "\n  expected: " << joined(expected)
                  << "\n  actual:   " << joined(recorder.tokens) << "\n";
      }
      // Errors are compared apart from the tokens and never fail a run.
      const std::multiset<std::string> actualErrors(recorder.errors.begin(), recorder.errors.end());
      if (actualErrors == expectedErrors) ++totals.errorsMatched;
      if (actualErrors == tokenizerErrors) ++totals.tokenizerErrorsMatched;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: html5lib_tokenizer_runner FOLDER [KNOWN_FAILURES]\n";
    return 2;
  }
  const fs::path folder = argv[1];
  std::error_code ec;
  // The overload with an error code does not throw; a folder that cannot be examined is treated
  // like a missing one.
  if (!fs::is_directory(folder, ec)) {
    // Under CI=true a missing suite fails, so CI never passes by skipping it.
    if (reporow::html::testing::missingSharedIsFailure()) {
      std::cout << "html5lib tokenizer tests failed (CI=true): no folder " << folder.string()
                << "\n";
      return 1;
    }
    std::cout << "html5lib tokenizer tests skipped: no folder " << folder.string() << "\n";
    return 0;
  }
  const std::vector<KnownFailure> known = readKnownFailures(argc > 2 ? argv[2] : "");

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".test") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes the report come out in the same order each time.
  std::sort(files.begin(), files.end());

  Totals totals;
  for (const fs::path& path : files) {
    std::string content;
    JsonValue root;
    std::string error;
    const std::string file = path.filename().string();
    // If reading fails, the parser is not called and the message ends with an empty error text.
    if (!readFile(path, content) || !parseJson(content, root, error)) {
      std::cout << "FAIL " << file << ": cannot read: " << error << "\n";
      ++totals.failed;
      continue;
    }
    // xmlViolation.test holds "xmlViolationTests", which expect the infoset
    // coercion of 13.2.9 on top of tokenizing; only "tests" apply here.
    const JsonValue* tests = root.find("tests");
    // A file without a "tests" member is passed over and counts neither way.
    if (!tests) continue;
    for (const JsonValue& test : tests->items) runCase(file, test, known, totals);
  }
  const int runs = totals.passed + totals.failed + totals.known;
  std::cout << "parse error codes (informational): as expected in " << totals.errorsMatched
            << " of " << runs
            << " runs; leaving out the input stream errors, which are not reported, in "
            << totals.tokenizerErrorsMatched << "\n";
  if (totals.known != 0) std::cout << totals.known << " known failures\n";
  std::cout << totals.passed << " passed, " << totals.failed << " failed\n";
  // Known failures are reported above but leave the status at 0.
  return totals.failed == 0 ? 0 : 1;
}
