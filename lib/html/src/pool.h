// A free-list pool of fixed-size records, allocated in large chunks; records
// keep their address for as long as the pool lives.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace reporow::html {

template <typename T, std::size_t kChunk = 4096>
class Pool {
 public:
  T* allocate() {
    if (!free_.empty()) {
      T* record = free_.back();
      free_.pop_back();
      *record = T();
      return record;
    }
    if (used_ == kChunk || chunks_.empty()) {
      chunks_.push_back(std::make_unique<T[]>(kChunk));
      used_ = 0;
    }
    return &chunks_.back()[used_++];
  }
  void release(T* record) { free_.push_back(record); }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t used_ = 0;
  std::vector<T*> free_;
};

}  // namespace reporow::html
