// reporow-table's ordering: lines come in as the input is read and go out in
// input order, each as soon as every line before it is settled; an address
// that appears more than once is fetched once and its result handed out at
// each of its lines. What is held between the first line not yet handed out
// and the newest one read is bounded in lines and in bytes (the bytes of the
// fetches in flight counted too), so memory follows what is in flight, not
// the length of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "table/input.h"

namespace reporow::table {

// What became of an address.
struct RowResult {
  enum class Kind : std::uint8_t {
    Row,              // `text` is the row, without its line end
    RowWithoutTitle,  // the same, with the fallback description
    Failed,           // `text` is the failure text
  };
  RowResult() = default;
  RowResult(Kind kind, std::string text) : kind(kind), text(std::move(text)) {}

  bool isRow() const { return kind != Kind::Failed; }

  Kind kind = Kind::Failed;
  std::string text;
  // A line for standard error that goes with the result whatever its kind
  // (the final address a permanent redirect led to, say), written in the
  // failure lines' form before the row; empty for none.
  std::string notice;
};

class RowOrder {
 public:
  // How much may be held past the first line not yet handed out: `lines`
  // lines read, and `bytes` of their texts, of the results that wait for an
  // earlier line and of what the fetches in flight hold (heldInFlight). Past
  // either no more lines are wanted and no new address starts, except the
  // first line's own (which nothing else can wait for).
  struct Window {
    std::size_t lines = 1024;
    std::size_t bytes = std::size_t{64} << 20;
  };
  // `sources` (the names the lines' sources are known by, for placeOf) must
  // outlive the order.
  RowOrder(Window window, std::span<const std::string> sources);
  // An order over `lines`, read from one source, whose input has ended.
  RowOrder(std::span<const InputLine> lines, std::size_t window);
  RowOrder(const RowOrder&) = delete;
  RowOrder& operator=(const RowOrder&) = delete;

  // The reading side. Whether more lines are wanted now; then the next line
  // read, in input order; and the input's end.
  bool wantsLines() const;
  void add(InputLine line);
  void endInput() { inputEnded_ = true; }
  bool inputEnded() const { return inputEnded_; }

  // The fetching side. The next address to start, as a slot; none when no
  // line read waits for one or the window is full (until lines go out).
  std::optional<std::size_t> nextToStart();
  // A started slot's address, valid until the slot is settled.
  std::string_view address(std::size_t slot) const { return slotAt(slot).address; }
  // Where the first line holding the slot's address was read, as failure
  // lines show it ("7", or "FILE:7" with several sources).
  std::string placeOf(std::size_t slot) const;
  // The result of a started address, for every line that holds it.
  void settle(std::size_t slot, RowResult result);
  // What the fetches of started lines hold now (their pages as parsed so
  // far, say), counted against the window's bytes with what the order holds.
  void heldInFlight(std::size_t bytes) { inFlight_ = bytes; }
  // The window's bytes, and what the order itself holds of them.
  std::size_t windowBytes() const { return window_.bytes; }
  std::size_t bytesHeld() const { return bytesHeld_; }
  // Whether what is held is within the window's bytes, so that more results
  // may come in.
  bool hasRoom() const { return bytesHeld_ + inFlight_ < window_.bytes; }
  // True once the input has ended and every line has been handed out.
  bool finished() const { return inputEnded_ && held_.empty(); }

  // The writing side. `result` is the line's row or failure; none for a line
  // that is no row (Text, SourceEnd) and, after drainAll, for a row not settled.
  using Emit = std::function<void(const InputLine& line, const RowResult* result)>;
  // Hands the lines now due to `emit`, in input order: every line up to the
  // first one that waits for its result.
  void drain(const Emit& emit);
  // Hands out every line held, in input order, settled or not: for a run that
  // stops before its end.
  void drainAll(const Emit& emit);

  // Rows read so far (Address and Row lines), and of them the ones settled
  // and the ones that failed.
  std::size_t rowsRead() const { return rowsRead_; }
  std::size_t settledLines() const { return settledLines_; }
  std::size_t failedLines() const { return failedLines_; }

 private:
  enum class State : std::uint8_t { Waiting, Started, Settled, Released };
  struct Slot {
    std::string address;
    std::uint32_t source = 0;  // where its first line was read
    std::size_t line = 0;
    State state = State::Waiting;
    std::size_t remaining = 0;  // lines holding it that are not handed out yet
    RowResult result;
  };
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  struct Held {
    InputLine line;
    std::size_t slot = kNoSlot;
  };

  // Results of addresses whose lines have all gone out, so that an address
  // read again later is not fetched again; the oldest go first past a bound.
  class Remembered {
   public:
    const RowResult* find(std::string_view address) const;
    void keep(std::string address, RowResult result);

   private:
    static std::size_t sizeOf(const std::string& address, const RowResult& result);
    std::list<std::pair<std::string, RowResult>> entries_;  // oldest first
    std::unordered_map<std::string_view, const RowResult*> index_;
    std::size_t bytes_ = 0;
  };

  Slot& slotAt(std::size_t slot) { return slots_[slot - firstSlot_]; }
  const Slot& slotAt(std::size_t slot) const { return slots_[slot - firstSlot_]; }
  std::size_t newSlot(const InputLine& line, State state);
  static std::size_t bytesOf(const InputLine& line);
  static std::size_t bytesOf(const RowResult& result);
  void countSettled(std::size_t lines, const RowResult& result);
  // The line at the front goes out.
  void popFront(const Emit& emit, const RowResult* result);

  Window window_;
  std::span<const std::string> sources_;
  std::vector<std::string> ownSources_;  // for an order made over lines
  std::deque<Held> held_;
  std::size_t handedOut_ = 0;  // lines handed out so far: the number of held_.front()
  std::size_t nextLine_ = 0;   // where the search for the next start resumes
  std::size_t bytesHeld_ = 0;
  std::size_t inFlight_ = 0;
  std::deque<Slot> slots_;  // slot firstSlot_ first
  std::size_t firstSlot_ = 0;
  std::unordered_map<std::string_view, std::size_t> slotOfAddress_;  // slots not released
  Remembered remembered_;
  bool inputEnded_ = false;
  std::size_t rowsRead_ = 0;
  std::size_t settledLines_ = 0;
  std::size_t failedLines_ = 0;
};

}  // namespace reporow::table
