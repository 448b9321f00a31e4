// reporow-table's input as it is read: list lines and document lines, where
// each was read, byte-order marks, line ends, and files that cannot be read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "table/order.h"
#include "table/reader.h"

namespace reporow::table {
namespace {

// Gives each test a fresh directory of its own. Files have to be made through write(), which
// records them for TearDown().
class TableReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() overwrites the six X characters in place, so the pattern has to be a writable
    // string. Only after the call does it hold the directory's real name, which is why folder_ is
    // set last.
    std::string pattern = (std::filesystem::temp_directory_path() / "reporow-reader-XXXXXX");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // The files go before the directory, since rmdir() removes only an empty one.
    for (const std::string& file : files_) std::remove(file.c_str());
    ::rmdir(folder_.c_str());
  }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = folder_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the path is returned. Binary mode keeps "\r\n" and the byte-order mark as given.
    std::ofstream(path, std::ios::binary) << bytes;
    files_.push_back(path);
    return path;
  }
  // Every line the sources give, as "KIND LINE: TEXT|ADDRESS|END", in order.
  static std::vector<std::string> readAll(const std::vector<std::string>& sources, InputForm form) {
    InputReader reader(sources, form);
    RowOrder order({}, sources);
    std::string error;
    // Each read() may hand over only a part of the input, so it is repeated until the order has
    // seen the end of the last source. The failure check is an EXPECT because an ASSERT cannot be
    // used in a function that returns a value.
    while (!order.inputEnded()) {
      EXPECT_TRUE(reader.read(order, std::chrono::milliseconds(0), error)) << error;
    }
    std::vector<std::string> out;
    order.drainAll([&](const InputLine& line, const RowResult*) {
      // Indexed by the numeric value of line.kind, so the names must stay in the order of that
      // enum.
      static constexpr const char* kKinds[] = {"address", "row", "text", "end"};
      std::string end = line.end == "\r\n" ? "CRLF" : line.end == "\n" ? "LF" : "none";
      out.push_back(std::string(kKinds[static_cast<int>(line.kind)]) + " " +
                    std::to_string(line.source) + ":" + std::to_string(line.line) + ": " +
                    line.text + "|" + line.address + "|" + end +
                    (line.withoutAddress ? " (no address)" : ""));
    });
    return out;
  }

  std::string folder_;
  std::vector<std::string> files_;
};

TEST_F(TableReader, ListLinesRememberTheirSourceAndNumber) {
  std::vector<std::string> sources = {
      write("first.txt",
            "\xef\xbb\xbf"
            "a/b/c\n\n# x\r\n| [r](d/e/f) | kept |\r\ng/h/i # note"),
      write("second.txt", "# nothing\n\n")};
  EXPECT_EQ(readAll(sources, InputForm::List),
            (std::vector<std::string>{
                "address 0:1: |a/b/c|LF",  // the byte-order mark skipped
                "row 0:4: | [r](d/e/f) | kept ||d/e/f|LF",
                "address 0:5: |g/h/i|LF",
                "end 0:5: ||LF",
                "end 1:2: ||LF (no address)",
            }));
}

// Joining text and line end of the entries before "end" gives back the file byte for byte. That is
// why the byte-order mark is an entry of its own without a line end, sharing number 1 with the
// heading, and why the row keeps its two trailing blanks.
TEST_F(TableReader, DocumentLinesKeepTheirBytesAndLineEnds) {
  std::vector<std::string> sources = {
      write("doc.md",
            "\xef\xbb\xbf# T\r\n"
            "| Name | Description | Popularity | Language | Metadata |\r\n"
            "|---|---|---|---|---|\r\n"
            "| [r](https://h/o/r) | d | p | l | m |  \r\n"
            "last line, no line end")};
  EXPECT_EQ(readAll(sources, InputForm::Document),
            (std::vector<std::string>{
                "text 0:1: \xef\xbb\xbf||none",  // the byte-order mark, where it was
                "text 0:1: # T||CRLF",
                "text 0:2: | Name | Description | Popularity | Language | Metadata |||CRLF",
                "text 0:3: |---|---|---|---|---|||CRLF",
                "row 0:4: | [r](https://h/o/r) | d | p | l | m |  |https://h/o/r|CRLF",
                "text 0:5: last line, no line end||none",
                "end 0:5: ||LF",
            }));
}

// The readable file comes first in two cases, so check() has to look past it to find the bad
// source. The escape byte in a name must come out as the visible text \x1b in the message.
TEST_F(TableReader, AFileThatCannotBeReadIsNamedBeforeAnythingIsRead) {
  std::string good = write("good.txt", "a/b/c\n");
  const struct {
    std::vector<std::string> sources;
    // Passed to check(): true demands regular files, which refuses /dev/null, while false accepts
    // it, as the last check of this test shows.
    bool regular;
    std::string error;
  } cases[] = {
      {{good, "/nonexistent/dir/list\x1b[2J.txt"},
       false,
       "/nonexistent/dir/list\\x1b[2J.txt: No such file or directory"},
      {{good, "/"}, false, "/: Is a directory"},
      {{"/dev/null"}, true, "/dev/null: not a regular file"},
  };
  for (const auto& c : cases) {
    InputReader reader(c.sources, InputForm::List);
    std::string error;
    EXPECT_FALSE(reader.check(c.regular, error));
    EXPECT_EQ(error, c.error);
  }
  std::vector<std::string> fine = {good, "/dev/null", "-"};
  InputReader reader(fine, InputForm::List);
  std::string error;
  EXPECT_TRUE(reader.check(false, error)) << error;
}

TEST(TableReaderOfAPipe, LinesAreTakenAsTheyArrive) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Puts the pipe in place of standard input, which the source "-" reads. The descriptor ends[0]
  // can then be closed, as the duplicate keeps the read end open.
  ASSERT_EQ(::dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
  ::close(ends[0]);
  std::vector<std::string> sources = {"-"};
  InputReader reader(sources, InputForm::List);
  RowOrder order({}, sources);
  std::string error;
  // Nine bytes: "a/b/c\n" is six and makes a whole line, "d/e" is three and has no line end yet.
  ASSERT_EQ(::write(ends[1], "a/b/c\nd/e", 9), 9);
  ASSERT_TRUE(reader.read(order, std::chrono::milliseconds(0), error));
  EXPECT_EQ(order.rowsRead(), 1u);  // the second line is not whole yet
  auto before = std::chrono::steady_clock::now();
  // With nothing new in the pipe, read() waits for about the time given and still succeeds. The
  // lower bound is 40 ms rather than 50 to leave room for timer rounding.
  ASSERT_TRUE(reader.read(order, std::chrono::milliseconds(50), error));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(40));
  // Completes the held part to "d/e/f". Closing the write end afterwards is what brings the end of
  // input; without it the loop below would not finish.
  ASSERT_EQ(::write(ends[1], "/f\n", 3), 3);
  ::close(ends[1]);
  while (!order.inputEnded()) ASSERT_TRUE(reader.read(order, std::chrono::milliseconds(0), error));
  EXPECT_EQ(order.rowsRead(), 2u);
}

}  // namespace
}  // namespace reporow::table
