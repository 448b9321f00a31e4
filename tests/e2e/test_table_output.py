#!/usr/bin/env python3
"""End-to-end tests of reporow-table's input and output sides: list lines as
people write them, input read as it arrives, write errors (of reporow too),
a standard output that would block, the terminal, interruption by signals,
and what large rows waiting behind a slow one cost.

    python3 tests/e2e/test_table_output.py PATH/TO/reporow-table PATH/TO/reporow [unittest options]
"""
import fcntl
import os
import pathlib
import re
import select
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from expected import HEADER, printed_row  # noqa: E402
from servers import (PagesTestCase, Response, TerminalCapture,  # noqa: E402,F401
                     clean_environment, peak_memory_runner, setUpModule, tearDownModule)

TABLE = ROW = None  # the two binaries, set from the command line
PREFIX = b"reporow-table: "
MIB = 1024 * 1024
# A build with AddressSanitizer distorts memory figures: reported, not asserted.
SANITIZED = bool(os.environ.get("REPOROW_SANITIZED"))


def run_table(args, stdin=b"", timeout=120, **options):
    return subprocess.run([TABLE] + args, input=stdin, capture_output=True,
                          env=clean_environment(), timeout=timeout, **options)


def reporow_row(address):
    """The row reporow prints for `address`, with its line end."""
    return printed_row(ROW, address, clean_environment())


def lines_of(*lines):
    return "".join(line + "\n" for line in lines).encode()


def screen(received):
    """The lines a terminal shows after `received` (bytes, as the program wrote
    them, LF turned into CR LF by the terminal): CR returns to the first
    column, LF goes down a line, any other byte overwrites the one under the
    cursor. Trailing blanks are not shown."""
    lines, row, column = [bytearray()], 0, 0
    for byte in received:
        if byte == 0x0d:
            column = 0
        elif byte == 0x0a:
            row += 1
            if row == len(lines):
                lines.append(bytearray())
        else:
            line = lines[row]
            if column >= len(line):
                line.extend(b" " * (column - len(line) + 1))
            line[column] = byte
            column += 1
    shown = [bytes(line).rstrip(b" ") for line in lines]
    while shown and not shown[-1]:
        shown.pop()
    return shown


class ListLines(PagesTestCase):
    def test_lines_as_people_write_lists(self):
        a, b, c, d, e, f = (self.page("/o/r%d" % i, "o: Row %d" % i) for i in range(6))
        listing = ("\ufeff" + a + "\n"                      # a byte-order mark first
                   "- " + b + "\n"
                   "* [the second](" + c + ") - a note\n"
                   "<" + d + ">\n"
                   "[the fourth](" + e + ")\n"
                   "1. " + f + "\n"
                   + a + " # the first, again\n").encode()
        done = run_table([], stdin=listing)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(sorted(r.target for r in self.origin.requests),
                         ["/o/r%d" % i for i in range(6)])
        self.assertEqual(done.stdout, HEADER + b"".join(reporow_row(x) for x in
                                                         (a, b, c, d, e, f, a)))


class StreamingInput(PagesTestCase):
    def test_the_first_row_comes_before_the_input_ends(self):
        first, second = self.page("/o/first", "o: First"), self.page("/o/second", "o: Second")
        process = subprocess.Popen([TABLE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=clean_environment())
        process.stdin.write(lines_of(first))
        process.stdin.flush()
        expected = HEADER + reporow_row(first)
        self.origin.requests.clear()
        got = b""
        deadline = time.monotonic() + 20
        while len(got) < len(expected) and time.monotonic() < deadline:
            ready, _, _ = select.select([process.stdout], [], [], 0.5)
            if ready:
                got += os.read(process.stdout.fileno(), 65536)
        # The producer has not ended: the first row is out all the same.
        self.assertEqual(got, expected)
        process.stdin.write(lines_of(second))
        rest, stderr = process.communicate(timeout=60)  # ends the input
        self.assertEqual((process.returncode, stderr), (0, b""))
        self.assertEqual(got + rest, expected + reporow_row(second))


class WriteErrors(PagesTestCase):
    def test_a_full_disk_is_a_write_error_for_both_commands(self):
        address = self.page("/o/r", "o: Row")
        for args in ([], ["-align"], ["-update"]):
            with self.subTest(args=args):
                stdin = HEADER + reporow_row(address) if args == ["-update"] else \
                    lines_of(address)
                with open("/dev/full", "wb") as full:
                    done = subprocess.run([TABLE] + args, input=stdin, stdout=full,
                                          stderr=subprocess.PIPE, env=clean_environment(),
                                          timeout=60)
                self.assertEqual(done.returncode, 3)
                self.assertEqual(done.stderr, PREFIX + b"write error: No space left on device\n")
        for args in (["-url=" + address], ["-isFirst", "-url=" + address]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                done = subprocess.run([ROW] + args, stdin=subprocess.DEVNULL, stdout=full,
                                      stderr=subprocess.PIPE, env=clean_environment(),
                                      timeout=60)
                self.assertEqual(done.returncode, 2)
                self.assertTrue(done.stderr.startswith(
                    b"panic: write error: No space left on device\n\n"), done.stderr)

    def test_a_closed_pipe_still_ends_the_command_by_sigpipe(self):
        addresses = [self.page("/o/r%d" % i, "o: Row %d" % i) for i in range(3)]
        read_end, write_end = os.pipe()
        os.close(read_end)
        with os.fdopen(write_end, "wb") as closed:
            done = subprocess.run([TABLE], input=lines_of(*addresses), stdout=closed,
                                  stderr=subprocess.PIPE, env=clean_environment(), timeout=60)
        self.assertEqual((done.returncode, done.stderr), (-signal.SIGPIPE, b""))

    def test_a_non_blocking_pipe_with_a_slow_reader_gets_every_row(self):
        addresses = [self.page("/o/r%d" % i, "o: Row %d" % i) for i in range(200)]
        read_end, write_end = os.pipe()
        fcntl.fcntl(write_end, fcntl.F_SETFL, fcntl.fcntl(write_end, fcntl.F_GETFL) | os.O_NONBLOCK)
        process = subprocess.Popen([TABLE, "-j", "16"], stdin=subprocess.PIPE, stdout=write_end,
                                   stderr=subprocess.PIPE, env=clean_environment())
        os.close(write_end)
        feeder = threading.Thread(target=lambda: (process.stdin.write(lines_of(*addresses)),
                                                  process.stdin.close()))
        feeder.start()
        got = b""
        with os.fdopen(read_end, "rb", buffering=0) as reader:
            while True:
                time.sleep(0.002)  # a reader slower than the rows come
                data = reader.read(4096)
                if not data:
                    break
                got += data
        feeder.join()
        stderr = process.stderr.read()
        process.wait(timeout=60)
        self.assertEqual((process.returncode, stderr), (0, b""))
        self.assertEqual(got, HEADER + b"".join(reporow_row(a) for a in addresses))


class Terminal(PagesTestCase):
    """Standard output and standard error on one pseudo-terminal."""

    def start_on_terminal(self, args, stdin):
        """Starts the command with `stdin` as its input; the process, its
        terminal, and a function that waits for its end: (status, all that
        the terminal received)."""
        terminal = TerminalCapture()
        process = subprocess.Popen([TABLE] + args, stdin=subprocess.PIPE, stdout=terminal.slave,
                                   stderr=terminal.slave, env=clean_environment())
        terminal.started()
        process.stdin.write(stdin)
        process.stdin.close()

        def finish(timeout=60):
            process.wait(timeout=timeout)
            return process.returncode, terminal.close()

        return process, terminal, finish

    def wait_for(self, terminal, pattern, timeout=20):
        deadline = time.monotonic() + timeout
        while not re.search(pattern, terminal.received()) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertRegex(terminal.received(), pattern)

    def test_rows_are_never_written_onto_the_progress_line(self):
        addresses = [self.page("/o/r%d" % i, "o: Row %d" % i, pause=0.1 * (i % 3))
                     for i in range(8)]
        addresses.insert(4, "bad/address")
        _, _, finish = self.start_on_terminal(["-j", "2"], lines_of(*addresses))
        status, received = finish()
        self.assertEqual(status, 1)
        failure = PREFIX + b"5: " + run_table([], stdin=b"bad/address\n").stderr[len(PREFIX) + 3:]
        rows = [reporow_row(a).rstrip(b"\n") for a in addresses if a != "bad/address"]
        self.assertEqual(screen(received), HEADER.splitlines() + rows[:4] +
                         [failure.rstrip(b"\n")] + rows[4:])
        self.assertIn(b"rows, 1 failed", received)  # the line was drawn

    def test_sigint_writes_the_rows_settled_and_clears_the_line(self):
        slow = self.page("/o/slow", "o: Slow", pause=20)
        for options in ([], ["-align"]):
            with self.subTest(options=options):
                fast = [self.page("/o/fast%d%s" % (i, "".join(options)), "o: Fast %d" % i)
                        for i in range(3)]
                addresses = [fast[0], slow, fast[1], fast[2]]
                process, terminal, finish = self.start_on_terminal(options, lines_of(*addresses))
                self.wait_for(terminal, rb"3/4 rows, 0 failed")
                process.send_signal(signal.SIGINT)
                status, received = finish(timeout=10)
                self.assertEqual(status, 128 + signal.SIGINT)
                rows = [reporow_row(a).rstrip(b"\n") for a in (fast[0], fast[1], fast[2])]
                shown = screen(received)
                if not options:
                    self.assertEqual(shown, HEADER.splitlines() + rows)
                else:
                    # The rows settled, aligned among themselves.
                    self.assertEqual(len(shown), 5)
                    columns = [[m.start() for m in re.finditer(rb"\|", line)] for line in shown]
                    self.assertTrue(all(c == columns[0] for c in columns), shown)
                    self.assertEqual([line.split()[1] for line in shown[2:]],
                                     [row.split()[1] for row in rows])
                self.assertIn(b"rows, 0 failed", received)  # the line was drawn, then cleared


class LargeRowsWaiting(PagesTestCase):
    """Rows far larger than ordinary pages: what is held stays near the first
    line's page and its row, plus the window of bytes (64 MiB), whatever comes
    behind it, and the first line's fetch always goes on."""
    TITLE = 50 * MIB
    ROWS = 24
    WINDOW = 64 * MIB
    BASE = 24 * MIB  # the program itself, its connections and buffers

    def large(self, names, title_bytes):
        """Serves a page with a title of `title_bytes`, gzip, at each of `names`;
        their addresses."""
        body = b"<html><head><title>o: " + b"t" * title_bytes + b"</title></head></html>"
        response = Response(body=body, gzip=True)
        for name in names:
            self.origin.route("/o/" + name, response)
        return [self.origin.url("/o/" + name) for name in names]

    def run_measured(self, addresses):
        listing = self.write("list.txt", lines_of(*addresses))
        out_path = os.path.join(self.folder.name, "out")
        err_path = os.path.join(self.folder.name, "err")
        status, peak = peak_memory_runner().run(
            [TABLE.encode(), b"-noHeader"], clean_environment(), out_path, err_path, 300,
            in_path=listing)
        with open(err_path, "rb") as err:
            self.assertEqual((status, err.read()), (0, b""))
        with open(out_path, "rb") as out:
            return out.read().splitlines(keepends=True), peak

    def test_fifty_megabyte_rows_behind_a_slow_one(self):
        # One gzip piece of these pages decodes to megabytes: the fetches
        # behind the slow row pause within it once past their share.
        slow = self.page("/o/slow", "o: Slow", pause=8)
        addresses = [slow] + self.large(["large%d" % i for i in range(self.ROWS)], self.TITLE)
        rows, peak = self.run_measured(addresses)
        self.assertEqual(rows[0], reporow_row(slow))
        self.assertEqual(len(rows), 1 + self.ROWS)
        for row in rows[1:]:
            self.assertGreater(len(row), self.TITLE)
        print("  peak RSS with %d rows of %d MiB behind a slow one: %.0f MiB" % (
            self.ROWS, self.TITLE // MIB, peak / MIB), file=sys.stderr)
        if not SANITIZED:
            # What must be kept at once: one row's page as parsed and its row,
            # plus what the window lets wait; not the rows behind the slow one
            # (nor the -j of them in flight).
            self.assertLess(peak, 2 * self.TITLE + self.WINDOW + self.BASE)

    def test_a_first_row_larger_than_the_window_goes_on_while_the_others_wait(self):
        first = self.large(["huge"], 2 * self.WINDOW)
        behind = self.large(["large%d" % i for i in range(3)], 20 * MIB)
        pages = [self.page("/o/p%d" % i, "o: Page %d" % i) for i in range(5)]
        rows, peak = self.run_measured(first + behind + pages)
        self.assertEqual([len(row) > 20 * MIB for row in rows], [True] * 4 + [False] * 5)
        self.assertGreater(len(rows[0]), 2 * self.WINDOW)
        self.assertEqual(rows[4:], [reporow_row(page) for page in pages])
        print("  peak RSS with a first row of %d MiB: %.0f MiB" % (
            2 * self.WINDOW // MIB, peak / MIB), file=sys.stderr)
        if not SANITIZED:
            self.assertLess(peak, 2 * 2 * self.WINDOW + self.WINDOW + self.BASE)

    def test_the_first_row_starts_when_paused_pages_hold_every_place(self):
        # At -j 2 the first row is told to wait a second; meanwhile both places
        # go to large pages of another host, which pause past their share and
        # wait for the first row. It starts all the same, and all goes on.
        first = "/o/first"
        self.origin.route(first, [Response(429, headers=[("Retry-After", "1")]),
                                  Response(body=b"<title>o: First</title>")])
        large = self.large(["large%d" % i for i in range(3)], 20 * MIB)
        # the large pages by another name: another host, not held with the first
        large = [address.replace("127.0.0.1", "localhost") for address in large]
        listing = self.write("list.txt", lines_of(self.origin.url(first), *large))
        done = run_table(["-noHeader", "-j", "2", listing], timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        rows = done.stdout.splitlines(keepends=True)
        self.assertEqual(rows[0], reporow_row(self.origin.url(first)))
        self.assertEqual([len(row) > 20 * MIB for row in rows[1:]], [True] * 3)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_table_output.py PATH/TO/reporow-table PATH/TO/reporow "
                 "[unittest options]")
    TABLE, ROW = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
