#!/usr/bin/env python3
"""End-to-end tests of reporow-table: the built command against loopback
servers. Every row it prints is compared with what the built reporow prints
for the same address, byte for byte.

    python3 tests/e2e/test_table.py PATH/TO/reporow-table PATH/TO/reporow [unittest options]
"""
import os
import pathlib
import pty
import random
import re
import socket
import subprocess
import sys
import tempfile
import threading
import unicodedata
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from expected import HEADER, table_usage  # noqa: E402
from servers import OriginServer, Response, clean_environment, redirect  # noqa: E402

TABLE = ROW = None  # the two binaries, set from the command line
PREFIX = b"reporow-table: "


def run_table(args, stdin=b"", env=None, timeout=300):
    return subprocess.run([TABLE] + args, input=stdin, capture_output=True,
                          env=env or clean_environment(), timeout=timeout)


def reporow(address, env=None):
    """What reporow prints for `address`: its row (or b"") and the text of its
    failure after "panic: " (or None)."""
    done = subprocess.run([ROW, "-url=" + address], stdin=subprocess.DEVNULL,
                          capture_output=True, env=env or clean_environment(), timeout=120)
    if done.returncode == 0:
        return done.stdout, None
    first_line = done.stderr.split(b"\n", 1)[0]
    assert first_line.startswith(b"panic: "), done.stderr
    return b"", first_line[len(b"panic: "):]


def lines_of(*addresses):
    return "".join(a + "\n" for a in addresses).encode()


def free_port():
    """A port on 127.0.0.1 that nothing listens on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class TableTestCase(unittest.TestCase):
    def setUp(self):
        self.origin = OriginServer().start()
        self.addCleanup(self.origin.stop)
        self.folder = tempfile.TemporaryDirectory(prefix="reporow-table-")
        self.addCleanup(self.folder.cleanup)

    def page(self, path, title, **response):
        """Serves a page titled `title` at `path`; its address."""
        body = b"<html><head><title>" + title.encode() + b"</title></head><body></body></html>"
        self.origin.route(path, Response(body=body, **response))
        return self.origin.url(path)

    def write(self, name, data):
        path = os.path.join(self.folder.name, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def assertRowsOf(self, stdout, addresses, header=True):
        """Standard output is the header and the rows reporow prints for these
        addresses, in this order."""
        expected = HEADER if header else b""
        for address in addresses:
            expected += reporow(address)[0]
        self.assertEqual(stdout, expected)


class CommandLine(TableTestCase):
    def test_usage_screen_and_bad_command_lines(self):
        for args in (["-h"], ["--help"], ["-j", "4", "-help=1"]):
            with self.subTest(args=args):
                done = run_table(args)
                self.assertEqual((done.returncode, done.stdout), (2, b""))
                self.assertEqual(done.stderr, table_usage(TABLE))
        cases = [
            (["-j=0"], 'invalid value "0" for -j: out of range (1 to 64)'),
            (["-j", "65"], 'invalid value "65" for -j: out of range (1 to 64)'),
            (["-j", "many"], 'invalid value "many" for -j: not a whole number'),
            (["-j"], "flag needs an argument: -j"),
            (["-align=maybe"], 'invalid boolean value "maybe" for -align: parse error'),
            (["-url=x"], "flag provided but not defined: -url"),
            (["---j=1"], "bad flag syntax: ---j=1"),
            (["-\x1b[2Jj"], "flag provided but not defined: -\\x1b[2Jj"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = run_table(args, stdin=lines_of(self.page("/o/r", "o: r")))
                self.assertEqual((done.returncode, done.stdout), (2, b""))
                self.assertEqual(done.stderr, message.encode() + b"\n" + table_usage(TABLE))
        self.assertEqual(self.origin.requests, [])

    def test_an_unreadable_input_file_stops_before_any_fetch(self):
        good = self.write("good.txt", lines_of(self.page("/o/r", "o: r")))
        missing = os.path.join(self.folder.name, "no\x1b]0;such\x07.txt")
        for files, message in (
                ([good, missing], "%s: No such file or directory" % missing),
                ([self.folder.name], "%s: Is a directory" % self.folder.name)):
            with self.subTest(files=files):
                done = run_table(files)
                self.assertEqual((done.returncode, done.stdout), (2, b""))
                shown = message.replace("\x1b", "\\x1b").replace("\x07", "\\a")
                self.assertEqual(done.stderr, PREFIX + shown.encode() + b"\n")
        self.assertEqual(self.origin.requests, [])


class Rows(TableTestCase):
    def test_order_is_kept_when_answers_come_back_at_random(self):
        rng = random.Random(12)
        addresses = [self.page("/owner%d/repo%d" % (i, i), "owner: Repository %d" % i,
                               pause=rng.uniform(0, 0.3))
                     for i in range(40)]
        done = run_table(["-j", "8"], stdin=lines_of(*addresses))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"")
        self.assertRowsOf(done.stdout, addresses)

    def test_a_mixed_list(self):
        good = [self.page("/a/one", "a: One"), self.page("/b/two", "b: Two | with a bar")]
        self.origin.route("/c/loop", redirect(302, "/c/loop"))
        self.origin.route("/d/untitled", Response(body=b"<p>no title here</p>"))
        entries = [
            good[0],
            "# a comment, then a blank line",
            "",
            "http://[::1/o/r",                                 # does not parse
            "http://127.0.0.1:%d/o/refused" % free_port(),    # nothing listens
            self.origin.url("/c/loop"),                        # a redirect loop
            self.origin.url("/d/untitled"),                    # no title
            good[1],
            "x\ty/\x1b[31mz/w",                                # control characters
        ]
        done = run_table([], stdin=lines_of(*entries))
        self.assertEqual(done.returncode, 1, done.stderr)
        expected_err = b""
        rows = HEADER
        for number, address in enumerate(entries, 1):
            if address == "" or address.startswith("#"):
                continue
            row, failure = reporow(address)
            if failure is not None:
                expected_err += PREFIX + b"%d: %s\n" % (number, failure)
            else:
                if address.endswith("/untitled"):
                    expected_err += PREFIX + b"%d: Fail to get HTML title\n" % number
                rows += row
        self.assertEqual(done.stderr, expected_err)
        self.assertEqual(done.stdout, rows)
        self.assertEqual(len(done.stderr.splitlines()), 5)
        # Nothing from outside reaches the terminal raw.
        self.assertNotRegex(done.stderr, rb"[\x00-\x09\x0b-\x1f\x7f]")

    def test_a_page_without_title_alone_is_status_0(self):
        self.origin.route("/d/untitled", Response(body=b"<p>none</p>"))
        address = self.origin.url("/d/untitled")
        done = run_table(["-noHeader"], stdin=lines_of(address))
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, PREFIX + b"1: Fail to get HTML title\n")
        self.assertRowsOf(done.stdout, [address], header=False)

    def test_header_once_over_several_files_and_none_with_no_header(self):
        first = [self.page("/a/one", "a: One"), self.page("/a/two", "a: Two")]
        second = [self.page("/b/three", "b: Three")]
        one = self.write("one.txt", lines_of(*first))
        two = self.write("two.txt", b"\n" + lines_of(*second, "nothing/here"))
        done = run_table(["--", one, two])
        self.assertEqual(done.returncode, 1)
        self.assertRowsOf(done.stdout, first + second)
        failure = reporow("nothing/here")[1]
        self.assertEqual(done.stderr, PREFIX + two.encode() + b":3: " + failure + b"\n")

        appended = run_table(["-noHeader", "-", one], stdin=lines_of(*second))
        self.assertEqual(appended.returncode, 0, appended.stderr)
        self.assertRowsOf(appended.stdout, second + first, header=False)

    def test_a_duplicate_is_fetched_once_and_printed_at_each_place(self):
        a, b = self.page("/o/a", "o: A"), self.page("/o/b", "o: B")
        done = run_table([], stdin=lines_of(a, b, a, a, b))
        targets = sorted(r.target for r in self.origin.requests)
        self.assertEqual(targets, ["/o/a", "/o/b"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRowsOf(done.stdout, [a, b, a, a, b])

    def test_an_existing_table_is_refreshed(self):
        addresses = [self.page("/o/r%d" % i, "o: Row %d" % i) for i in range(5)]
        self.origin.route("/o/untitled", Response(body=b"<p>none</p>"))
        addresses.append(self.origin.url("/o/untitled"))
        for options in ([], ["-align"]):
            with self.subTest(options=options):
                made = run_table(options, stdin=lines_of(*addresses))
                self.assertEqual(made.returncode, 0, made.stderr)
                table = self.write("table.md", b"# kept by hand\n\n" + made.stdout)
                refreshed = run_table(options + [table])
                self.assertEqual(refreshed.returncode, 0, refreshed.stderr)
                self.assertEqual(refreshed.stdout, made.stdout)
                # Line 10: two lines kept by hand, the two header lines, five rows.
                self.assertEqual(refreshed.stderr, PREFIX + b"10: Fail to get HTML title\n")


def display_width(text):
    """Columns on a terminal: wide and fullwidth East Asian characters two,
    marks and format characters none."""
    width = 0
    for character in text:
        if unicodedata.category(character) in ("Mn", "Mc", "Me", "Cf", "Cc"):
            continue
        width += 2 if unicodedata.east_asian_width(character) in ("W", "F") else 1
    return width


def pipe_columns(line):
    """The display columns of the unescaped pipes of a table line."""
    columns, width, previous = [], 0, ""
    for character in line:
        if character == "|" and previous != "\\":
            columns.append(width)
        width += display_width(character)
        previous = character
    return columns


class Align(TableTestCase):
    def test_the_pipes_of_all_lines_line_up(self):
        titles = ["o: A tool", "o: \u4f5c\u4e1a\u5de5\u5177\u96c6", "o: cafe\u0301 cre\u0300me",
                  "o: \u30c7\u30fc\u30bf\U0001f680 and \\| an escaped bar",
                  "o: \uff21\uff22\uff23 fullwidth"]
        addresses = [self.page("/o/r%d" % i, title) for i, title in enumerate(titles)]
        addresses.append(self.page("/\u4f5c\u8005/\u9879\u76ee", "o: non-ASCII path"))
        plain = run_table([], stdin=lines_of(*addresses))
        done = run_table(["-align"], stdin=lines_of(*addresses))
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        lines = done.stdout.decode().splitlines()
        self.assertEqual(len(lines), 2 + len(addresses))
        # The column rule: every line has its pipes at the same columns, and
        # every cell is padded with one blank at least on each side.
        columns = pipe_columns(lines[0])
        self.assertEqual(len(columns), 6)
        for line in lines:
            self.assertEqual(pipe_columns(line), columns, line)
            self.assertRegex(line, r"^\| \S")
            self.assertTrue(line.endswith(" |"), line)
        # The separator keeps its colons, widened with dashes.
        self.assertRegex(lines[1], r"^\| -+ \| :-+ \| :-+: \| :-+: \| :-+: \|$")
        # Apart from the separator, the cells say what the plain table's say.
        def cells(line):
            return [c.strip() for c in re.split(r"(?<!\\)\|", line)]
        plain_lines = plain.stdout.decode().splitlines()
        del lines[1], plain_lines[1]
        self.assertEqual([cells(line) for line in lines], [cells(line) for line in plain_lines])


class Progress(TableTestCase):
    def run_on_terminal(self, args, stdin):
        """Runs with standard error on a pseudo-terminal: status, standard
        output, and what the terminal received."""
        master, slave = pty.openpty()
        received = []

        def read_terminal():
            while True:
                try:
                    data = os.read(master, 4096)
                except OSError:  # EIO: the last writer has gone
                    return
                if not data:
                    return
                received.append(data)

        reader = threading.Thread(target=read_terminal)
        reader.start()
        process = subprocess.Popen([TABLE] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=slave, env=clean_environment())
        os.close(slave)
        stdout, _ = process.communicate(stdin, timeout=300)
        reader.join(timeout=30)
        os.close(master)
        return process.returncode, stdout, b"".join(received)

    def test_a_line_redrawn_in_place_and_cleared_at_the_end(self):
        addresses = [self.page("/o/r%d" % i, "o: Row %d" % i, pause=0.25) for i in range(6)]
        addresses.insert(3, "bad/address")
        status, stdout, terminal = self.run_on_terminal(["-j", "2"], lines_of(*addresses))
        self.assertEqual(status, 1)
        self.assertRowsOf(stdout, [a for a in addresses if a != "bad/address"])
        failure = PREFIX + b"4: " + reporow("bad/address")[1]
        # The failure line, whole, on a line of its own (the terminal turns
        # the line end into CR LF); progress lines before and after it.
        before, line, after = terminal.partition(failure + b"\r\n")
        self.assertTrue(line, terminal)
        drawn = re.compile(rb"\r(\d+)/7 rows, (\d+) failed, [\d.]+ rows/s, "
                           rb"\d+:\d\d elapsed, (-:--|\d+:\d\d) left")
        self.assertTrue(drawn.search(before), terminal)
        self.assertTrue(drawn.search(after), terminal)
        self.assertIn(b"7/7 rows, 1 failed", after)
        # The last thing written clears the line.
        self.assertRegex(terminal, rb"\r +\r$")
        self.assertEqual(terminal.count(b"\n"), 1)

    def test_nothing_of_it_without_a_terminal_or_when_turned_off(self):
        addresses = [self.page("/o/r%d" % i, "o: Row %d" % i, pause=0.2) for i in range(3)]
        piped = run_table([], stdin=lines_of(*addresses))
        self.assertEqual((piped.returncode, piped.stderr), (0, b""))
        status, stdout, terminal = self.run_on_terminal(["-progress=false"], lines_of(*addresses))
        self.assertEqual((status, terminal), (0, b""))
        self.assertEqual(stdout, piped.stdout)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_table.py PATH/TO/reporow-table PATH/TO/reporow [unittest options]")
    TABLE, ROW = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
