// Fuzzes the command-line parser. The input is an argument vector: its pieces
// split at NUL bytes, the first being the invocation name. The parser's result
// must be one of its three outcomes and agree, message text included, with a
// plain model of the syntax written here from the command's documentation; the
// quoted form of any value must read back to the value; the usage screen must
// have its fixed shape.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "reporow/options.h"
#include "reporow/text.h"

namespace {

using reporow::fuzz::check;
using reporow::options::ParseOutcome;
using reporow::options::ParseResult;

// The syntax, read left to right, as a straight loop over the arguments.
ParseResult modelParse(const std::vector<std::string_view>& args) {
  ParseResult result;
  std::set<std::string_view> given;
  auto reject = [&result](std::string message) {
    result.outcome = ParseOutcome::Rejected;
    result.message = std::move(message);
    return result;
  };
  std::size_t i = 0;
  while (i < args.size()) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // empty, a lone "-", or no dash
    ++i;
    if (arg == "--") break;
    std::string_view rest = arg.substr(arg[1] == '-' ? 2 : 1);
    if (rest.empty() || rest[0] == '-' || rest[0] == '=') {
      return reject("bad flag syntax: " + reporow::text::escapeControls(arg));
    }
    std::size_t equals = rest.find('=', 1);
    bool hasValue = equals != std::string_view::npos;
    std::string_view name = rest.substr(0, equals);
    std::string_view value = hasValue ? rest.substr(equals + 1) : std::string_view();
    if (name == "isFirst") {
      if (!hasValue) {
        result.values.first = true;
      } else if (value == "1" || value == "t" || value == "T" || value == "TRUE" ||
                 value == "true" || value == "True") {
        result.values.first = true;
      } else if (value == "0" || value == "f" || value == "F" || value == "FALSE" ||
                 value == "false" || value == "False") {
        result.values.first = false;
      } else {
        return reject("invalid boolean value " + reporow::text::quoteForMessage(value) +
                      " for -isFirst: parse error");
      }
    } else if (name == "url") {
      if (hasValue) {
        result.values.repourl = std::string(value);
      } else if (i < args.size()) {
        result.values.repourl = std::string(args[i++]);
      } else {
        return reject("flag needs an argument: -url");
      }
    } else if (name == "h" || name == "help") {
      result.outcome = ParseOutcome::HelpRequested;
      return result;
    } else {
      return reject("flag provided but not defined: -" + reporow::text::escapeControls(name));
    }
    given.insert(name);
  }
  result.values.optionsSet = static_cast<int>(given.size());
  return result;
}

unsigned hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  check(c >= 'a' && c <= 'f', "a quoted value uses a hex digit other than 0-9a-f");
  return static_cast<unsigned>(c - 'a' + 10);
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads a quoted value back, checking on the way that it holds no raw control
// byte and only the escapes the message format defines.
std::string unquote(std::string_view quoted) {
  check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"',
        "a quoted value is not in double quotes", quoted);
  std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    auto c = static_cast<unsigned char>(body[i]);
    check(c >= 0x20 && c != 0x7F, "a quoted value holds a raw control byte", quoted);
    check(c != '"', "a quoted value holds an unescaped double quote", quoted);
    if (c != '\\') {
      out += body[i];
      continue;
    }
    check(i + 1 < body.size(), "a quoted value ends in a lone backslash", quoted);
    char kind = body[++i];
    auto hex = [&](std::size_t digits) {
      check(i + digits < body.size(), "a quoted value has a short hex escape", quoted);
      std::uint32_t value = 0;
      for (std::size_t d = 0; d < digits; ++d) value = value * 16 + hexValue(body[++i]);
      return value;
    };
    switch (kind) {
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'x':
        out += static_cast<char>(hex(2));
        break;
      case 'u':
        appendUtf8(out, hex(4));
        break;
      case 'U':
        appendUtf8(out, hex(8));
        break;
      default:
        reporow::fuzz::fail("a quoted value holds an unknown escape", quoted);
    }
  }
  return out;
}

void checkUsageScreen(std::string_view invocationName) {
  std::string expected = "Usage of " + reporow::text::escapeControls(invocationName) +
                         ":\n  -isFirst\n    \tif you add new type, it use\n"
                         "  -url string\n    \tgithub / gitlab / bitbucket url\n";
  reporow::fuzz::checkSameText(expected, reporow::options::usageScreen(invocationName),
                               "the usage screen lost its fixed shape");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    std::size_t end = input.find('\0', start);
    pieces.push_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::vector<std::string_view> args(pieces.begin() + 1, pieces.end());

  ParseResult actual = reporow::options::parseCommandLine(args);
  ParseResult expected = modelParse(args);
  check(actual.outcome == ParseOutcome::Parsed || actual.outcome == ParseOutcome::HelpRequested ||
            actual.outcome == ParseOutcome::Rejected,
        "the parser gave an outcome it does not define");
  check(actual.outcome == expected.outcome, "the parser's outcome differs from the syntax's");
  reporow::fuzz::checkSameText(expected.message, actual.message,
                               "the parser's message differs from the syntax's");
  for (unsigned char c : actual.message) {
    check(c >= 0x20 && c != 0x7F, "a message holds a raw control character", actual.message);
  }
  if (actual.outcome == ParseOutcome::Parsed) {
    check(actual.values.optionsSet == expected.values.optionsSet,
          "the count of options set differs from the syntax's");
    check(actual.values.first == expected.values.first, "isFirst differs from the syntax's");
    check(actual.values.repourl == expected.values.repourl, "url differs from the syntax's",
          actual.values.repourl);
  }

  for (std::string_view piece : pieces) {
    check(unquote(reporow::text::quoteForMessage(piece)) == piece,
          "a quoted value does not read back to the value", piece);
  }
  checkUsageScreen(pieces.front());
  return 0;
}
