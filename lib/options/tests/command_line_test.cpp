/*
 * Runs parseCommandLine and usageScreen on small constant option tables and compares what comes
 * back. Most tests are a list of cases and a loop: each argument list is parsed, then the outcome
 * is checked together with the message, values, count or stopping position, and describe labels a
 * failure with the arguments behind it. The switch-and-text table goes through parseArgs and its
 * values are read at positions looked up by name. The number table is passed directly and its
 * values are read at literal positions, so the order of its rows matters to the assertions. Error
 * messages are compared whole, so a change in wording or escaping fails here.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "reporow/options.h"

namespace reporow::options {
namespace {

// A table of each kind of option: a switch and a text, as one command has
// them, and a number with a range and a switch that defaults to true, as
// another has them.
constexpr std::array<OptionSpec, 2> kSwitchAndText{{
    {"isFirst", OptionKind::Switch, "if you add new type, it use"},
    {"url", OptionKind::Text, "github / gitlab / bitbucket url"},
}};
// Checked at compile time: a row added out of the order isSortedTable demands stops the build
// instead of failing a test.
static_assert(isSortedTable(kSwitchAndText));
// Parsed values sit at the same positions as the table's rows. Looking the position up by name
// keeps the assertions right when a new row moves these two.
constexpr std::size_t kIsFirst = indexOf(kSwitchAndText, "isFirst");
constexpr std::size_t kUrl = indexOf(kSwitchAndText, "url");

// NumbersAndDefaults reads these rows as values[0], values[1] and values[2], so a row added before
// or between them means changing those indexes. The line break in the help of progress gives the
// last usage test its second indented help line.
constexpr std::array<OptionSpec, 3> kNumberTable{{
    {.name = "j",
     .kind = OptionKind::Number,
     .help = "jobs",
     .defaultNumber = 8,
     .minimum = 1,
     .maximum = 64},
    {.name = "noHeader", .kind = OptionKind::Switch, .help = "no header"},
    {.name = "progress", .kind = OptionKind::Switch, .help = "progress\nline", .defaultOn = true},
}};
static_assert(isSortedTable(kNumberTable));

// Fixes the table so that a test can pass a braced list directly. The views in the lists point at
// string literals, which outlive every result.
ParseResult parseArgs(const std::vector<std::string_view>& args) {
  return parseCommandLine(kSwitchAndText, args);
}

// Brackets make empty arguments and the borders between arguments visible: {"-url", ""} becomes
// [-url][], while an empty list gives an empty string.
std::string describe(const std::vector<std::string_view>& args) {
  std::string text;
  for (std::string_view arg : args) {
    text += '[';
    text += arg;
    text += ']';
  }
  return text;
}

// The expected values are stated even for options that are not given, where they are the defaults:
// false and the empty string. optionsSet counts distinct options, not arguments, so {"-url", "x"}
// counts 1.
struct AcceptedCase {
  std::vector<std::string_view> args;
  bool first;
  std::string repourl;
  int optionsSet;
};

// The count is checked beside the values because a value alone cannot tell a default from an
// option set to the same thing: no arguments and "-isFirst=false" both give false, but count 0 and
// 1.
TEST(CommandLine, AcceptedArgumentsGiveValuesAndCount) {
  const std::vector<AcceptedCase> cases = {
      // Reading stops at once.
      {{}, false, "", 0},
      {{"https://h/o/r"}, false, "", 0},
      {{"", "-isFirst"}, false, "", 0},
      {{"-", "-isFirst"}, false, "", 0},
      {{"--", "-isFirst", "-url=x"}, false, "", 0},
      // One or two dashes, with or without "=".
      {{"-isFirst"}, true, "", 1},
      {{"--isFirst"}, true, "", 1},
      {{"-isFirst=false"}, false, "", 1},
      {{"-url="}, false, "", 1},
      {{"-url=x"}, false, "x", 1},
      {{"--url=x"}, false, "x", 1},
      {{"-url", "x"}, false, "x", 1},
      {{"--url", "x"}, false, "x", 1},
      // The value runs from the first "=" on and may hold more of them.
      {{"-url=a=b=c"}, false, "a=b=c", 1},
      {{"-url==x"}, false, "=x", 1},
      // Every accepted switch text.
      {{"-isFirst=1"}, true, "", 1},
      {{"-isFirst=t"}, true, "", 1},
      {{"-isFirst=T"}, true, "", 1},
      {{"-isFirst=TRUE"}, true, "", 1},
      {{"-isFirst=true"}, true, "", 1},
      {{"-isFirst=True"}, true, "", 1},
      {{"-isFirst=0"}, false, "", 1},
      {{"-isFirst=f"}, false, "", 1},
      {{"-isFirst=F"}, false, "", 1},
      {{"-isFirst=FALSE"}, false, "", 1},
      {{"-isFirst=False"}, false, "", 1},
      // The switch never takes the next argument; reading stops at "false".
      {{"-isFirst", "false", "-url", "x"}, true, "", 1},
      // url takes the next argument whatever it is.
      {{"-url", "-isFirst"}, false, "-isFirst", 1},
      {{"-url", "--"}, false, "--", 1},
      {{"-url", "-h"}, false, "-h", 1},
      {{"-url", ""}, false, "", 1},
      {{"-url", "-url", "-isFirst"}, true, "-url", 2},
      // The last value wins; an option given twice counts once.
      {{"-url=a", "-url=b"}, false, "b", 1},
      {{"-isFirst", "-isFirst=false"}, false, "", 1},
      {{"-isFirst", "-url=x"}, true, "x", 2},
      {{"-url=x", "--isFirst", "--", "-url=y"}, true, "x", 2},
      // Left-over arguments after a stop are ignored.
      {{"-isFirst", "rest", "-URL=bad", "---"}, true, "", 1},
  };
  for (const AcceptedCase& c : cases) {
    // The trace lasts until the end of this pass of the loop, so any failure below is reported
    // with the arguments of its own row.
    SCOPED_TRACE(describe(c.args));
    ParseResult result = parseArgs(c.args);
    // The values matter only after a successful parse, so a row with another outcome ends the
    // whole test here, and the rows after it are not run. The EXPECT lines below let the loop go
    // on.
    ASSERT_EQ(result.outcome, ParseOutcome::Parsed) << result.message;
    EXPECT_EQ(result.values[kIsFirst].on, c.first);
    EXPECT_EQ(result.values[kUrl].text, c.repourl);
    // In {"-url", "-url", "-isFirst"} the second "-url" is the value of the first, so two options
    // are counted, not three.
    EXPECT_EQ(result.optionsSet, c.optionsSet);
  }
}

// The message holds the complete text. A syntax error repeats the argument as typed, dashes
// included, while the other messages name the option with one dash: "--url" is reported as -url.
struct RejectedCase {
  std::vector<std::string_view> args;
  std::string message;
};

// The rows also fix the order of the checks: "-=x" has no name and is a syntax error, not an
// undefined option. Names are not trimmed, so "-url " with a trailing blank is undefined. Values
// are shown escaped, so a quote or a line feed in one cannot break up the message.
TEST(CommandLine, RejectedArgumentsGiveTheirMessage) {
  const std::vector<RejectedCase> cases = {
      {{"---url=x"}, "bad flag syntax: ---url=x"},
      {{"---"}, "bad flag syntax: ---"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-="}, "bad flag syntax: -="},
      {{"-URL=X"}, "flag provided but not defined: -URL"},
      {{"--IsFirst"}, "flag provided but not defined: -IsFirst"},
      {{"--nope=a=b"}, "flag provided but not defined: -nope"},
      {{"-u"}, "flag provided but not defined: -u"},
      {{"-url "}, "flag provided but not defined: -url "},
      {{"-isFirst=yes"}, "invalid boolean value \"yes\" for -isFirst: parse error"},
      {{"-isFirst="}, "invalid boolean value \"\" for -isFirst: parse error"},
      {{"-isFirst= true"}, "invalid boolean value \" true\" for -isFirst: parse error"},
      {{"--isFirst=a\"b\n"}, "invalid boolean value \"a\\\"b\\n\" for -isFirst: parse error"},
      {{"-url"}, "flag needs an argument: -url"},
      {{"--url"}, "flag needs an argument: -url"},
      {{"-isFirst", "-url"}, "flag needs an argument: -url"},
      // The first rejected argument decides, even after accepted ones.
      {{"-url=x", "-bad", "-isFirst=no"}, "flag provided but not defined: -bad"},
  };
  for (const RejectedCase& c : cases) {
    SCOPED_TRACE(describe(c.args));
    ParseResult result = parseArgs(c.args);
    // Both comparisons make sense for any outcome, so a failing row does not keep the later ones
    // from running.
    EXPECT_EQ(result.outcome, ParseOutcome::Rejected);
    EXPECT_EQ(result.message, c.message);
  }
}

// Neither h nor help is a row of the table, yet both are recognised, with one or two dashes and
// whatever follows "=". Reading ends at the request: in the last row "-bad" would be rejected if
// it were reached.
TEST(CommandLine, HelpRequests) {
  const std::vector<std::vector<std::string_view>> cases = {
      {"-h"},
      {"--h"},
      {"-help"},
      {"--help"},
      {"-help=1"},
      {"-h=anything"},
      {"-isFirst", "-url=x", "-h", "-bad"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(describe(args));
    ParseResult result = parseArgs(args);
    EXPECT_EQ(result.outcome, ParseOutcome::HelpRequested);
    // The message stays empty, so a caller has to tell help from an error by the outcome.
    EXPECT_EQ(result.message, "");
  }
  // A help request that is only the value of url is no help request.
  EXPECT_EQ(parseArgs({"-url", "--help"}).outcome, ParseOutcome::Parsed);
  // Names are matched exactly: -H and -Help are undefined options.
  EXPECT_EQ(parseArgs({"-Help"}).message, "flag provided but not defined: -Help");
}

// A switch is listed without a type word and a text option with "string". The invocation is
// printed as passed, path included.
TEST(UsageScreen, IsExactlyFiveLinesNamingTheInvocation) {
  EXPECT_EQ(usageScreen("./build/reporow", kSwitchAndText),
            "Usage of ./build/reporow:\n"
            "  -isFirst\n"
            "    \tif you add new type, it use\n"
            "  -url string\n"
            "    \tgithub / gitlab / bitbucket url\n");
  // Twelve characters cover "Usage of :", the line feed and the first blank of the option's
  // indent, so an empty invocation still gets its heading line and the list after it.
  EXPECT_EQ(usageScreen("", kSwitchAndText).substr(0, 12), "Usage of :\n ");
}

TEST(CommandLine, OperandsStartWhereReadingStopped) {
  // operandsStart is an index into args, and a value taken from the next argument counts: {"-url",
  // "x", "a.txt"} gives 2. When everything was read it equals the number of arguments, as
  // {"-url=x"} gives 1.
  const struct {
    std::vector<std::string_view> args;
    std::size_t operandsStart;
  } cases[] = {
      {{}, 0},
      {{"a.txt", "b.txt"}, 0},
      {{"-isFirst", "a.txt"}, 1},
      {{"-url", "x", "a.txt"}, 2},
      {{"-isFirst", "--", "-url=x"}, 2},  // "--" is consumed
      {{"-isFirst", "-", "b.txt"}, 1},    // a lone "-" is not
      {{"-isFirst", "", "b.txt"}, 1},
      {{"-url=x"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.args));
    ParseResult result = parseArgs(c.args);
    ASSERT_EQ(result.outcome, ParseOutcome::Parsed) << result.message;
    EXPECT_EQ(result.operandsStart, c.operandsStart);
  }
}

TEST(CommandLine, NumbersAndDefaults) {
  ParseResult none = parseCommandLine(kNumberTable, std::vector<std::string_view>{});
  ASSERT_EQ(none.outcome, ParseOutcome::Parsed);
  // The default of 8 is filled in while given stays false, which is how a caller can tell it from
  // an 8 that was typed.
  EXPECT_EQ(none.values[0].number, 8);
  EXPECT_FALSE(none.values[0].given);
  EXPECT_FALSE(none.values[1].on);
  EXPECT_TRUE(none.values[2].on);
  EXPECT_EQ(none.optionsSet, 0);

  // A leading zero does not mean octal: "032" is 32, not 26. Both ends of the range, 1 and 64, are
  // accepted.
  const struct {
    std::vector<std::string_view> args;
    long jobs;
  } accepted[] = {
      {{"-j", "1"}, 1}, {{"-j=64"}, 64},          {{"--j", "+7"}, 7},
      {{"-j=032"}, 32}, {{"-j", "2", "-j=3"}, 3},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(describe(c.args));
    ParseResult result = parseCommandLine(kNumberTable, c.args);
    ASSERT_EQ(result.outcome, ParseOutcome::Parsed) << result.message;
    EXPECT_EQ(result.values[0].number, c.jobs);
    EXPECT_TRUE(result.values[0].given);
  }
  // Naming the switch alone would leave it on, as it is by default, so turning it off takes an
  // explicit false value.
  ParseResult off = parseCommandLine(kNumberTable, std::vector<std::string_view>{"-progress=0"});
  EXPECT_FALSE(off.values[2].on);

  // Text that is no whole number and a number outside the range have different messages. Twenty
  // nines do not fit in 64 bits but are still a whole number, so overflow has to be reported as
  // out of range. The isFirst row shows that an option of the other table is unknown here.
  const struct {
    std::vector<std::string_view> args;
    std::string message;
  } rejected[] = {
      {{"-j=0"}, "invalid value \"0\" for -j: out of range (1 to 64)"},
      {{"-j", "65"}, "invalid value \"65\" for -j: out of range (1 to 64)"},
      {{"-j=-1"}, "invalid value \"-1\" for -j: out of range (1 to 64)"},
      {{"-j=99999999999999999999"},
       "invalid value \"99999999999999999999\" for -j: out of range (1 to 64)"},
      {{"-j="}, "invalid value \"\" for -j: not a whole number"},
      {{"-j", "eight"}, "invalid value \"eight\" for -j: not a whole number"},
      {{"-j= 8"}, "invalid value \" 8\" for -j: not a whole number"},
      {{"-j=8\n"}, "invalid value \"8\\n\" for -j: not a whole number"},
      {{"-j=0x10"}, "invalid value \"0x10\" for -j: not a whole number"},
      {{"-j=+"}, "invalid value \"+\" for -j: not a whole number"},
      {{"-j"}, "flag needs an argument: -j"},
      {{"-noHeader=no"}, "invalid boolean value \"no\" for -noHeader: parse error"},
      {{"-isFirst"}, "flag provided but not defined: -isFirst"},
  };
  for (const auto& c : rejected) {
    SCOPED_TRACE(describe(c.args));
    ParseResult result = parseCommandLine(kNumberTable, c.args);
    EXPECT_EQ(result.outcome, ParseOutcome::Rejected);
    EXPECT_EQ(result.message, c.message);
  }
}

TEST(UsageScreen, ShowsTypeWordsHelpLinesAndOperands) {
  // Operands follow the options in the same layout, without a heading of their own. The screen
  // shows neither the default and range of j nor that progress starts on.
  const OperandSpec operands[] = {{"FILE ...", "input files"}};
  EXPECT_EQ(usageScreen("t", kNumberTable, operands),
            "Usage of t:\n"
            "  -j int\n"
            "    \tjobs\n"
            "  -noHeader\n"
            "    \tno header\n"
            "  -progress\n"
            "    \tprogress\n"
            "    \tline\n"
            "  FILE ...\n"
            "    \tinput files\n");
}

}  // namespace
}  // namespace reporow::options
