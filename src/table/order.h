// reporow-table's ordering: rows come out in input order, each as soon as
// every line before it is settled; an address that appears more than once is
// fetched once and its result handed out at each of its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

  Kind kind = Kind::Failed;
  std::string text;
  // A line for standard error that goes with the result whatever its kind
  // (the final address a permanent redirect led to, say), written in the
  // failure lines' form before the row; empty for none.
  std::string notice;
};

class RowOrder {
 public:
  // `lines` must outlive the order. At most `window` lines past the first one
  // not yet handed out may have started, so that what is held waiting for an
  // earlier, slower line stays bounded however long the list is.
  RowOrder(std::span<const InputLine> lines, std::size_t window);
  // The same, with the names of the sources the lines were read from, for placeOf.
  RowOrder(std::span<const InputLine> lines, std::size_t window,
           std::span<const std::string> sources);

  // The next address to start, as the index of a distinct address; none when
  // every address has started or the window is full (until drain moves it).
  std::optional<std::size_t> nextToStart();
  std::string_view address(std::size_t slot) const { return slots_[slot].address; }
  // Where the first line holding a started address was read, as failure lines
  // show it ("7", or "FILE:7" with several sources).
  std::string placeOf(std::size_t slot) const;

  // The result of a started address, for every line that holds it.
  void settle(std::size_t slot, RowResult result);

  // Hands the lines now due to `emit`, in input order: every settled line
  // that follows the lines handed out before.
  void drain(const std::function<void(const InputLine&, const RowResult&)>& emit);

  std::size_t total() const { return lines_.size(); }
  std::size_t settledLines() const { return settledLines_; }
  std::size_t failedLines() const { return failedLines_; }
  bool finished() const { return handedOut_ == lines_.size(); }

 private:
  enum class State : std::uint8_t { Waiting, Started, Settled };
  struct Slot {
    std::string_view address;
    std::size_t firstLine = 0;
    State state = State::Waiting;
    std::size_t lines = 0;      // lines holding this address
    std::size_t remaining = 0;  // of them, not yet handed out
    RowResult result;
  };
  std::span<const InputLine> lines_;
  std::span<const std::string> sources_;
  std::vector<std::size_t> slotOfLine_;
  std::vector<Slot> slots_;
  std::size_t window_;
  std::size_t nextLine_ = 0;   // where the search for the next start resumes
  std::size_t handedOut_ = 0;  // lines handed out so far
  std::size_t settledLines_ = 0;
  std::size_t failedLines_ = 0;
};

}  // namespace reporow::table
