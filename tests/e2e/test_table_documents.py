#!/usr/bin/env python3
"""End-to-end tests of reporow-table on Markdown documents (-update, -w) and
of the rows it keeps when a fetch fails: the built command against loopback
servers, every refreshed row compared with what the built reporow prints for
the same address, and every other line byte for byte.

    python3 tests/e2e/test_table_documents.py PATH/TO/reporow-table PATH/TO/reporow [unittest options]
"""
import os
import pathlib
import re
import resource
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from expected import HEADER, printed_row, table_usage  # noqa: E402
from servers import (PagesTestCase, ResetServer, Response, clean_environment,  # noqa: E402
                     unused_port)

TABLE = ROW = None  # the two binaries, set from the command line
PREFIX = b"reporow-table: "
HEADER_LINE, DELIMITER_LINE = HEADER.splitlines()


def run_table(args, stdin=b"", timeout=120, **options):
    return subprocess.run([TABLE] + args, input=stdin, capture_output=True,
                          env=clean_environment(), timeout=timeout, **options)


def reporow_row(address):
    """The row reporow prints for `address`, without its line end."""
    return printed_row(ROW, address, clean_environment()).rstrip(b"\n")


def old_row(address, note=b"an old description"):
    name = address.rsplit("/", 1)[-1].encode()
    return b"| [" + name + b"](" + address.encode() + b") | " + note + b" | x | y | z |"


def same_time(text):
    """A refused connection's text says how many milliseconds it took."""
    return re.sub(rb" after \d+ ms: ", b" after N ms: ", text)


class Document:
    """A Markdown document as lines, some of them rows to refresh: each entry
    is bytes (a line kept as it is) or (address, bytes) (a row of `address`
    as the document holds it)."""

    def __init__(self, entries):
        self.entries = entries

    def render(self, end=b"\n", final_end=True, row_of=None):
        """The document's bytes with `end` after each line (none after the last
        unless `final_end`); with `row_of`, each row is row_of(address)."""
        lines = [entry if isinstance(entry, bytes) else
                 (row_of(entry[0]) if row_of else entry[1]) for entry in self.entries]
        text = end.join(lines)
        return text + end if final_end else text

    def rows(self):
        return [entry[0] for entry in self.entries if not isinstance(entry, bytes)]


class DocumentTestCase(PagesTestCase):
    def read(self, path):
        with open(path, "rb") as source:
            return source.read()

    def assertNoTemporaryFile(self, *expected):
        self.assertEqual(sorted(os.listdir(self.folder.name)), sorted(expected))


class Readme(DocumentTestCase):
    def readme(self):
        a = self.page("/acme/rocket", "GitHub - acme/rocket: A fast launcher")
        b = self.page("/acme/widget", "acme/widget: Widgets for everyone")
        c = self.page("/acme/library", "acme: A library")
        return Document([
            b"# Awesome loopback tools",
            b"",
            b"A curated list. Start with [the first one](" + a.encode() + b"), it is the best.",
            b"",
            b"## Launchers",
            b"",
            HEADER_LINE,
            DELIMITER_LINE,
            (a, old_row(a)),
            (b, old_row(b, b"padded by hand  ") + b"  "),
            b"",
            b"## Libraries   ",
            b"",
            b"| Name | Description | Popularity | Language | Metadata |",
            b"|---|:---|:---:|:---:|:---:|",
            (c, old_row(c)),
            b"| a hand-written line | that is | kept | as | it is |",
            b"",
            b"```md",
            HEADER_LINE,
            DELIMITER_LINE,
            old_row(a, b"in a code block"),
            b"```",
            b"",
            b"<!-- a table put aside",
            HEADER_LINE,
            DELIMITER_LINE,
            old_row(b, b"in a comment"),
            b"-->",
            b"",
            b"- [widget](" + b.encode() + b") - also good",
            b"- <" + c.encode() + b">",
            b"",
            b"Bytes that are not UTF-8: \xff\xfe\x80, a tab\tand a lone CR\r here.",
        ])

    def test_a_readme_refreshed_in_place_and_to_standard_output(self):
        document = self.readme()
        rows = {address: reporow_row(address) for address in document.rows()}
        forms = {"LF": (b"\n", True), "CR LF": (b"\r\n", True), "no final newline": (b"\n", False)}
        for form, (end, final_end) in forms.items():
            with self.subTest(form=form):
                original = document.render(end, final_end)
                expected = document.render(end, final_end, row_of=rows.get)
                self.assertNotEqual(original, expected)
                printed = run_table(["-update", "-"], stdin=original)
                self.assertEqual((printed.returncode, printed.stderr), (0, b""))
                self.assertEqual(printed.stdout, expected)

                path = self.write("README.md", original)
                written = run_table(["-w", path])
                self.assertEqual((written.returncode, written.stdout, written.stderr),
                                 (0, b"", b""))
                self.assertEqual(self.read(path), expected)
                self.assertNoTemporaryFile("README.md")

    def test_with_align_each_table_is_lined_up_on_its_own(self):
        document = self.readme()
        refused = "http://127.0.0.1:%d/gone/repository" % unused_port()
        document.entries.insert(16, (refused, old_row(refused, b"kept \\| as it was")))
        original = document.render()
        done = run_table(["-update", "-align"], stdin=original)
        self.assertEqual(done.returncode, 1, done.stderr)
        lines, old_lines = done.stdout.split(b"\n"), original.split(b"\n")
        self.assertEqual(len(lines), len(old_lines))
        tables = [range(6, 10), range(13, 18)]
        in_tables = {number for table in tables for number in table}
        for number, (line, old) in enumerate(zip(lines, old_lines)):
            if number not in in_tables:
                self.assertEqual(line, old, number)

        def pipes(line):
            return [m.start() for m in re.finditer(rb"(?<!\\)\|", line)]

        columns = [pipes(lines[table[0]]) for table in tables]
        self.assertNotEqual(columns[0], columns[1])
        for table, table_columns in zip(tables, columns):
            for number in table:
                self.assertEqual(pipes(lines[number]), table_columns, lines[number])
        # The kept row is padded, its cells as they were.
        def cells(line):
            return [cell.strip() for cell in re.split(rb"(?<!\\)\|", line)]
        self.assertEqual(cells(lines[16]), cells(old_row(refused, b"kept \\| as it was")))
        self.assertEqual(done.stderr.count(b"\n"), 1)
        self.assertTrue(done.stderr.startswith(PREFIX + b"17: Get " + refused.encode()))


class KeptRows(DocumentTestCase):
    def failing_addresses(self):
        """Addresses whose fetch fails in different ways."""
        reset = ResetServer().start()
        self.addCleanup(reset.stop)
        self.origin.route("/cut/short", Response(body=b"<title>cut: x</title>" + b"x" * 5000,
                                                 cut_after=1000))
        self.origin.route("/gone/repository", Response(404, b"<title>gone: x</title>"))
        return {
            "refused": "http://127.0.0.1:%d/refused/repository" % unused_port(),
            "reset": "http://127.0.0.1:%d/reset/repository" % reset.port,
            "cut short": self.origin.url("/cut/short"),
            "404": self.origin.url("/gone/repository"),
        }

    def test_a_row_whose_fetch_fails_keeps_its_old_text(self):
        fresh = self.page("/o/fresh", "o: Fresh")
        for why, failing in self.failing_addresses().items():
            with self.subTest(why=why):
                kept = old_row(failing, b"was here | before")
                failure = run_table([], stdin=failing.encode() + b"\n").stderr
                self.assertTrue(failure.startswith(PREFIX + b"1: "), failure)
                failure = failure[len(PREFIX + b"1: "):]
                # A document: the row stays byte for byte, indent and all.
                document = b"\n".join([HEADER_LINE, DELIMITER_LINE, b"  " + kept + b"  ",
                                       old_row(fresh), b""])
                done = run_table(["-update"], stdin=document)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, b"\n".join([HEADER_LINE, DELIMITER_LINE,
                                                          b"  " + kept + b"  ",
                                                          reporow_row(fresh), b""]))
                self.assertEqual(same_time(done.stderr), same_time(PREFIX + b"3: " + failure))
                # A list: the existing row stays, a bare address gives no row.
                listing = b"\n".join([kept, failing.encode(), fresh.encode(), b""])
                done = run_table([], stdin=listing)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, HEADER + kept + b"\n" + reporow_row(fresh) + b"\n")
                self.assertEqual(same_time(done.stderr), same_time(
                    PREFIX + b"1: " + failure + PREFIX + b"2: " + failure))


class WrittenBack(DocumentTestCase):
    def stale(self, *addresses):
        return Document([b"# List", b"", HEADER_LINE, DELIMITER_LINE] +
                        [(address, old_row(address)) for address in addresses])

    def test_a_fresh_document_is_not_written_and_a_stale_one_keeps_its_mode(self):
        document = self.stale(self.page("/o/one", "o: One"), self.page("/o/two", "o: Two"))
        path = self.write("README.md", document.render(), mode=0o751)
        link = os.path.join(self.folder.name, "link.md")
        os.symlink("README.md", link)
        before = os.stat(path)
        done = run_table(["-w", link])
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        after = os.stat(path)
        # Replaced through the link, which stays a link; the new file has the
        # old one's permission bits.
        self.assertTrue(os.path.islink(link))
        self.assertNotEqual(after.st_ino, before.st_ino)
        self.assertEqual(after.st_mode & 0o7777, 0o751)
        fresh = self.read(path)
        self.assertEqual(fresh, document.render(row_of=reporow_row))
        self.assertNoTemporaryFile("README.md", "link.md")

        time.sleep(0.05)  # a rewrite would show in the modification time
        done = run_table(["-w", path])
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        again = os.stat(path)
        self.assertEqual((again.st_ino, again.st_mtime_ns, again.st_ctime_ns),
                         (after.st_ino, after.st_mtime_ns, after.st_ctime_ns))
        self.assertEqual(self.read(path), fresh)

    def test_two_files_share_one_fetch(self):
        shared = self.page("/o/shared", "o: Shared")
        first = self.write("a.md", self.stale(shared, self.page("/o/a", "o: A")).render())
        second = self.write("b.md", self.stale(self.page("/o/b", "o: B"), shared).render())
        done = run_table(["-w", first, second])
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(sorted(r.target for r in self.origin.requests),
                         ["/o/a", "/o/b", "/o/shared"])
        self.assertIn(reporow_row(shared), self.read(first))
        self.assertIn(reporow_row(shared), self.read(second))

    def test_sigterm_while_a_slow_row_holds_the_run(self):
        fast = self.stale(self.page("/o/fast", "o: Fast"))
        slow = self.stale(self.page("/o/slow", "o: Slow", pause=20))
        first = self.write("first.md", fast.render())
        second = self.write("second.md", slow.render())
        process = subprocess.Popen([TABLE, "-w", first, second], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=clean_environment())
        # The first file is written once its rows are settled; the second
        # waits for its slow row.
        deadline = time.monotonic() + 10
        while self.read(first) == fast.render() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.read(first), fast.render(row_of=reporow_row))
        time.sleep(0.2)
        process.send_signal(signal.SIGTERM)
        stdout, stderr = process.communicate(timeout=10)
        self.assertEqual((process.returncode, stdout, stderr), (128 + signal.SIGTERM, b"", b""))
        self.assertEqual(self.read(second), slow.render())
        self.assertNoTemporaryFile("first.md", "second.md")

    def test_a_file_that_cannot_be_written_is_left_as_it_was(self):
        document = self.stale(self.page("/o/one", "o: One"))
        original = document.render()
        path = self.write("README.md", original)

        def small_files():
            # Past this size a write fails with EFBIG (instead of SIGXFSZ).
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (len(original), len(original)))

        done = run_table(["-w", path], preexec_fn=small_files)
        self.assertEqual(done.returncode, 3)
        self.assertEqual(done.stderr, PREFIX + b"write error: " + path.encode() +
                         b": File too large\n")
        self.assertEqual(self.read(path), original)
        self.assertNoTemporaryFile("README.md")

    def test_command_line_errors(self):
        path = self.write("README.md", self.stale(self.page("/o/one", "o: One")).render())
        message = (b"-w needs at least one FILE to write back, and standard input is none\n" +
                   table_usage(TABLE))
        for args in (["-w"], ["-w", "-"], ["-w", path, "-"], ["-w", "--"]):
            with self.subTest(args=args):
                done = run_table(args)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (2, b"", message))
        done = run_table(["-w", path, "/dev/null"])
        self.assertEqual((done.returncode, done.stdout), (2, b""))
        self.assertEqual(done.stderr, PREFIX + b"/dev/null: not a regular file\n")
        self.assertEqual(self.origin.requests, [])


class Notices(DocumentTestCase):
    def test_an_input_that_gives_no_address_says_so(self):
        empty = self.write("empty.md", b"")
        prose = self.write("prose.md", b"# Just prose\n\n| Name | Other |\n|---|---|\n")
        done = run_table([empty])
        self.assertEqual((done.returncode, done.stdout), (0, HEADER))
        self.assertEqual(done.stderr, PREFIX + empty.encode() + b": no address found\n")
        done = run_table([], stdin=b"# only a comment\n\n")
        self.assertEqual(done.stderr, PREFIX + b"(standard input): no address found\n")
        done = run_table(["-update", prose])
        self.assertEqual((done.returncode, done.stdout), (0, self.read(prose)))
        self.assertEqual(done.stderr, PREFIX + prose.encode() + b": no table rows found\n")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_table_documents.py PATH/TO/reporow-table PATH/TO/reporow "
                 "[unittest options]")
    TABLE, ROW = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
