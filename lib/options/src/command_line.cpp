// Reading the command line and writing the usage screen, both from kOptions.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "reporow/options.h"
#include "reporow/text.h"

namespace reporow::options {

namespace {

const OptionSpec* findOption(std::string_view name) {
  for (const OptionSpec& spec : kOptions) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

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

enum class Rejection : std::uint8_t { BadSyntax, NotDefined, BadSwitchValue, MissingArgument };

// The message line for each way an argument is rejected. What was typed is
// shown with its control characters escaped.
std::string rejectionMessage(Rejection rejection, std::string_view argument, std::string_view name,
                             std::string_view value) {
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
  }
  return {};
}

ParseResult rejected(Rejection rejection, std::string_view argument, std::string_view name = {},
                     std::string_view value = {}) {
  ParseResult result;
  result.outcome = ParseOutcome::Rejected;
  result.message = rejectionMessage(rejection, argument, name, value);
  return result;
}

}  // namespace

ParseResult parseCommandLine(std::span<const std::string_view> arguments) {
  ParseResult result;
  std::array<bool, kOptions.size()> given{};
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

    const OptionSpec* spec = findOption(name);
    if (spec == nullptr) {
      if (name == "h" || name == "help") {
        result.outcome = ParseOutcome::HelpRequested;
        return result;
      }
      return rejected(Rejection::NotDefined, argument, name);
    }
    switch (spec->kind) {
      case OptionKind::Switch: {
        bool on = true;
        if (hasValue && !parseSwitchValue(value, on)) {
          return rejected(Rejection::BadSwitchValue, argument, name, value);
        }
        result.values.first = on;
        break;
      }
      case OptionKind::Text:
        if (!hasValue) {
          // The next argument is the value, whatever it looks like.
          if (next == arguments.size()) return rejected(Rejection::MissingArgument, argument, name);
          value = arguments[next++];
        }
        result.values.repourl = std::string(value);
        break;
    }
    given[spec - kOptions.data()] = true;
  }
  for (bool set : given) result.values.optionsSet += set ? 1 : 0;
  return result;
}

std::string usageScreen(std::string_view invocationName) {
  static constexpr std::string_view kHelpIndent = "\n    \t";
  std::string screen = "Usage of " + text::escapeControls(invocationName) + ":\n";
  for (const OptionSpec& spec : kOptions) {
    screen += "  -";
    screen += spec.name;
    if (spec.kind == OptionKind::Text) screen += " string";
    screen += kHelpIndent;
    for (char c : spec.help) {
      if (c == '\n') {
        screen += kHelpIndent;
      } else {
        screen += c;
      }
    }
    screen += '\n';
  }
  return screen;
}

}  // namespace reporow::options
