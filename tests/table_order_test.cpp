// reporow-table's ordering: input order whatever order results come in, one
// start per distinct address, and a bounded window.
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

RowResult rowFor(std::string_view address) { return {RowResult::Kind::Row, std::string(address)}; }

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

  std::vector<std::string> out;
  auto emit = [&](const InputLine& line, const RowResult& result) {
    out.push_back(std::to_string(line.line) + ":" + result.text);
  };
  // Results come back last first; nothing is due until "a" is settled.
  order.settle(slots[3], rowFor("d"));
  order.settle(slots[2], {RowResult::Kind::Failed, "c failed"});
  order.drain(emit);
  EXPECT_TRUE(out.empty());
  order.settle(slots[0], rowFor("a"));
  order.drain(emit);
  EXPECT_EQ(out, (std::vector<std::string>{"1:a"}));
  order.settle(slots[1], rowFor("b"));
  order.drain(emit);
  EXPECT_EQ(out, (std::vector<std::string>{"1:a", "2:b", "3:a", "4:c failed", "5:b", "6:d"}));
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
  order.drain([](const InputLine&, const RowResult&) {});
  EXPECT_FALSE(order.nextToStart());  // still: "b" waits for "a"
  order.settle(*a, rowFor("a"));
  order.drain([](const InputLine&, const RowResult&) {});
  std::optional<std::size_t> c = order.nextToStart();
  ASSERT_TRUE(c);
  EXPECT_EQ(order.address(*c), "c");
  EXPECT_TRUE(order.nextToStart());
  EXPECT_FALSE(order.nextToStart());
}

}  // namespace
}  // namespace reporow::table
