// One address's outcome for reporow-table.
#include "table/outcome.h"

#include <string_view>

#include "row/steps.h"

namespace reporow::table {

// Turns what the steps found for one address into a RowResult, where the description's fallback
// flag alone decides between the two row kinds.
RowResult rowResultOf(std::string_view repourl, const RepositoryAddress& address,
                      const Title& title) {
  Description desc = descriptionStep(title);
  return {desc.fallback ? RowResult::Kind::RowWithoutTitle : RowResult::Kind::Row,
          composeRow(address.name, repourl, desc.text, address.path)};
}

// The failure text takes the row's place in `text`; the notice stays empty.
RowResult failedResult(const Failure& failure) { return {RowResult::Kind::Failed, failure.text}; }

}  // namespace reporow::table
