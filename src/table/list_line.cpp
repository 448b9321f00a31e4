// Reading the address of a line of list input.
#include "table/list_line.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "reporow/text.h"

namespace reporow::table {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isControlOrBlank(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiAlnum(char c) { return isAsciiLetter(c) || text::ascii::isDigit(c); }

// The text of a list item after its marker and the blanks that follow it;
// none when `line` is no list item.
std::optional<std::string_view> listItemText(std::string_view line) {
  std::size_t at = 0;
  if (line.front() == '-' || line.front() == '*' || line.front() == '+') {
    at = 1;
  } else {
    while (at < line.size() && at < 9 && text::ascii::isDigit(line[at])) ++at;
    if (at == 0 || at == line.size() || (line[at] != '.' && line[at] != ')')) return std::nullopt;
    ++at;
  }
  if (at < line.size() && !isBlank(line[at])) return std::nullopt;
  return text::ascii::trim(line.substr(at), " \t");
}

// `text` without a comment: from a "#" that opens it or follows a blank.
std::string_view withoutComment(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '#' && (at == 0 || isBlank(text[at - 1]))) {
      return text::ascii::trim(text.substr(0, at));
    }
  }
  return text;
}

// The link destination (and title) after the "(" at `open`, as CommonMark
// reads an inline link: "<ADDRESS>" or ADDRESS with balanced parentheses, an
// optional title, then ")". The destination, or none; `scanned` is where the
// reading stopped either way.
std::optional<std::string_view> destinationAt(std::string_view text, std::size_t open,
                                              std::size_t& scanned) {
  std::size_t at = open + 1;
  while (at < text.size() && isBlank(text[at])) ++at;
  std::size_t start = at;
  std::size_t end = at;
  if (at < text.size() && text[at] == '<') {
    start = ++at;
    while (at < text.size() && text[at] != '>' && text[at] != '<' && text[at] != '\n') {
      at += text[at] == '\\' ? 2 : 1;
    }
    scanned = at;
    if (at >= text.size() || text[at] != '>') return std::nullopt;
    end = at++;
  } else {
    int depth = 0;
    for (; at < text.size() && !isControlOrBlank(text[at]); ++at) {
      if (text[at] == '\\') {
        ++at;
      } else if (text[at] == '(') {
        ++depth;
      } else if (text[at] == ')' && depth-- == 0) {
        break;
      }
    }
    at = std::min(at, text.size());
    end = at;
  }
  while (at < text.size() && isBlank(text[at])) ++at;
  if (at < text.size() && (text[at] == '"' || text[at] == '\'' || text[at] == '(')) {
    char close = text[at] == '(' ? ')' : text[at];
    for (++at; at < text.size() && text[at] != close; ++at) {
      if (text[at] == '\\') ++at;
    }
    if (at < text.size()) ++at;
    while (at < text.size() && isBlank(text[at])) ++at;
  }
  scanned = at;
  if (at >= text.size() || text[at] != ')') return std::nullopt;
  // An address has no blank at its ends, even one written "< ADDRESS >".
  std::string_view address = text::ascii::trim(text.substr(start, end - start), " \t");
  if (address.empty()) return std::nullopt;
  return address;
}

// The ADDRESS of an autolink "<ADDRESS>" at `at`: a scheme of 2 to 32
// letters, digits, "+", "." or "-" (a letter first), a colon, then no blank,
// control, "<" or ">" up to the ">".
std::optional<std::string_view> autolinkAt(std::string_view text, std::size_t at) {
  std::size_t start = at + 1;
  std::size_t colon = start;
  while (colon < text.size() && colon - start < 33 &&
         (isAsciiAlnum(text[colon]) || text[colon] == '+' || text[colon] == '.' ||
          text[colon] == '-')) {
    ++colon;
  }
  if (colon - start < 2 || colon - start > 32 || !isAsciiLetter(text[start]) ||
      colon == text.size() || text[colon] != ':') {
    return std::nullopt;
  }
  std::size_t close = colon + 1;
  while (close < text.size() && !isControlOrBlank(text[close]) && text[close] != '<' &&
         text[close] != '>') {
    ++close;
  }
  if (close == text.size() || text[close] != '>') return std::nullopt;
  return text.substr(start, close - start);
}

// The "http://" or "https://" address that starts at `at`, as GitHub's
// Markdown links it: up to a blank or "<", without the punctuation that ends
// it (? ! . , : * _ ~), without a ")" that closes nothing, and without an
// entity reference at its end.
std::optional<std::string_view> bareAddressAt(std::string_view text, std::size_t at) {
  std::string_view rest = text.substr(at);
  std::size_t scheme = text::ascii::startsWithIgnoringCase(rest, "http://")    ? 7
                       : text::ascii::startsWithIgnoringCase(rest, "https://") ? 8
                                                                               : 0;
  if (scheme == 0 || (at > 0 && !isBlank(text[at - 1]) && text[at - 1] != '(' &&
                      text[at - 1] != '*' && text[at - 1] != '_' && text[at - 1] != '~')) {
    return std::nullopt;
  }
  std::size_t end = 0;
  long open = 0;
  long close = 0;
  while (end < rest.size() && !isControlOrBlank(rest[end]) && rest[end] != '<') {
    open += rest[end] == '(';
    close += rest[end] == ')';
    ++end;
  }
  for (;;) {
    char last = rest[end - 1];
    if (std::string_view("?!.,:*_~").find(last) != kNone) {
      --end;
    } else if (last == ')' && close > open) {
      --end;
      --close;
    } else if (last == ';') {
      std::size_t name = end - 1;
      while (name > 0 && isAsciiAlnum(rest[name - 1])) --name;
      if (name == 0 || name == end - 1 || rest[name - 1] != '&') break;
      end = name - 1;
    } else {
      break;
    }
    if (end <= scheme) return std::nullopt;
  }
  return rest.substr(0, end);
}

// Each "[" of `text` and the "]" that closes it, nested ones included
// (escaped brackets are none); kNone for one that is never closed.
std::vector<std::size_t> closingBrackets(std::string_view text) {
  std::vector<std::size_t> closing(text.size(), kNone);
  std::vector<std::size_t> open;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '[') {
      open.push_back(at);
    } else if (text[at] == ']' && !open.empty()) {
      closing[open.back()] = at;
      open.pop_back();
    }
  }
  return closing;
}

// The destination of the first link or autolink in `text`, or (`bare`) of
// the first bare http(s) address; only one that starts `text` unless
// `anywhere`. An image is no link, but a link may hold one.
std::optional<std::string_view> firstLink(std::string_view text, bool anywhere, bool bare) {
  std::vector<std::size_t> closing;
  for (std::size_t at = 0; at < text.size() && (anywhere || at == 0); ++at) {
    char c = text[at];
    if (c == '\\') {
      ++at;
    } else if (c == '<') {
      if (std::optional<std::string_view> address = autolinkAt(text, at)) return address;
    } else if (c == '[') {
      if (closing.empty()) closing = closingBrackets(text);
      std::size_t close = closing[at];
      if (close == kNone || close + 1 >= text.size() || text[close + 1] != '(') continue;
      std::size_t scanned = close + 1;
      std::optional<std::string_view> address = destinationAt(text, close + 1, scanned);
      if (address && (at == 0 || text[at - 1] != '!')) return address;
      // Neither an image's nor a broken link's text is searched again.
      at = std::max(at, scanned - 1);
    } else if (bare) {
      if (std::optional<std::string_view> address = bareAddressAt(text, at)) return address;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> addressOfListLine(std::string_view line) {
  std::string_view text = line;
  if (std::optional<std::string_view> item = listItemText(line)) {
    if (std::optional<std::string_view> link = firstLink(*item, true, true)) return link;
    text = *item;
  } else if (std::optional<std::string_view> link = firstLink(line, false, false)) {
    return link;
  }
  text = withoutComment(text);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace reporow::table
