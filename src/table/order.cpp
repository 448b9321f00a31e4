// reporow-table's ordering of rows.
#include "table/order.h"

#include <string_view>
#include <unordered_map>
#include <utility>

namespace reporow::table {

RowOrder::RowOrder(std::span<const InputLine> lines, std::size_t window)
    : RowOrder(lines, window, {}) {}

RowOrder::RowOrder(std::span<const InputLine> lines, std::size_t window,
                   std::span<const std::string> sources)
    : lines_(lines), sources_(sources), window_(window == 0 ? 1 : window) {
  std::unordered_map<std::string_view, std::size_t> slotOfAddress;
  slotOfLine_.reserve(lines.size());
  for (const InputLine& line : lines) {
    auto [at, added] = slotOfAddress.try_emplace(line.address, slots_.size());
    if (added) {
      slots_.emplace_back();
      slots_.back().address = line.address;
      slots_.back().firstLine = slotOfLine_.size();
    }
    Slot& slot = slots_[at->second];
    ++slot.lines;
    ++slot.remaining;
    slotOfLine_.push_back(at->second);
  }
}

std::optional<std::size_t> RowOrder::nextToStart() {
  while (nextLine_ < lines_.size() && nextLine_ < handedOut_ + window_) {
    std::size_t slot = slotOfLine_[nextLine_++];
    if (slots_[slot].state == State::Waiting) {
      slots_[slot].state = State::Started;
      return slot;
    }
  }
  return std::nullopt;
}

std::string RowOrder::placeOf(std::size_t slot) const {
  return table::placeOf(sources_, lines_[slots_[slot].firstLine]);
}

void RowOrder::settle(std::size_t index, RowResult result) {
  Slot& slot = slots_[index];
  slot.state = State::Settled;
  slot.result = std::move(result);
  settledLines_ += slot.lines;
  if (slot.result.kind == RowResult::Kind::Failed) failedLines_ += slot.lines;
}

void RowOrder::drain(const std::function<void(const InputLine&, const RowResult&)>& emit) {
  while (handedOut_ < lines_.size()) {
    Slot& slot = slots_[slotOfLine_[handedOut_]];
    if (slot.state != State::Settled) return;
    emit(lines_[handedOut_], slot.result);
    ++handedOut_;
    // The last line of an address lets its result go. (Moved out, not
    // assigned over: assigning an empty text keeps the old one's memory.)
    if (--slot.remaining == 0) RowResult gone(std::move(slot.result));
  }
}

}  // namespace reporow::table
