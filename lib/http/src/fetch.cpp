// The fetch: one GET of the address as typed, and our own redirect loop.
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <utility>

#include "hop_request.h"
#include "reporow/http.h"
#include "reporow/text.h"
#include "reporow/url.h"
#include "transfer.h"

namespace reporow::http {

namespace {

constexpr int kMaxRequests = 10;

// "Get ADDR: REASON". Both parts may hold what a server sent (a Location, a
// text of the network layer), so their control characters are escaped.
FetchResult failure(std::string_view address, std::string_view reason) {
  FetchResult result;
  result.error = "Get " + text::escapeControls(address) + ": " + text::escapeControls(reason);
  return result;
}

void initialiseLibcurlOnce() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

}  // namespace

FetchResult get(std::string_view address) { return get(address, FetchOptions{}); }

FetchResult get(std::string_view address, const FetchOptions& options) {
  url::ParseResult parsed = url::parse(address);
  if (!parsed.ok) return {nullptr, parsed.error};
  initialiseLibcurlOnce();

  url::Url current = std::move(parsed.url);
  std::optional<std::string> referer;
  auto transfer = std::make_unique<Transfer>(options);
  for (int requests = 1;; ++requests) {
    if (std::string refusal = refusalOf(current); !refusal.empty()) {
      return failure(current.writtenBack(), refusal);
    }
    HopRequest hop;
    if (std::string reason = buildHop(current, referer, ProxyEnvironment::ofProcess(), hop);
        !reason.empty()) {
      return failure(current.writtenBack(), reason);
    }
    switch (transfer->open(hop)) {
      case HopOutcome::Final:
        return {std::make_unique<ResponseBody>(std::move(transfer)), ""};
      case HopOutcome::Failed:
        return failure(current.writtenBack(), transfer->failure());
      case HopOutcome::MissingLocation:
        return failure(current.writtenBack(), std::to_string(transfer->head().status) +
                                                  " response missing Location header");
      case HopOutcome::Redirect:
        break;
    }
    const std::string& location = *transfer->head().location;
    url::ParseResult next = url::resolveReference(current, location);
    if (!next.ok) {
      return failure(
          current.writtenBack(),
          "failed to parse Location header " + text::quoteForMessage(location) + ": " + next.error);
    }
    if (requests >= kMaxRequests) return failure(location, "stopped after 10 redirects");
    referer = refererFor(current, next.url);
    current = std::move(next.url);
  }
}

}  // namespace reporow::http
