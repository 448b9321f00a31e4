// The page stream handed to the reader: the final response's body.
#include <utility>

#include "reporow/http.h"
#include "transfer.h"

namespace reporow::http {

ResponseBody::ResponseBody(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}

ResponseBody::~ResponseBody() { close(); }

bool ResponseBody::readAll(const std::function<void(std::string_view)>& sink) {
  if (!transfer_) {
    error_ = "read on a closed body";
    return false;
  }
  return transfer_->readBody(sink, error_);
}

void ResponseBody::close() {
  if (transfer_) {
    transfer_->close();
    transfer_.reset();
  }
}

}  // namespace reporow::http
