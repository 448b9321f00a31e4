// The command line: options read from a sorted table that each command
// defines, their syntax, messages and the usage screen built from the table.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reporow::options {

enum class OptionKind : std::uint8_t {
  Switch,  // true or false; takes a value only after "="
  Text,    // any text; "-name=VALUE" or "-name VALUE"
  Number,  // a whole number within [minimum, maximum]; given like a text
  // A positive length of time in Go's duration syntax ("90s", "1m30s",
  // "500ms"; see parseDuration); given like a text.
  Duration,
};

struct OptionSpec {
  std::string_view name;
  OptionKind kind;
  std::string_view help;
  bool defaultOn = false;                      // Switch
  long defaultNumber = 0;                      // Number
  long minimum = 0;                            // Number
  long maximum = 0;                            // Number
  std::chrono::nanoseconds defaultDuration{};  // Duration
};

// True when the names of `table` are in ascending byte order with no name twice:
// the usage screen lists the options in table order.
constexpr bool isSortedTable(std::span<const OptionSpec> table) {
  return std::ranges::adjacent_find(table, std::ranges::greater_equal{}, &OptionSpec::name) ==
         table.end();
}

// The value of one option after reading: its default unless it was given.
struct OptionValue {
  bool given = false;
  bool on = false;                      // Switch
  std::string text;                     // Text
  long number = 0;                      // Number
  std::chrono::nanoseconds duration{};  // Duration
};

enum class ParseOutcome : std::uint8_t {
  Parsed,         // reading stopped normally; `values` holds the result
  HelpRequested,  // -h or -help
  Rejected,       // `message` says why
};

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::Parsed;
  std::vector<OptionValue> values;  // one per table entry, in table order
  int optionsSet = 0;               // distinct options given and accepted
  // The index of the first argument not read as an option (after a "--" that
  // ended them): the operands start here.
  std::size_t operandsStart = 0;
  std::string message;  // the message line, without its newline
};

// Reads the arguments that follow the invocation name, left to right, against
// `table` (sorted by name; see isSortedTable).
ParseResult parseCommandLine(std::span<const OptionSpec> table,
                             std::span<const std::string_view> arguments);

// The index of the option named `name` in `table`; table.size() when absent.
constexpr std::size_t indexOf(std::span<const OptionSpec> table, std::string_view name) {
  auto at = std::ranges::find(table, name, &OptionSpec::name);
  return static_cast<std::size_t>(at - table.begin());
}

// An operand shown after the options on the usage screen, in the same layout.
struct OperandSpec {
  std::string_view name;
  std::string_view help;
};

// A length of time in Go's duration syntax: an optional sign, then one or more
// decimal numbers, each with an optional fraction and a unit ("ns", "us" or
// "\u00b5s" or "\u03bcs", "ms", "s", "m", "h"), such as "1h30m", "1.5s" or
// "-2m"; or "0" alone. Fractions of a nanosecond are dropped. None for any
// other text, and for a length past what a signed 64-bit count of nanoseconds
// holds (about 292 years).
std::optional<std::chrono::nanoseconds> parseDuration(std::string_view text);

// A duration as Go writes it: "2m0s", "1h30m0s", "1.5s", "500ms", "0s".
std::string durationText(std::chrono::nanoseconds duration);

// The usage screen: a first line naming the invocation, then one entry per
// option in table order, then one per operand.
std::string usageScreen(std::string_view invocationName, std::span<const OptionSpec> table,
                        std::span<const OperandSpec> operands = {});

}  // namespace reporow::options
