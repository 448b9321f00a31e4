// Fuzzes the command-line parser. The input is an argument vector: its pieces
// split at NUL bytes, the first being the invocation name. With each command's
// option table, the parser's result must be one of its three outcomes and
// agree, message text, values and the start of the operands included, with a
// plain model of the syntax written here from the commands' documentation; the
// quoted form of any value must read back to the value; the usage screens must
// keep their shape.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "one_row/options.h"
#include "reporow/options.h"
#include "reporow/text.h"
#include "table/options.h"

namespace {

using reporow::fuzz::check;
using reporow::options::OptionKind;
using reporow::options::OptionSpec;
using reporow::options::OptionValue;
using reporow::options::ParseOutcome;
using reporow::options::ParseResult;

// A whole number as the syntax defines it: decimal digits with an optional
// sign, within the option's range.
enum class NumberText { Accepted, NotANumber, OutOfRange };
// Fills `number` only once the digits have passed both the syntax and the length test, so after
// NotANumber it keeps its old value. An OutOfRange found by the final comparison has already
// written it.
NumberText modelNumber(std::string_view value, const OptionSpec& spec, long& number) {
  bool negative = !value.empty() && value[0] == '-';
  // The condition converts to 0 or 1, the count of sign characters to skip: "-7" leaves "7", and
  // an empty value stays empty without a read of its first character.
  std::string_view digits = value.substr(!value.empty() && (value[0] == '-' || value[0] == '+'));
  if (digits.empty()) return NumberText::NotANumber;
  for (char c : digits) {
    if (c < '0' || c > '9') return NumberText::NotANumber;
  }
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  // Eighteen digits stay below 10^18, so the loop below cannot overflow a 64-bit long. Leading
  // zeros must be gone first, or a long run of them before a small number would count as too
  // large. The shortcut holds as long as no option's range needs nineteen digits.
  if (digits.size() > 18) return NumberText::OutOfRange;
  long magnitude = 0;
  for (char c : digits) magnitude = magnitude * 10 + (c - '0');
  number = negative ? -magnitude : magnitude;
  return number < spec.minimum || number > spec.maximum ? NumberText::OutOfRange
                                                        : NumberText::Accepted;
}

// A non-negative whole number as its decimal digits, most significant first,
// without leading zeros (zero is empty): enough arithmetic for the model of
// durations below.
using Decimal = std::vector<int>;

// Skips zeros until the first other digit, so "007" gives {7} and "000" gives the empty number.
// lessThan relies on this form.
Decimal decimalOf(std::string_view digits) {
  Decimal number;
  for (char c : digits) {
    if (!number.empty() || c != '0') number.push_back(c - '0');
  }
  return number;
}

// Long multiplication: the digits at i and j add into slot i + j + 1, and carries then move left
// from the last slot. For 12 times 34 the slots are 0, 3, 10, 8 and after carrying 0, 4, 0, 8,
// which decimalOf turns into 408. Slot 0 receives carries alone, and every slot ends as one digit
// because a product has no more digits than its factors together.
Decimal product(const Decimal& a, const Decimal& b) {
  if (a.empty() || b.empty()) return {};
  std::vector<long> sums(a.size() + b.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) sums[i + j + 1] += a[i] * b[j];
  }
  for (std::size_t k = sums.size() - 1; k > 0; --k) {
    sums[k - 1] += sums[k] / 10;
    sums[k] %= 10;
  }
  std::string digits;
  for (long d : sums) digits += static_cast<char>('0' + d);
  return decimalOf(digits);
}

// Adds from the last digit backwards and goes on while a carry is left: 95 + 7 gives 2, then 0,
// then the carry 1, so {1, 0, 2}. Two empty numbers give an empty one, and operands without
// leading zeros give a sum without them.
Decimal sum(const Decimal& a, const Decimal& b) {
  Decimal out;
  int carry = 0;
  for (std::size_t k = 0; k < std::max(a.size(), b.size()) || carry; ++k) {
    int d = carry;
    if (k < a.size()) d += a[a.size() - 1 - k];
    if (k < b.size()) d += b[b.size() - 1 - k];
    out.insert(out.begin(), d % 10);
    carry = d / 10;
  }
  return out;
}

// Without leading zeros the number with more digits is the larger, and at equal length the
// vector's element-by-element order is the numeric order. A leading zero in either operand would
// break both steps.
bool lessThan(const Decimal& a, const Decimal& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// A duration as the syntax defines it, an optional sign and then numbers with
// an optional fraction, each followed by a unit, or "0"; its value the exact
// sum of each number times its unit, less any fraction of a nanosecond, and
// within a signed 64-bit count of nanoseconds.
std::optional<long long> modelDuration(std::string_view text) {
  // The micro sign (U+00B5) and the Greek small mu (U+03BC) look alike but are different
  // characters, so each needs its own entry.
  static const std::vector<std::pair<std::string_view, std::string_view>> kUnits = {
      {"ns", "1"},       {"us", "1000"},      {"\u00b5s", "1000"},  {"\u03bcs", "1000"},
      {"ms", "1000000"}, {"s", "1000000000"}, {"m", "60000000000"}, {"h", "3600000000000"}};
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Tested after the sign is taken off, so "-0" and "+0" are zero too. It is the one number that
  // may stand without a unit; "00" goes on to the loop and is refused there.
  if (text == "0") return 0;
  if (text.empty()) return std::nullopt;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  Decimal total;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string whole, fraction;
    while (i < text.size() && isDigit(text[i])) whole += text[i++];
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && isDigit(text[i])) fraction += text[i++];
    }
    // One side of the point is enough: "1.s" and ".5s" pass, ".s" does not.
    if (whole.empty() && fraction.empty()) return std::nullopt;
    // The unit is everything up to the next digit or point, so a sign inside the text becomes part
    // of it: "1h-5m" looks up "h-" and is refused. A number at the very end looks up an empty
    // unit, which is not in the table either.
    std::size_t unitStart = i;
    while (i < text.size() && text[i] != '.' && !isDigit(text[i])) ++i;
    std::string_view unit = text.substr(unitStart, i - unitStart);
    auto known = std::find_if(kUnits.begin(), kUnits.end(),
                              [unit](const auto& entry) { return entry.first == unit; });
    if (known == kUnits.end()) return std::nullopt;
    Decimal scaled = product(decimalOf(whole + fraction), decimalOf(known->second));
    // Whole and fraction were multiplied as one integer, so cutting as many digits as the fraction
    // has divides by that power of ten and rounds down. "1.5s" becomes 15 times 10^9, and one
    // digit less leaves 1500000000. With too few digits the result is zero, as for "0.5ns". The
    // cut is made for each term, so "0.5ns0.5ns" is zero, not one.
    scaled.resize(scaled.size() > fraction.size() ? scaled.size() - fraction.size() : 0);
    total = sum(total, scaled);
  }
  const Decimal limit = decimalOf("9223372036854775808");  // 2^63
  // The signed range is lopsided: a total of exactly 2^63 is allowed with a minus sign only.
  if (lessThan(limit, total) || (!negative && !lessThan(total, limit))) return std::nullopt;
  // Here the total is 2^63 and negative. It is returned directly because the loop below would
  // overflow while building the magnitude before negating it.
  if (!lessThan(total, limit)) return std::numeric_limits<long long>::min();
  long long value = 0;
  for (int d : total) value = value * 10 + d;
  return negative ? -value : value;
}

// The syntax, read left to right, as a straight loop over the arguments.
ParseResult modelParse(std::span<const OptionSpec> table,
                       const std::vector<std::string_view>& args) {
  // One value is pushed for each option in table order, so the same index serves `table` and
  // `result.values`, here and in checkAgainstModel.
  ParseResult result;
  for (const OptionSpec& spec : table) {
    OptionValue value;
    value.on = spec.defaultOn;
    value.number = spec.defaultNumber;
    value.duration = spec.defaultDuration;
    result.values.push_back(value);
  }
  // Holds names rather than a count, so an option given twice counts once in optionsSet. The views
  // point into the arguments' text.
  std::set<std::string_view> given;
  auto reject = [&result](std::string message) {
    result.outcome = ParseOutcome::Rejected;
    result.message = std::move(message);
    return result;
  };
  // Both helpers are the library's own, so a mistake in them would show up equally in both
  // messages. The checks in unquote and checkNoRawControls cover them independently.
  auto quoted = [](std::string_view value) { return reporow::text::quoteForMessage(value); };
  auto shown = [](std::string_view name) { return reporow::text::escapeControls(name); };
  std::size_t i = 0;
  while (i < args.size()) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // empty, a lone "-", or no dash
    ++i;
    // Comes after the increment, so "--" is consumed and the operands start behind it, whereas the
    // break above leaves its argument as the first operand. It must also precede the syntax test,
    // which would reject "--" for having no name.
    if (arg == "--") break;
    // One dash and two mean the same. A third dash stays in `rest` and is rejected below.
    std::string_view rest = arg.substr(arg[1] == '-' ? 2 : 1);
    if (rest.empty() || rest[0] == '-' || rest[0] == '=') {
      return reject("bad flag syntax: " + shown(arg));
    }
    // The first "=" divides name from value, so "-url=a=b" gives the value "a=b". "-url=" has a
    // value, the empty one, while "-url" has none and takes the next argument.
    std::size_t equals = rest.find('=', 1);
    bool hasValue = equals != std::string_view::npos;
    std::string_view name = rest.substr(0, equals);
    std::string_view value = hasValue ? rest.substr(equals + 1) : std::string_view();
    std::size_t index = 0;
    while (index < table.size() && table[index].name != name) ++index;
    if (index == table.size()) {
      // Looked at only when the table has no such option, so a table may define its own "h" or
      // "help". A value is ignored, and later arguments are not read, so an error after the help
      // option goes unreported.
      if (name == "h" || name == "help") {
        result.outcome = ParseOutcome::HelpRequested;
        return result;
      }
      return reject("flag provided but not defined: -" + shown(name));
    }
    const OptionSpec& spec = table[index];
    OptionValue& target = result.values[index];
    // A switch takes a value only through "=": in "-align false" the switch is turned on and
    // "false" is the first operand.
    if (spec.kind == OptionKind::Switch) {
      if (!hasValue) {
        target.on = true;
      } else if (value == "1" || value == "t" || value == "T" || value == "TRUE" ||
                 value == "true" || value == "True") {
        target.on = true;
      } else if (value == "0" || value == "f" || value == "F" || value == "FALSE" ||
                 value == "false" || value == "False") {
        target.on = false;
      } else {
        return reject("invalid boolean value " + quoted(value) + " for -" + shown(name) +
                      ": parse error");
      }
    } else {
      if (!hasValue) {
        // `i` is already past the option itself. The next argument is taken whatever it looks
        // like, even with a leading dash or as "--".
        if (i == args.size()) return reject("flag needs an argument: -" + shown(name));
        value = args[i++];
      }
      if (spec.kind == OptionKind::Text) {
        target.text = std::string(value);
      } else if (spec.kind == OptionKind::Duration) {
        std::optional<long long> ns = modelDuration(value);
        if (!ns) {
          return reject("invalid value " + quoted(value) + " for -" + shown(name) +
                        ": not a duration (such as 90s, 2m, 1m30s or 500ms)");
        }
        if (*ns <= 0) {
          return reject("invalid value " + quoted(value) + " for -" + shown(name) +
                        ": not a positive duration");
        }
        target.duration = std::chrono::nanoseconds(*ns);
      } else {
        // Writes straight into the target. A rejected number may leave its value there, which does
        // no harm since values are compared for parsed results only.
        switch (modelNumber(value, spec, target.number)) {
          case NumberText::Accepted:
            break;
          case NumberText::NotANumber:
            return reject("invalid value " + quoted(value) + " for -" + shown(name) +
                          ": not a whole number");
          case NumberText::OutOfRange:
            return reject("invalid value " + quoted(value) + " for -" + shown(name) +
                          ": out of range (" + std::to_string(spec.minimum) + " to " +
                          std::to_string(spec.maximum) + ")");
        }
      }
    }
    target.given = true;
    given.insert(name);
  }
  result.optionsSet = static_cast<int>(given.size());
  result.operandsStart = i;
  return result;
}

// Accepts lower-case digits only, so an upper-case hex digit in a message is a finding.
unsigned hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  check(c >= 'a' && c <= 'f', "a quoted value uses a hex digit other than 0-9a-f");
  return static_cast<unsigned>(c - 'a' + 10);
}

// The ranges are those of one to four bytes of UTF-8. U+00E9 takes two: 0xE9 >> 6 is 3, giving
// 0xC3, and the low six bits 0x29 give 0xA9.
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
  // The length is tested first: it guards front() and back() on an empty text, and a single quote
  // character would otherwise pass as both the opening and the closing one.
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
    // Starts with `i` on the escape's letter and leaves it on the last digit, from where the
    // loop's own increment moves on. In the body \x1b, `i` is 1 and the size 4, so 1 + 2 < 4 holds
    // and both digits are there.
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

void checkUsageScreens(std::string_view invocationName) {
  // The screens are expected to show the escaped name. A raw line feed in it would also upset the
  // line count below.
  std::string name = reporow::text::escapeControls(invocationName);
  reporow::fuzz::checkSameText("Usage of " + name +
                                   ":\n  -isFirst\n    \tif you add new type, it use\n"
                                   "  -url string\n    \tgithub / gitlab / bitbucket url\n",
                               reporow::options::usageScreen(invocationName, reporow::kRowOptions),
                               "reporow's usage screen lost its fixed shape");
  std::string table = reporow::options::usageScreen(invocationName, reporow::kTableOptions,
                                                    reporow::kTableOperands);
  check(table.starts_with("Usage of " + name + ":\n  -align\n    \t"),
        "reporow-table's usage screen lost its first entry", table);
  // One heading line, then two lines for each option and operand: three options and two operands
  // would make 11.
  check(
      std::count(table.begin(), table.end(), '\n') ==
          1 + 2 * static_cast<long>(reporow::kTableOptions.size() + reporow::kTableOperands.size()),
      "reporow-table's usage screen has other lines than its entries", table);
}

// Runs the parser and the model over `args` with `table`; they must agree.
void checkAgainstModel(std::span<const OptionSpec> table,
                       const std::vector<std::string_view>& args) {
  ParseResult actual = reporow::options::parseCommandLine(table, args);
  ParseResult expected = modelParse(table, args);
  check(actual.outcome == ParseOutcome::Parsed || actual.outcome == ParseOutcome::HelpRequested ||
            actual.outcome == ParseOutcome::Rejected,
        "the parser gave an outcome it does not define");
  check(actual.outcome == expected.outcome, "the parser's outcome differs from the syntax's");
  reporow::fuzz::checkSameText(expected.message, actual.message,
                               "the parser's message differs from the syntax's");
  reporow::fuzz::checkNoRawControls(actual.message, "a message holds a raw control character");
  // For the other outcomes modelParse returns early, with the operands' start and the count not
  // filled in and the values perhaps half set, so there is nothing more to compare.
  if (actual.outcome != ParseOutcome::Parsed) return;
  check(actual.optionsSet == expected.optionsSet,
        "the count of options set differs from the syntax's");
  check(actual.operandsStart == expected.operandsStart,
        "the operands start elsewhere than the syntax says");
  for (std::size_t i = 0; i < table.size(); ++i) {
    const OptionValue& a = actual.values[i];
    const OptionValue& e = expected.values[i];
    check(a.given == e.given && a.on == e.on && a.text == e.text && a.number == e.number &&
              a.duration == e.duration,
          "an option's value differs from the syntax's", table[i].name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> pieces;
  // Runs at least once, so even an empty input gives one empty piece, and front() and begin() + 1
  // below are valid. A NUL at the end adds an empty last piece: "a", NUL gives "a" and "".
  for (std::size_t start = 0;;) {
    std::size_t end = input.find('\0', start);
    pieces.push_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::vector<std::string_view> args(pieces.begin() + 1, pieces.end());

  checkAgainstModel(reporow::kRowOptions, args);
  checkAgainstModel(reporow::kTableOptions, args);

  for (std::string_view piece : pieces) {
    check(unquote(reporow::text::quoteForMessage(piece)) == piece,
          "a quoted value does not read back to the value", piece);
    // Every duration read is written back as a text that reads as the same.
    if (auto duration = reporow::options::parseDuration(piece)) {
      // If the written text does not parse at all, the empty result differs from the duration and
      // fails the check as well.
      check(reporow::options::parseDuration(reporow::options::durationText(*duration)) == duration,
            "a duration's text does not read back to the duration", piece);
    }
  }
  checkUsageScreens(pieces.front());
  return 0;
}
