// A free-list pool of fixed-size records, allocated in chunks that start small
// and double up to kMaxChunk records; records keep their address for as long
// as the pool lives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace reporow::html {

template <typename T, std::size_t kMaxChunk = 4096>
class Pool {
 public:
  T* allocate() {
    if (!free_.empty()) {
      T* record = free_.back();
      free_.pop_back();
      *record = T();
      return record;
    }
    if (used_ == chunkSize_) {
      chunkSize_ = chunks_.empty() ? kFirstChunk : std::min(2 * chunkSize_, kMaxChunk);
      chunks_.push_back(std::make_unique<T[]>(chunkSize_));
      used_ = 0;
    }
    return &chunks_.back()[used_++];
  }
  void release(T* record) { free_.push_back(record); }

 private:
  static constexpr std::size_t kFirstChunk = 32;
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t chunkSize_ = 0;
  std::size_t used_ = 0;
  std::vector<T*> free_;
};

}  // namespace reporow::html
