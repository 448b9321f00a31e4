#!/usr/bin/env python3
"""End-to-end tests of reporow-table: the built command against loopback
servers. Every row it prints is compared with what the built reporow prints
for the same address, byte for byte.

    python3 tests/e2e/test_table.py PATH/TO/reporow-table PATH/TO/reporow [unittest options]
"""
import email.utils
import os
import pathlib
import random
import re
import subprocess
import sys
import time
import unicodedata
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from expected import HEADER, NOTICE, row, table_usage  # noqa: E402
from servers import (Certificates, HeldAnswers, Nghttpd, OriginServer, PagesTestCase,  # noqa: E402
                     Response, TerminalCapture, clean_environment, peak_memory_runner, redirect,
                     setUpModule, streams_per_connection, tearDownModule,  # noqa: F401
                     unused_port, wait_until_listening)

TABLE = ROW = None  # the two binaries, set from the command line
PREFIX = b"reporow-table: "
MIB = 1024 * 1024
# A build with AddressSanitizer distorts memory figures: reported, not asserted.
SANITIZED = bool(os.environ.get("REPOROW_SANITIZED"))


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


class TableTestCase(PagesTestCase):
    def assertRowsOf(self, stdout, addresses, header=True, env=None):
        """Standard output is the header and the rows reporow prints for these
        addresses, in this order."""
        expected = HEADER if header else b""
        for address in addresses:
            expected += reporow(address, env=env)[0]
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
        # Two hosts, as one host takes at most six connections. The first eight
        # answers wait until eight requests are out at once (8 s at most); the
        # others come after random pauses.
        origins = [self.origin, OriginServer().start()]
        self.addCleanup(origins[1].stop)
        out = lambda: sum(len(o.requests) for o in origins)  # noqa: E731
        held = HeldAnswers(lambda: out() >= 8, out)
        rng = random.Random(12)
        addresses = []
        for i in range(40):
            timing = {"chunks": [(b"", held.event), (None, 0)]} if i < 8 else \
                {"pause": rng.uniform(0, 0.3)}
            addresses.append(self.page("/owner%d/repo%d" % (i, i), "owner: Repository %d" % i,
                                       origin=origins[i % 2], **timing))
        with held:
            done = run_table(["-j", "8"], stdin=lines_of(*addresses))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"")
        self.assertGreaterEqual(held.at_release, 8)
        self.assertEqual([o.missed_waits for o in origins], [0, 0])
        self.assertEqual(sorted(r.target for o in origins for r in o.requests[:4]),
                         sorted("/owner%d/repo%d" % (i, i) for i in range(8)))
        self.assertRowsOf(done.stdout, addresses)

    def test_a_mixed_list(self):
        good = [self.page("/a/one", "a: One"), self.page("/b/two", "b: Two | with a bar")]
        self.origin.route("/c/loop", redirect(302, "/c/loop"))
        self.origin.route("/d/untitled", Response(body=b"<p>no title here</p>"))
        self.origin.route("/e/cut", Response(body=b"<title>e: cut</title>" + b"x" * 5000,
                                             cut_after=1000))
        entries = [
            good[0],
            "# a comment, then a blank line",
            "",
            "http://[::1/o/r",                                 # does not parse
            "http://127.0.0.1:%d/o/refused" % unused_port(),  # nothing listens
            self.origin.url("/c/loop"),                        # a redirect loop
            self.origin.url("/d/untitled"),                    # no title
            self.origin.url("/e/cut"),                         # a body cut short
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
                    expected_err += PREFIX + b"%d: " % number + NOTICE
                rows += row
        # The network layer's text for the refused connection says how many
        # milliseconds the attempt took, which two runs need not agree on.
        def same_time(text):
            return re.sub(rb" after \d+ ms: ", b" after N ms: ", text)
        self.assertEqual(same_time(done.stderr), same_time(expected_err))
        self.assertEqual(done.stdout, rows)
        self.assertEqual(len(done.stderr.splitlines()), 6)
        # Nothing from outside reaches the terminal raw.
        self.assertNotRegex(done.stderr, rb"[\x00-\x09\x0b-\x1f\x7f]")

    def test_a_page_without_title_alone_is_status_0(self):
        self.origin.route("/d/untitled", Response(body=b"<p>none</p>"))
        address = self.origin.url("/d/untitled")
        done = run_table(["-noHeader"], stdin=lines_of(address))
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, PREFIX + b"1: " + NOTICE)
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
                self.assertEqual(refreshed.stderr, PREFIX + b"10: " + NOTICE)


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
        # (served at the escaped target that the request carries)
        self.page("/%E4%BD%9C%E8%80%85/%E9%A1%B9%E7%9B%AE", "o: non-ASCII path")
        addresses.append(self.origin.url("/\u4f5c\u8005/\u9879\u76ee"))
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
        terminal = TerminalCapture()
        process = subprocess.Popen([TABLE] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=terminal.slave, env=clean_environment())
        terminal.started()
        stdout, _ = process.communicate(stdin, timeout=300)
        return process.returncode, stdout, terminal.close()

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


class RateLimits(TableTestCase):
    PAGE = b"<html><head><title>o: Finally</title></head></html>"

    def test_a_wait_of_one_second_then_the_page(self):
        # Retry-After as seconds, and as an HTTP date two seconds ahead. While
        # 127.0.0.1 is held, nothing new starts there, but localhost (another
        # host, the same server) goes on.
        for form in ("seconds", "date"):
            with self.subTest(form=form):
                retry_after = "1" if form == "seconds" else \
                    email.utils.formatdate(time.time() + 2, usegmt=True)
                self.origin.requests.clear()
                self.origin.route("/o/limited", [
                    Response(429, b"<title>rate: limited</title>",
                             headers=[("Retry-After", retry_after)]),
                    Response(body=self.PAGE)])
                held = self.page("/o/held", "o: Held")
                others = [self.origin.url("/o/other%d" % i, host="localhost") for i in range(3)]
                for i in range(3):
                    self.page("/o/other%d" % i, "o: Other %d" % i)
                limited = self.origin.url("/o/limited")
                done = run_table(["-j", "1"], stdin=lines_of(limited, held, *others))
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                requests = list(self.origin.requests)
                targets = [r.target for r in requests]
                self.assertEqual(targets[0], "/o/limited")
                # The other host's rows were fetched during the wait, before
                # the second try and before the held host's next address.
                self.assertEqual(sorted(targets[1:4]), ["/o/other0", "/o/other1", "/o/other2"])
                self.assertEqual(sorted(targets[4:]), ["/o/held", "/o/limited"])
                self.assertGreaterEqual(min(r.received for r in requests[4:]) - requests[0].received,
                                        0.9)
                self.assertRowsOf(done.stdout, [limited, held] + others)
                self.assertIn(b"| Finally |", done.stdout)

    def test_rate_limits_that_fail_the_row(self):
        port = self.origin.port
        cases = [
            # Asked to wait no time, three times over: three tries, then a failure.
            ("/o/always", Response(429, headers=[("Retry-After", "0")]), 3,
             "127.0.0.1:%d answered 429 Too Many Requests (3 tries)" % port),
            # A wait longer than two minutes fails at once, saying how long.
            ("/o/tomorrow", Response(429, headers=[("Retry-After", "86400")]), 1,
             "127.0.0.1:%d answered 429 Too Many Requests and asked to wait 86400 s"
             " (more than 120 s)" % port),
        ]
        for path, response, tries, text in cases:
            with self.subTest(path=path):
                self.origin.requests.clear()
                self.origin.route(path, response)
                done = run_table(["-noHeader"], stdin=lines_of(self.origin.url(path)))
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr, PREFIX + b"1: " + text.encode() + b"\n")
                self.assertEqual([r.target for r in self.origin.requests], [path] * tries)

    def test_a_host_that_asked_for_a_long_wait_is_not_asked_again(self):
        self.origin.route("/o/tomorrow", Response(429, headers=[("Retry-After", "86400")]))
        later = self.page("/o/later", "o: Later")
        done = run_table(["-j", "1", "-noHeader"],
                         stdin=lines_of(self.origin.url("/o/tomorrow"), later))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, b"")
        text = b"127.0.0.1:%d answered 429 Too Many Requests and asked to wait 86400 s" \
               b" (more than 120 s)" % self.origin.port
        never = b"not fetched: 127.0.0.1:%d asked to wait 86400 s (line 1)" % self.origin.port
        self.assertEqual(done.stderr, PREFIX + b"1: " + text + b"\n" + PREFIX + b"2: " + never + b"\n")
        self.assertEqual([r.target for r in self.origin.requests], ["/o/tomorrow"])


class ConnectionReuse(TableTestCase):
    def test_http_1_1_keep_alive(self):
        for tls in (None, "tls"):
            with self.subTest(tls=tls):
                certificates = Certificates() if tls else None
                origin = OriginServer(tls=certificates).start()
                self.addCleanup(origin.stop)
                env = clean_environment(SSL_CERT_FILE=certificates.ca_file) if tls else None
                if certificates:
                    self.addCleanup(certificates.remove)
                for i in range(24):
                    origin.route("/o/r%d" % i, Response(body=b"<title>o: Row %d</title>" % i))
                addresses = [origin.url("/o/r%d" % i, host="localhost") for i in range(24)]
                done = run_table(["-j", "4"], stdin=lines_of(*addresses), env=env)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                connections = {r.connection for r in origin.requests}
                print("  HTTP/1.1%s: 24 rows over %d connections" % (
                    " over TLS" if tls else "", len(connections)), file=sys.stderr)
                self.assertLessEqual(len(connections), 4)
                self.assertEqual(len(origin.requests), 24)
                self.assertRowsOf(done.stdout, addresses, env=env)

    def test_http_2_streams_on_one_connection(self):
        certificates = Certificates()
        self.addCleanup(certificates.remove)
        pages = {"owner/repo%d" % i: b"<html><head><title>owner: Stream %d</title></head></html>" % i
                 for i in range(20)}
        server = Nghttpd(pages, certificates, self.folder.name)
        self.addCleanup(server.stop)
        if not wait_until_listening(server.port, timeout=10):
            self.fail("nghttpd did not start")
        port = server.port
        env = clean_environment(SSL_CERT_FILE=certificates.ca_file)
        addresses = ["https://localhost:%d/owner/repo%d" % (port, i) for i in range(20)]
        done = run_table(["-j", "8"], stdin=lines_of(*addresses), env=env)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        text = server.log()
        # Connections that carried requests: the probe that waited for the
        # server to listen sent none.
        per_connection = streams_per_connection(text.decode("utf-8", "replace"))
        sessions, streams = len(per_connection), sum(per_connection.values())
        print("  HTTP/2: 20 rows over %d connection(s), %d streams" % (
            sessions, streams), file=sys.stderr)
        self.assertEqual(sessions, 1, text[-2000:])
        self.assertEqual(streams, 20)
        self.assertRowsOf(done.stdout, addresses, env=env)  # reporow, over HTTP/2 as well
        self.assertIn(b"user-agent: reporow/2.0", text)


class LongLists(TableTestCase):
    ROWS = 10_000

    def test_ten_thousand_rows_in_bounded_memory(self):
        page = b"<html><head><title>owner: Many rows</title></head>" + b"<p>text " * 500
        origin = OriginServer(default=Response(body=page)).start()
        self.addCleanup(origin.stop)
        peaks = {}
        for count in (1_000, self.ROWS):
            addresses = [origin.url("/owner%d/repo%d" % (i, i)) for i in range(count)]
            listing = self.write("list%d.txt" % count, lines_of(*addresses))
            out_path = os.path.join(self.folder.name, "out")
            err_path = os.path.join(self.folder.name, "err")
            status, peaks[count] = peak_memory_runner().run([TABLE.encode(), b"-j", b"16"], clean_environment(),
                                              out_path, err_path, 900, in_path=listing)
            with open(out_path, "rb") as out, open(err_path, "rb") as err:
                stdout, stderr = out.read(), err.read()
            self.assertEqual((status, stderr), (0, b""))
            expected = HEADER + b"".join(
                row("repo%d" % i, address, "Many rows", "/owner%d/repo%d" % (i, i))
                for i, address in enumerate(addresses))
            self.assertEqual(stdout, expected)
        print("  peak RSS: %.1f MiB for 1,000 rows, %.1f MiB for 10,000" % (
            peaks[1_000] / MIB, peaks[self.ROWS] / MIB), file=sys.stderr)
        if not SANITIZED:
            # What is held grows with what is in flight, not with the list: ten
            # times the rows cost the list itself more (about 200 bytes a line),
            # not ten times the rows.
            self.assertLess(peaks[self.ROWS], 32 * MIB)
            self.assertLess(peaks[self.ROWS] - peaks[1_000], 4 * MIB)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_table.py PATH/TO/reporow-table PATH/TO/reporow [unittest options]")
    TABLE, ROW = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
