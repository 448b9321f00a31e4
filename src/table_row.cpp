// One address's outcome for reporow-table.
#include "table_row.h"

#include <memory>
#include <string_view>

#include "reporow.h"

namespace reporow::table {

// A fallback description still makes a full row; only the kind differs, so the caller can tell the
// two apart.
RowResult rowResultOf(std::string_view repourl, const RepositoryAddress& address,
                      const Title& title) {
  Description desc = descriptionStep(title);
  return {desc.fallback ? RowResult::Kind::RowWithoutTitle : RowResult::Kind::Row,
          composeRow(address.name, repourl, desc.text, address.path)};
}

RowResult failedResult(const Failure& failure) { return {RowResult::Kind::Failed, failure.text}; }

// The steps run in order and the first failure ends them, so an address that does not parse is
// never fetched. The title is read from the page stream, which `page` owns until this returns.
RowResult makeRow(std::string_view repourl) {
  Outcome<RepositoryAddress> address = addressStep(repourl);
  if (!address.ok()) return failedResult(address.failure());
  Outcome<std::unique_ptr<PageStream>> page = fetchStep(repourl);
  if (!page.ok()) return failedResult(page.failure());
  Outcome<PageTitle> parsed = GetHtmlTitle(*page.value());
  if (!parsed.ok()) return failedResult(parsed.failure());
  return rowResultOf(repourl, address.value(), parsed.value().title);
}

}  // namespace reporow::table
