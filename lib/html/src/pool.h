// A pool of fixed-size records named by 32-bit indices, so that records can
// link to each other in half the room of pointers. Index 0 names no record.
// Records live in chunks of a fixed size that never move, so a record keeps
// its address for as long as the pool lives; released records are reused
// first, threaded through their `self` field while they wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace reporow::html {

// T is default-constructible and has a member `std::uint32_t self`, which the
// pool sets to the record's index.
template <typename T>
class IndexedPool {
 public:
  T* at(std::uint32_t index) const {
    return index == 0 ? nullptr : &chunks_[index >> kShift][index & kMask];
  }

  T* allocate() {
    std::uint32_t index = freeHead_;
    if (index != 0) {
      freeHead_ = at(index)->self;
    } else {
      if (used_ == chunks_.size() * kChunk) {
        chunks_.push_back(std::make_unique<T[]>(kChunk));
        if (used_ == 0) used_ = 1;  // index 0 stays unused
      }
      index = static_cast<std::uint32_t>(used_++);
    }
    T* record = at(index);
    *record = T();
    record->self = index;
    return record;
  }

  void release(T* record) {
    std::uint32_t index = record->self;
    record->self = freeHead_;
    freeHead_ = index;
  }

 private:
  static constexpr unsigned kShift = 8;
  static constexpr std::size_t kChunk = std::size_t{1} << kShift;
  static constexpr std::uint32_t kMask = kChunk - 1;
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t used_ = 0;
  std::uint32_t freeHead_ = 0;
};

}  // namespace reporow::html
