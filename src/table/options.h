// reporow-table's option table, sorted by name: its parsing and usage screen
// read it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

#include "reporow/options.h"

namespace reporow {

using options::OperandSpec;
using options::OptionKind;
using options::OptionSpec;

// Describes each option once, as a row with its name, kind, help and default, and derives from
// those rows the positions by which other code picks an option. The order of the rows is checked
// while compiling, and each position is looked up by name at the same time, so a row can be added
// in its sorted place without renumbering a constant.
inline constexpr long kDefaultJobs = 8;
// Whole minutes, which std::chrono turns into a finer unit without loss; a default such as 90
// seconds would need another duration type here.
inline constexpr std::chrono::minutes kDefaultTimeout{2};
// The size must follow the rows: one row too many fails to compile, one too few leaves a
// default-made row at the end. The help texts spell their defaults out by hand, so a change to
// kDefaultJobs or kDefaultTimeout needs the text changed too.
inline constexpr std::array<OptionSpec, 7> kTableOptions{{
    {.name = "align",
     .kind = OptionKind::Switch,
     .help = "pad the cells so that the pipes of each table line up (it comes out once whole)"},
    {.name = "j",
     .kind = OptionKind::Number,
     .help = "requests in flight at once, from 1 to 64 (default 8)",
     .defaultNumber = kDefaultJobs,
     .minimum = 1,
     .maximum = 64},
    {.name = "noHeader",
     .kind = OptionKind::Switch,
     .help = "leave out the two header lines, to append to a table"},
    {.name = "progress",
     .kind = OptionKind::Switch,
     .help = "a progress line on standard error when it is a terminal (default true)",
     .defaultOn = true},
    {.name = "timeout",
     .kind = OptionKind::Duration,
     .help = "how long one attempt at a row may take, from its first connection to the end of "
             "its body, such as 90s or 1m30s (default 2m0s)",
     .defaultDuration = kDefaultTimeout},
    {.name = "update",
     .kind = OptionKind::Switch,
     .help = "read each input as a Markdown document: print it with its tables' rows refreshed"},
    {.name = "w",
     .kind = OptionKind::Switch,
     .help = "write each FILE back with its tables' rows refreshed (implies -update)"},
}};
static_assert(options::isSortedTable(kTableOptions));
// A position in kTableOptions, not a value: 0 here, up to 6 for kWrite.
inline constexpr std::size_t kAlign = options::indexOf(kTableOptions, "align");
inline constexpr std::size_t kJobs = options::indexOf(kTableOptions, "j");
inline constexpr std::size_t kNoHeader = options::indexOf(kTableOptions, "noHeader");
inline constexpr std::size_t kProgress = options::indexOf(kTableOptions, "progress");
inline constexpr std::size_t kTimeout = options::indexOf(kTableOptions, "timeout");
inline constexpr std::size_t kUpdate = options::indexOf(kTableOptions, "update");
inline constexpr std::size_t kWrite = options::indexOf(kTableOptions, "w");
// One entry describes the whole list of operands, however many are given.
inline constexpr std::array<OperandSpec, 1> kTableOperands{{
    {"FILE ...",
     "addresses, one a line, a table, or (-update) a document; none or - reads standard input"},
}};

}  // namespace reporow
