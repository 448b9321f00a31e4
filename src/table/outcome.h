// One address's outcome for reporow-table, made with the row's shared steps.
#pragma once

#include <string_view>

#include "row/steps.h"
#include "table/order.h"

namespace reporow::table {

// The row of `repourl` from its address and the title found on its page.
RowResult rowResultOf(std::string_view repourl, const RepositoryAddress& address,
                      const Title& title);

// A failed step's outcome.
RowResult failedResult(const Failure& failure);

}  // namespace reporow::table
