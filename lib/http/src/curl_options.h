// Setting libcurl options so that a refusal is never lost.
#pragma once

#include <curl/curl.h>

#include <string>
#include <type_traits>

namespace reporow::http {

// Sets options on one easy handle and keeps the first refusal, naming the
// option, so that a libcurl without one of them fails the fetch instead of
// quietly running without it. Options after a refusal are not set.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}

  template <typename Value>
  void set(CURLoption option, Value value) {
    static_assert(!std::is_same_v<Value, int>, "libcurl reads numbers as long");
    if (!refusal_.empty()) return;
    CURLcode code = curl_easy_setopt(easy_, option, value);
    if (code == CURLE_OK) return;
    const curl_easyoption* known = curl_easy_option_by_id(option);
    std::string name = known != nullptr ? std::string("CURLOPT_") + known->name
                                        : "option " + std::to_string(static_cast<int>(option));
    refusal_ = "libcurl refused " + name + ": " + curl_easy_strerror(code);
  }

  // Empty when every option was taken.
  const std::string& refusal() const { return refusal_; }

 private:
  CURL* easy_;
  std::string refusal_;
};

}  // namespace reporow::http
