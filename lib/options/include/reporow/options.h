// The command line: the two options, their syntax, messages and usage screen.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace reporow::options {

enum class OptionKind : std::uint8_t { Switch, Text };
enum class OptionId : std::uint8_t { IsFirst, Url };

struct OptionSpec {
  std::string_view name;
  OptionKind kind;
  std::string_view help;
  OptionId id;
};

// Every option the command defines, sorted by name: lookup and the usage screen
// both read this table.
inline constexpr std::array<OptionSpec, 2> kOptions{{
    {"isFirst", OptionKind::Switch, "if you add new type, it use", OptionId::IsFirst},
    {"url", OptionKind::Text, "github / gitlab / bitbucket url", OptionId::Url},
}};
static_assert(std::ranges::is_sorted(kOptions, {}, &OptionSpec::name));

// The values read from the command line.
struct Values {
  bool first = false;   // isFirst
  std::string repourl;  // url
  int optionsSet = 0;   // distinct options given and accepted
};

enum class ParseOutcome : std::uint8_t {
  Parsed,         // reading stopped normally; `values` holds the result
  HelpRequested,  // -h or -help
  Rejected,       // `message` says why
};

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::Parsed;
  Values values;
  std::string message;  // the message line, without its newline
};

// Reads the arguments that follow the invocation name, left to right.
ParseResult parseCommandLine(std::span<const std::string_view> arguments);

// The usage screen: a first line naming the invocation, then one entry per option.
std::string usageScreen(std::string_view invocationName);

}  // namespace reporow::options
