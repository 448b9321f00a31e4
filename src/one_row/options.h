// reporow's option table, sorted by name: its parsing and usage screen read it.
#pragma once

#include <array>
#include <cstddef>

#include "reporow/options.h"

namespace reporow {

inline constexpr std::array<options::OptionSpec, 2> kRowOptions{{
    {"isFirst", options::OptionKind::Switch, "if you add new type, it use"},
    {"url", options::OptionKind::Text, "github / gitlab / bitbucket url"},
}};
static_assert(options::isSortedTable(kRowOptions));
inline constexpr std::size_t kIsFirst = options::indexOf(kRowOptions, "isFirst");
inline constexpr std::size_t kUrl = options::indexOf(kRowOptions, "url");

}  // namespace reporow
