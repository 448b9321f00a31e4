// reporow-table's ordering: input order whatever order results come in, one
// start per distinct address, lines that are no rows kept in their place, and
// a window bounded in lines and in bytes while the input is still read.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "table/order.h"

namespace reporow::table {
namespace {

std::vector<InputLine> linesOf(const std::vector<std::string>& addresses) {
  std::vector<InputLine> lines;
  for (std::size_t i = 0; i < addresses.size(); ++i) lines.push_back({addresses[i], 0, i + 1});
  return lines;
}

InputLine textLine(std::string text, std::size_t number) {
  InputLine line{{}, 0, number, LineKind::Text};
  line.text = std::move(text);
  return line;
}

RowResult rowFor(std::string_view address) { return {RowResult::Kind::Row, std::string(address)}; }

// What the lines handed out were: "LINE:ROW", "LINE:text", or "LINE:-" for a
// row handed out without a result.
struct Recorder {
  std::vector<std::string> out;
  RowOrder::Emit emit() {
    return [this](const InputLine& line, const RowResult* result) {
      std::string text = line.kind == LineKind::Text ? line.text : result ? result->text : "-";
      out.push_back(std::to_string(line.line) + ":" + text);
    };
  }
};

void drop(RowOrder& order) {
  order.drain([](const InputLine&, const RowResult*) {});
}

TEST(RowOrder, HandsOutInInputOrderAndFetchesADuplicateOnce) {
  const std::vector<InputLine> lines = linesOf({"a", "b", "a", "c", "b", "d"});
  RowOrder order(lines, 100);
  std::vector<std::string> started;
  std::vector<std::size_t> slots;
  while (std::optional<std::size_t> slot = order.nextToStart()) {
    started.emplace_back(order.address(*slot));
    slots.push_back(*slot);
  }
  EXPECT_EQ(started, (std::vector<std::string>{"a", "b", "c", "d"}));

  Recorder recorder;
  // Results come back last first; nothing is due until "a" is settled.
  order.settle(slots[3], rowFor("d"));
  order.settle(slots[2], {RowResult::Kind::Failed, "c failed"});
  order.drain(recorder.emit());
  EXPECT_TRUE(recorder.out.empty());
  order.settle(slots[0], rowFor("a"));
  order.drain(recorder.emit());
  EXPECT_EQ(recorder.out, (std::vector<std::string>{"1:a"}));
  order.settle(slots[1], rowFor("b"));
  order.drain(recorder.emit());
  EXPECT_EQ(recorder.out,
            (std::vector<std::string>{"1:a", "2:b", "3:a", "4:c failed", "5:b", "6:d"}));
  EXPECT_TRUE(order.finished());
  EXPECT_EQ(order.settledLines(), 6u);
  EXPECT_EQ(order.failedLines(), 1u);
}

TEST(RowOrder, StartsNoMoreThanTheWindowAheadOfTheFirstLineDue) {
  const std::vector<InputLine> lines = linesOf({"a", "b", "c", "d", "e"});
  RowOrder order(lines, 2);
  std::optional<std::size_t> a = order.nextToStart();
  std::optional<std::size_t> b = order.nextToStart();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(order.nextToStart());  // "a" holds the window
  order.settle(*b, rowFor("b"));
  drop(order);
  EXPECT_FALSE(order.nextToStart());  // still: "b" waits for "a"
  order.settle(*a, rowFor("a"));
  drop(order);
  std::optional<std::size_t> c = order.nextToStart();
  ASSERT_TRUE(c);
  EXPECT_EQ(order.address(*c), "c");
  EXPECT_TRUE(order.nextToStart());
  EXPECT_FALSE(order.nextToStart());
}

TEST(RowOrder, LinesReadWhileTheFirstRowsAreFetched) {
  const std::vector<std::string> sources = {"one.md", "two.md"};
  RowOrder order({.lines = 3, .bytes = 1 << 20}, sources);
  EXPECT_FALSE(order.nextToStart());  // nothing read yet
  EXPECT_FALSE(order.finished());
  ASSERT_TRUE(order.wantsLines());
  order.add(textLine("# Title", 1));
  order.add({"a", 0, 2, LineKind::Row});
  std::optional<std::size_t> a = order.nextToStart();
  ASSERT_TRUE(a);
  EXPECT_EQ(order.placeOf(*a), "one.md:2");
  order.add(textLine("after a", 3));
  EXPECT_FALSE(order.wantsLines());  // three lines held

  Recorder recorder;
  order.drain(recorder.emit());  // the title goes out; "after a" waits for "a"
  EXPECT_EQ(recorder.out, (std::vector<std::string>{"1:# Title"}));
  ASSERT_TRUE(order.wantsLines());
  order.add({"b", 1, 1, LineKind::Row});
  order.add({"a", 1, 2, LineKind::Row});  // shares the first one's fetch
  std::optional<std::size_t> b = order.nextToStart();
  ASSERT_TRUE(b);
  EXPECT_EQ(order.placeOf(*b), "two.md:1");
  EXPECT_FALSE(order.nextToStart());
  order.endInput();
  order.settle(*b, rowFor("b"));
  order.settle(*a, {RowResult::Kind::Failed, "a failed"});
  order.drain(recorder.emit());
  EXPECT_EQ(recorder.out, (std::vector<std::string>{"1:# Title", "2:a failed", "3:after a", "1:b",
                                                    "2:a failed"}));
  EXPECT_TRUE(order.finished());
  EXPECT_EQ(order.rowsRead(), 3u);
  EXPECT_EQ(order.failedLines(), 2u);
}

TEST(RowOrder, AnAddressReadAgainLaterIsNotFetchedAgain) {
  const std::vector<std::string> sources = {"-"};
  RowOrder order({}, sources);
  order.add({"a", 0, 1});
  std::optional<std::size_t> a = order.nextToStart();
  ASSERT_TRUE(a);
  order.settle(*a, rowFor("row of a"));
  drop(order);
  order.add({"a", 0, 2});  // long after the first one went out
  EXPECT_FALSE(order.nextToStart());
  Recorder recorder;
  order.drain(recorder.emit());
  EXPECT_EQ(recorder.out, (std::vector<std::string>{"2:row of a"}));
  EXPECT_EQ(order.settledLines(), 2u);
}

TEST(RowOrder, FinishedRowsPastTheByteWindowHoldBackNewStarts) {
  const std::vector<std::string> sources = {"-"};
  RowOrder order({.lines = 100, .bytes = 1000}, sources);
  for (std::size_t i = 1; i <= 4; ++i) order.add({"r" + std::to_string(i), 0, i});
  std::optional<std::size_t> first = order.nextToStart();
  std::optional<std::size_t> second = order.nextToStart();
  ASSERT_TRUE(first && second);
  // A big row behind the slow first one: no new row starts, and no more
  // lines are wanted, until it is written.
  order.settle(*second, rowFor(std::string(2000, 'x')));
  EXPECT_FALSE(order.nextToStart());
  EXPECT_FALSE(order.wantsLines());
  order.settle(*first, rowFor("r1"));
  drop(order);
  EXPECT_TRUE(order.wantsLines());
  EXPECT_TRUE(order.nextToStart());
  EXPECT_TRUE(order.nextToStart());
}

TEST(RowOrder, WhatTheFetchesInFlightHoldCountsAgainstTheByteWindow) {
  const std::vector<std::string> sources = {"-"};
  RowOrder order({.lines = 100, .bytes = 1000}, sources);
  for (std::size_t i = 1; i <= 3; ++i) order.add({"r" + std::to_string(i), 0, i});
  ASSERT_TRUE(order.nextToStart());
  order.heldInFlight(1000);
  EXPECT_FALSE(order.hasRoom());
  EXPECT_FALSE(order.nextToStart());
  EXPECT_FALSE(order.wantsLines());
  order.heldInFlight(100);
  EXPECT_TRUE(order.hasRoom());
  EXPECT_TRUE(order.wantsLines());
  EXPECT_TRUE(order.nextToStart());
}

TEST(RowOrder, TheFirstLineDueStartsWhateverIsHeldBehindIt) {
  const std::vector<std::string> sources = {"-"};
  RowOrder order({.lines = 100, .bytes = 1000}, sources);
  order.add({"a", 0, 1});
  order.add(textLine(std::string(5000, 't'), 2));  // a long document line behind it
  std::optional<std::size_t> a = order.nextToStart();
  ASSERT_TRUE(a);
  EXPECT_EQ(order.address(*a), "a");
}

TEST(RowOrder, DrainAllHandsOutWhatIsNotSettledWithoutAResult) {
  const std::vector<InputLine> lines = linesOf({"a", "b", "c"});
  RowOrder order(lines, 100);
  std::optional<std::size_t> a = order.nextToStart();
  std::optional<std::size_t> b = order.nextToStart();
  ASSERT_TRUE(a && b);
  order.settle(*b, rowFor("b"));
  Recorder recorder;
  order.drainAll(recorder.emit());
  EXPECT_EQ(recorder.out, (std::vector<std::string>{"1:-", "2:b", "3:-"}));
  EXPECT_TRUE(order.finished());
}

}  // namespace
}  // namespace reporow::table
