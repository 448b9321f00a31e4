// reporow-table's ordering of rows.
#include "table/order.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace reporow::table {

namespace {

// What the results remembered for later lines may take: a few thousand
// ordinary rows.
constexpr std::size_t kRememberedBytes = std::size_t{2} << 20;

}  // namespace

// Keeps only a view of the sources. Each distinct address gets a slot that its lines share: add
// makes it, nextToStart starts it, settle fills it, and popFront lets it go with its last line.
RowOrder::RowOrder(Window window, std::span<const std::string> sources)
    : window_(window), sources_(sources) {
  // With a window of 0 lines, wantsLines would refuse every line and nextToStart would find
  // nothing to start.
  window_.lines = std::max<std::size_t>(window_.lines, 1);
}

// Takes all lines at once, even past the window, which here limits only how far ahead addresses
// start. The byte bound is the largest size_t, so in effect there is none.
RowOrder::RowOrder(std::span<const InputLine> lines, std::size_t window)
    : window_{window, static_cast<std::size_t>(-1)}, ownSources_{"-"} {
  window_.lines = std::max<std::size_t>(window_.lines, 1);
  // Set here and not in the initializer list: sources_ is declared before ownSources_, which does
  // not exist yet when sources_ is initialized.
  sources_ = ownSources_;
  for (const InputLine& line : lines) add(line);
  endInput();
}

// add does not check this itself, so the caller asks before each line; the last line let in may
// carry the total past the byte bound.
bool RowOrder::wantsLines() const {
  return !inputEnded_ && held_.size() < window_.lines && hasRoom();
}

// Counts the texts only. A line must give the same figure in add and in popFront, or bytesHeld_
// drifts.
std::size_t RowOrder::bytesOf(const InputLine& line) {
  return line.address.size() + line.text.size();
}

std::size_t RowOrder::bytesOf(const RowResult& result) {
  return result.text.size() + result.notice.size();
}

// Counts lines, not addresses: a failed address held by three lines adds 3 to both counts.
void RowOrder::countSettled(std::size_t lines, const RowResult& result) {
  settledLines_ += lines;
  if (!result.isRow()) failedLines_ += lines;
}

std::size_t RowOrder::newSlot(const InputLine& line, State state) {
  Slot& slot = slots_.emplace_back();
  slot.address = line.address;
  slot.source = line.source;
  slot.line = line.line;
  slot.state = state;
  // Ids run on as slots leave at the front: with firstSlot_ at 5 and two slots held, the new one
  // is 7.
  std::size_t id = firstSlot_ + slots_.size() - 1;
  // The key views the slot's own string. That holds because a deque does not move its other
  // elements when it grows or shrinks at its ends.
  slotOfAddress_.emplace(slot.address, id);
  return id;
}

void RowOrder::add(InputLine line) {
  std::size_t slot = kNoSlot;
  if (line.kind == LineKind::Address || line.kind == LineKind::Row) {
    ++rowsRead_;
    if (auto known = slotOfAddress_.find(line.address); known != slotOfAddress_.end()) {
      slot = known->second;
      // settle counted the lines known at the time; one that arrives later is counted here.
      if (slotAt(slot).state == State::Settled) countSettled(1, slotAt(slot).result);
    } else if (const RowResult* result = remembered_.find(line.address)) {
      // Made as Settled, so nextToStart passes over it and the line can go out without a fetch.
      // The result is copied, and the remembered one stays for further lines.
      slot = newSlot(line, State::Settled);
      slotAt(slot).result = *result;
      bytesHeld_ += bytesOf(*result);
      countSettled(1, *result);
    } else {
      slot = newSlot(line, State::Waiting);
    }
    ++slotAt(slot).remaining;
  }
  // Measured before the move below empties the line.
  bytesHeld_ += bytesOf(line);
  held_.push_back({std::move(line), slot});
}

std::optional<std::size_t> RowOrder::nextToStart() {
  // Lines that need no fetch may have gone out since the last search, leaving the cursor behind
  // the front.
  nextLine_ = std::max(nextLine_, handedOut_);
  while (nextLine_ < handedOut_ + held_.size() && nextLine_ < handedOut_ + window_.lines) {
    // The front line may start even when the window is full: the results held behind it cannot go
    // out before it does, so refusing it would stall the run.
    if (!hasRoom() && nextLine_ > handedOut_) break;
    std::size_t slot = held_[nextLine_ - handedOut_].slot;
    ++nextLine_;
    // A repeated address is skipped, as its first line has already moved the shared slot out of
    // Waiting.
    if (slot != kNoSlot && slotAt(slot).state == State::Waiting) {
      slotAt(slot).state = State::Started;
      return slot;
    }
  }
  return std::nullopt;
}

std::string RowOrder::placeOf(std::size_t slot) const {
  return table::placeOf(sources_, slotAt(slot).source, slotAt(slot).line);
}

// The slot must still be held, so no call may follow a drainAll that let it go.
void RowOrder::settle(std::size_t index, RowResult result) {
  Slot& slot = slotAt(index);
  slot.state = State::Settled;
  bytesHeld_ += bytesOf(result);
  slot.result = std::move(result);
  // Reads slot.result, since the parameter has been moved from.
  countSettled(slot.remaining, slot.result);
}

void RowOrder::drain(const Emit& emit) {
  while (!held_.empty()) {
    std::size_t slot = held_.front().slot;
    if (slot != kNoSlot && slotAt(slot).state != State::Settled) return;
    popFront(emit, slot == kNoSlot ? nullptr : &slotAt(slot).result);
  }
}

// A row without a result goes out with a null one, where drain would stop.
void RowOrder::drainAll(const Emit& emit) {
  while (!held_.empty()) {
    std::size_t slot = held_.front().slot;
    bool settled = slot != kNoSlot && slotAt(slot).state == State::Settled;
    popFront(emit, settled ? &slotAt(slot).result : nullptr);
  }
}

void RowOrder::popFront(const Emit& emit, const RowResult* result) {
  // Taken out of the deque before emit runs, so a line whose emit throws is not handed out a
  // second time.
  Held held = std::move(held_.front());
  held_.pop_front();
  ++handedOut_;
  bytesHeld_ -= bytesOf(held.line);
  emit(held.line, result);
  if (held.slot == kNoSlot) return;
  Slot& slot = slotAt(held.slot);
  // The result lives in the slot and serves its other lines until the count reaches 0.
  if (--slot.remaining > 0) return;
  // The last line of an address lets its slot go; a result is remembered
  // for the lines still to be read.
  slotOfAddress_.erase(slot.address);
  if (slot.state == State::Settled) {
    bytesHeld_ -= bytesOf(slot.result);
    remembered_.keep(std::move(slot.address), std::move(slot.result));
  }
  // Frees the strings at once, though the slot may have to stay: if slot 0 still has a line to
  // come when slot 1 is done, slot 1 waits as Released. Removing only from the front keeps id
  // minus firstSlot_ a valid index.
  slot = Slot{};
  slot.state = State::Released;
  while (!slots_.empty() && slots_.front().state == State::Released) {
    slots_.pop_front();
    ++firstSlot_;
  }
}

// A hit does not renew an entry's age. The pointer holds until a later keep drops the entry.
const RowResult* RowOrder::Remembered::find(std::string_view address) const {
  auto known = index_.find(address);
  return known == index_.end() ? nullptr : known->second;
}

std::size_t RowOrder::Remembered::sizeOf(const std::string& address, const RowResult& result) {
  constexpr std::size_t kBookkeeping = 128;  // the list node, the index entry
  return address.size() + bytesOf(result) + kBookkeeping;
}

void RowOrder::Remembered::keep(std::string address, RowResult result) {
  std::size_t size = sizeOf(address, result);
  // An oversized entry would empty the list and still not fit. An address can already be here when
  // its slot was filled from this store.
  if (size > kRememberedBytes || index_.contains(address)) return;
  while (bytes_ + size > kRememberedBytes) {
    auto& [oldAddress, oldResult] = entries_.front();
    bytes_ -= sizeOf(oldAddress, oldResult);
    // Erased before the list node goes, because the key views the address inside it.
    index_.erase(oldAddress);
    entries_.pop_front();
  }
  auto& [kept, keptResult] = entries_.emplace_back(std::move(address), std::move(result));
  // List nodes stay in place, so the view and the pointer last as long as the entry.
  index_.emplace(kept, &keptResult);
  bytes_ += size;
}

}  // namespace reporow::table
