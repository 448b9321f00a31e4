// Reading the command line and writing the usage screen, both from the
// command's option table.
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "reporow/options.h"
#include "reporow/text.h"

namespace reporow::options {

namespace {

// The accepted texts of a switch value.
bool parseSwitchValue(std::string_view text, bool& value) {
  static constexpr std::array<std::string_view, 6> kTrue{"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse{"0", "f", "F", "FALSE", "false", "False"};
  for (std::string_view word : kTrue) {
    if (text == word) return value = true, true;
  }
  for (std::string_view word : kFalse) {
    if (text == word) return value = false, true;
  }
  return false;
}

enum class Rejection : std::uint8_t {
  BadSyntax,
  NotDefined,
  BadSwitchValue,
  MissingArgument,
  NotANumber,
  OutOfRange,
  NotADuration,
  NotPositive,
};

enum class NumberReading : std::uint8_t { Read, NotANumber, OutOfRange };

// Decimal digits with an optional sign, nothing else.
NumberReading parseNumber(std::string_view text, const OptionSpec& spec, long& value) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, text::ascii::isDigit)) {
    return NumberReading::NotANumber;
  }
  if (text[0] == '+') text.remove_prefix(1);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range || value < spec.minimum || value > spec.maximum) {
    return NumberReading::OutOfRange;
  }
  return NumberReading::Read;
}

// The message line for each way an argument is rejected. What was typed is
// shown with its control characters escaped.
std::string rejectionMessage(Rejection rejection, std::string_view argument, const OptionSpec* spec,
                             std::string_view name, std::string_view value) {
  switch (rejection) {
    case Rejection::BadSyntax:
      return "bad flag syntax: " + text::escapeControls(argument);
    case Rejection::NotDefined:
      return "flag provided but not defined: -" + text::escapeControls(name);
    case Rejection::BadSwitchValue:
      return "invalid boolean value " + text::quoteForMessage(value) + " for -" +
             text::escapeControls(name) + ": parse error";
    case Rejection::MissingArgument:
      return "flag needs an argument: -" + text::escapeControls(name);
    case Rejection::NotANumber:
      return "invalid value " + text::quoteForMessage(value) + " for -" +
             text::escapeControls(name) + ": not a whole number";
    case Rejection::OutOfRange:
      return "invalid value " + text::quoteForMessage(value) + " for -" +
             text::escapeControls(name) + ": out of range (" + std::to_string(spec->minimum) +
             " to " + std::to_string(spec->maximum) + ")";
    case Rejection::NotADuration:
      return "invalid value " + text::quoteForMessage(value) + " for -" +
             text::escapeControls(name) + ": not a duration (such as 90s, 2m, 1m30s or 500ms)";
    case Rejection::NotPositive:
      return "invalid value " + text::quoteForMessage(value) + " for -" +
             text::escapeControls(name) + ": not a positive duration";
  }
  return {};
}

ParseResult rejected(Rejection rejection, std::string_view argument,
                     const OptionSpec* spec = nullptr, std::string_view name = {},
                     std::string_view value = {}) {
  ParseResult result;
  result.outcome = ParseOutcome::Rejected;
  result.message = rejectionMessage(rejection, argument, spec, name, value);
  return result;
}

}  // namespace

ParseResult parseCommandLine(std::span<const OptionSpec> table,
                             std::span<const std::string_view> arguments) {
  ParseResult result;
  result.values.resize(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    result.values[i].on = table[i].defaultOn;
    result.values[i].number = table[i].defaultNumber;
    result.values[i].duration = table[i].defaultDuration;
  }
  std::size_t next = 0;
  while (next < arguments.size()) {
    std::string_view argument = arguments[next];
    // An empty argument, a lone "-" or a non-option ends the options.
    if (argument.size() < 2 || argument[0] != '-') break;
    std::size_t dashes = 1;
    if (argument[1] == '-') {
      dashes = 2;
      if (argument.size() == 2) {  // "--" ends the options and is consumed
        ++next;
        break;
      }
    }
    ++next;
    std::string_view rest = argument.substr(dashes);
    if (rest.empty() || rest[0] == '-' || rest[0] == '=') {
      return rejected(Rejection::BadSyntax, argument);
    }
    std::size_t equals = rest.find('=', 1);
    bool hasValue = equals != std::string_view::npos;
    std::string_view name = rest.substr(0, equals);
    std::string_view value = hasValue ? rest.substr(equals + 1) : std::string_view{};

    std::size_t index = indexOf(table, name);
    if (index == table.size()) {
      if (name == "h" || name == "help") {
        result.outcome = ParseOutcome::HelpRequested;
        return result;
      }
      return rejected(Rejection::NotDefined, argument, nullptr, name);
    }
    const OptionSpec& spec = table[index];
    OptionValue& target = result.values[index];
    if (spec.kind == OptionKind::Switch) {
      bool on = true;
      if (hasValue && !parseSwitchValue(value, on)) {
        return rejected(Rejection::BadSwitchValue, argument, &spec, name, value);
      }
      target.on = on;
    } else {
      if (!hasValue) {
        // The next argument is the value, whatever it looks like.
        if (next == arguments.size()) {
          return rejected(Rejection::MissingArgument, argument, &spec, name);
        }
        value = arguments[next++];
      }
      if (spec.kind == OptionKind::Text) {
        target.text = std::string(value);
      } else if (spec.kind == OptionKind::Duration) {
        std::optional<std::chrono::nanoseconds> duration = parseDuration(value);
        if (!duration) return rejected(Rejection::NotADuration, argument, &spec, name, value);
        if (duration->count() <= 0) {
          return rejected(Rejection::NotPositive, argument, &spec, name, value);
        }
        target.duration = *duration;
      } else {
        switch (parseNumber(value, spec, target.number)) {
          case NumberReading::Read:
            break;
          case NumberReading::NotANumber:
            return rejected(Rejection::NotANumber, argument, &spec, name, value);
          case NumberReading::OutOfRange:
            return rejected(Rejection::OutOfRange, argument, &spec, name, value);
        }
      }
    }
    target.given = true;
  }
  for (const OptionValue& value : result.values) result.optionsSet += value.given ? 1 : 0;
  result.operandsStart = next;
  return result;
}

namespace {

// "  -name TYPE", a newline, four spaces and a tab, then the help text with
// the same indent after each of its own newlines, then a newline.
void appendEntry(std::string& screen, std::string_view head, std::string_view help) {
  static constexpr std::string_view kHelpIndent = "\n    \t";
  screen += "  ";
  screen += head;
  screen += kHelpIndent;
  for (char c : help) {
    if (c == '\n') {
      screen += kHelpIndent;
    } else {
      screen += c;
    }
  }
  screen += '\n';
}

}  // namespace

std::string usageScreen(std::string_view invocationName, std::span<const OptionSpec> table,
                        std::span<const OperandSpec> operands) {
  std::string screen = "Usage of " + text::escapeControls(invocationName) + ":\n";
  for (const OptionSpec& spec : table) {
    std::string head = "-" + std::string(spec.name);
    if (spec.kind == OptionKind::Text) head += " string";
    if (spec.kind == OptionKind::Number) head += " int";
    if (spec.kind == OptionKind::Duration) head += " duration";
    appendEntry(screen, head, spec.help);
  }
  for (const OperandSpec& operand : operands) appendEntry(screen, operand.name, operand.help);
  return screen;
}

}  // namespace reporow::options
