#!/usr/bin/env python3
"""End-to-end tests with hostile pages and servers on 127.0.0.1: huge nesting,
huge attributes and text runs, a page that never closes its comment or title, a
gzip body that expands a thousandfold, a head that trickles in and stops, a
head over the client's limit, and invalid UTF-8 everywhere.

    python3 tests/e2e/test_hostile.py PATH/TO/reporow [unittest options]

Each run must end in its defined outcome (a row, the no-title notice with a
row, or the fatal stop with nothing on standard output), and its peak memory,
read from the kernel's account of the child (ru_maxrss), must stay within a
generous bound proportional to what the parser has to keep. When
REPOROW_SANITIZED is set (a build with AddressSanitizer, whose shadow memory
and quarantine distort the figures) the memory bounds are reported, not
asserted.
"""
import hashlib
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from expected import HEADER, NOTICE, cell_text, row  # noqa: E402
from servers import (OriginServer, Response, clean_environment,  # noqa: E402, F401
                     peak_memory_runner, setUpModule, tearDownModule)

BINARY = None  # set from the command line
SANITIZED = bool(os.environ.get("REPOROW_SANITIZED"))
MIB = 1024 * 1024
# Only a guard against a run that never ends, so that a hang fails the test
# instead of stalling the suite; no test asserts how long anything takes.
HANG_GUARD_SECONDS = 900
BLOCK = MIB  # the size of the pieces a huge body is sent in


class Outcome:
    def __init__(self, status, stdout, stderr, peak_rss, stdout_digest=None):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.peak_rss = peak_rss  # bytes
        self.stdout_digest = stdout_digest  # sha256 of standard output, when not kept

    def __repr__(self):
        return "Outcome(status=%r, stdout=%r..., stderr=%r..., peak=%.1f MiB)" % (
            self.status, self.stdout[:200], self.stderr[:300], self.peak_rss / MIB)


def run(*arguments, measure=True, keep_stdout=True):
    """Runs the command with `arguments` (str or bytes) and reports its exit
    status, its output and its peak resident memory (os.wait4's ru_maxrss).
    measure=False starts it from this process instead, for argument vectors
    that would make the helper grow, and reports no figure. keep_stdout=False
    reports only the digest of a standard output too large to hold here."""
    argv = [BINARY.encode()] + [a if isinstance(a, bytes) else a.encode() for a in arguments]
    if not measure:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                              env=clean_environment(), timeout=HANG_GUARD_SECONDS)
        return Outcome(done.returncode, done.stdout, done.stderr, 0)
    with tempfile.TemporaryDirectory(prefix="reporow-hostile-") as folder:
        out_path = os.path.join(folder, "stdout")
        err_path = os.path.join(folder, "stderr")
        status, peak = peak_memory_runner().run(argv, clean_environment(), out_path, err_path,
                                  HANG_GUARD_SECONDS)
        with open(out_path, "rb") as out, open(err_path, "rb") as err:
            if keep_stdout:
                return Outcome(status, out.read(), err.read(), peak)
            digest = hashlib.sha256()
            for block in iter(lambda: out.read(BLOCK), b""):
                digest.update(block)
            return Outcome(status, None, err.read(), peak, digest.hexdigest())


def gzipped(*parts, end=True):
    """A gzip body of `parts`: bytes, or (bytes, count) for a piece repeated;
    end=False leaves the stream open after them (a sync flush)."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)  # 31: the gzip format
    out = []
    for part in parts:
        piece, count = part if isinstance(part, tuple) else (part, 1)
        out += [compressor.compress(piece) for _ in range(count)]
    return b"".join(out) + compressor.flush(zlib.Z_FINISH if end else zlib.Z_SYNC_FLUSH)


def chunked(*parts):
    """A chunked response body made of `parts`: bytes, or (bytes, count) for a
    piece repeated without building the whole body in this process."""
    chunks = []
    for part in parts:
        piece, count = part if isinstance(part, tuple) else (part, 1)
        chunks.extend([(piece, 0)] * count)
    return chunks


class HostilePages(unittest.TestCase):
    PATH = b"/owner/repo"

    @classmethod
    def setUpClass(cls):
        cls.origin = OriginServer().start()

    @classmethod
    def tearDownClass(cls):
        cls.origin.stop()

    def serve(self, response):
        """Serves `response` at a path of this test's own; its address."""
        target = "/owner/repo?%s" % self.id().rsplit(".", 1)[-1]
        self.origin.route(target, response)
        return self.origin.url(target).encode()

    def assertRow(self, outcome, url, desc):
        self.assertEqual(outcome.status, 0, outcome)
        self.assertEqual(outcome.stderr, b"", outcome)
        self.assertEqual(outcome.stdout, row(b"repo", url, desc, self.PATH), outcome)

    def assertNoTitleRow(self, outcome, url):
        self.assertEqual(outcome.status, 0, outcome)
        self.assertEqual(outcome.stderr, NOTICE, outcome)
        self.assertEqual(outcome.stdout, row(b"repo", url, b"asdf", self.PATH), outcome)

    def assertGetFailure(self, outcome, url):
        self.assertEqual(outcome.status, 2, outcome)
        self.assertEqual(outcome.stdout, b"", outcome)
        self.assertTrue(outcome.stderr.startswith(b"panic: Get " + url + b": "), outcome)

    def assertPeakBelow(self, outcome, limit_mib):
        measured = outcome.peak_rss / MIB
        print("  %s: peak RSS %.1f MiB (bound %d MiB%s)" % (
            self.id().rsplit(".", 1)[-1], measured, limit_mib,
            ", not asserted under the sanitizers" if SANITIZED else ""), file=sys.stderr)
        if not SANITIZED:
            self.assertLess(measured, limit_mib, outcome)

    # The tree must hold every element, but no more than a bounded amount for each.
    def test_a_million_nested_elements(self):
        depth = 1_000_000
        url = self.serve(Response(chunks=chunked(
            b"<!DOCTYPE html><html><head></head><body>", (b"<div>" * 1000, depth // 1000),
            b"<title>deep: nested a million levels</title>")))
        outcome = run("-url=" + url.decode())
        self.assertRow(outcome, url, b"nested a million levels")
        self.assertPeakBelow(outcome, 600)

    def test_a_million_nested_formatting_elements(self):
        # The active formatting list stays short (no more than three alike), but
        # the tree is a million levels deep all the same.
        url = self.serve(Response(chunks=chunked(
            b"<body>", (b"<b><i><u><s>" * 250, 1000), b"<title>fmt: deep formatting</title>")))
        outcome = run("-url=" + url.decode())
        self.assertRow(outcome, url, b"deep formatting")
        self.assertPeakBelow(outcome, 600)

    def test_ten_mib_attribute_values(self):
        value = b"v" * BLOCK
        url = self.serve(Response(chunks=chunked(
            b"<html><head></head><body><p data-a=\"", (value, 10), b"\" data-b='", (value, 10),
            b"' data-c=", (value, 10), b"><title>attr: after the attributes</title>")))
        outcome = run("-url=" + url.decode())
        self.assertRow(outcome, url, b"after the attributes")
        self.assertPeakBelow(outcome, 200)

    def test_a_hundred_mib_text_run(self):
        url = self.serve(Response(chunks=chunked(
            b"<html><head></head><body>", (b"text " * (BLOCK // 5), 100),
            b"<title>run: after the text</title>")))
        outcome = run("-url=" + url.decode())
        self.assertRow(outcome, url, b"after the text")
        self.assertPeakBelow(outcome, 64)

    def test_a_page_that_is_one_endless_comment(self):
        url = self.serve(Response(chunks=chunked(
            b"<!--", (b"<title>not: a title</title> -- " * (BLOCK // 32), 64))))
        outcome = run("-url=" + url.decode())
        self.assertNoTitleRow(outcome, url)
        # The comment goes to the document node, which keeps no text: the
        # tokenizer does not hold its 64 MiB.
        self.assertPeakBelow(outcome, 32)

    def test_huge_tokens_the_row_drops_are_not_held(self):
        # 64 MiB tokens (gzip bodies of about 65 KB), each with the title after
        # it: the parse goes through them to the end and keeps none of them.
        letters = b"abcdefghijklmnopqrstuvwxyz" * (BLOCK // 26) + b"abcdefghijklmnopqrstuv"
        nuls = bytes(BLOCK)
        shapes = [
            ("a comment of NUL", b"<body><!--", nuls, b"-->"),
            ("a comment of letters", b"<body><!--", letters, b"-->"),
            ("a bogus comment", b"<body><?", letters, b">"),
            ("a p attribute value of NUL", b"<body><p title=\"", nuls, b"\">"),
            ("a p attribute value of letters", b"<body><p title='", letters, b"'>"),
            ("a tag name", b"<body><x", letters, b">"),
            ("a doctype name", b"<!DOCTYPE x", letters, b">"),
            ("a doctype public identifier", b"<!DOCTYPE html PUBLIC \"", letters, b"\">"),
        ]
        for label, before, block, after in shapes:
            with self.subTest(label):
                body = gzipped(before, (block, 64),
                               after + b"<title>after: " + label.encode() + b"</title>")
                url = self.serve(Response(body=body, headers=[("Content-Encoding", "gzip")]))
                outcome = run("-url=" + url.decode())
                self.assertRow(outcome, url, label.encode())
                self.assertPeakBelow(outcome, 32)

    def test_a_settled_title_ends_the_parse_of_a_huge_deep_page(self):
        # The title is the head's: the 64 MiB of nested elements after it are
        # read and decoded, and no tree is built of them.
        body = gzipped(b"<html><head><title>deep: settled</title></head><body>",
                       (b"<div>" * (BLOCK // 5), 64))
        url = self.serve(Response(body=body, headers=[("Content-Encoding", "gzip")]))
        outcome = run("-url=" + url.decode())
        self.assertRow(outcome, url, b"settled")
        self.assertPeakBelow(outcome, 32)

    def test_bad_gzip_after_a_settled_title_still_fails_the_page(self):
        # The parse stops at the title, but the body is still read and decoded
        # to its end.
        body = gzipped(b"<head><title>o: settled</title></head>", (b"<p>x", 50_000), end=False)
        body += b"\xff" * 64
        url = self.serve(Response(body=body, headers=[("Content-Encoding", "gzip")]))
        outcome = run("-url=" + url.decode())
        self.assertEqual(outcome.status, 2, outcome)
        self.assertEqual(outcome.stdout, b"", outcome)
        self.assertTrue(outcome.stderr.startswith(b"panic: Fail to parse html\n"), outcome)

    def test_an_unclosed_title_takes_the_rest_of_a_huge_page(self):
        text = b"x<p>" * (BLOCK // 4)
        url = self.serve(Response(chunks=chunked(b"<html><head><title>open: ", (text, 32))))
        outcome = run("-url=" + url.decode())
        self.assertEqual(outcome.stdout.count(text.replace(b"<", b"\\<")), 32, outcome)
        self.assertRow(outcome, url, text * 32)
        # The title's 32 MiB is kept once: the description views into the
        # parsed page, and its escaped form is written in bounded pieces.
        self.assertPeakBelow(outcome, 32 * 2 + 48)

    def test_a_huge_page_cut_off_after_its_title(self):
        # A title has been read, but the page cannot be read to its end: no tree
        # is used, and nothing reaches standard output.
        page = b"<title>cut: after the title</title>" + b"<p>more" * (2 * MIB)
        url = self.serve(Response(body=page + b"never sent", cut_after=len(page)))
        outcome = run("-isFirst", "-url=" + url.decode())
        self.assertEqual(outcome.status, 2, outcome)
        self.assertEqual(outcome.stdout, b"", outcome)
        self.assertTrue(outcome.stderr.startswith(b"panic: Fail to parse html\n"), outcome)

    def test_a_gzip_body_that_expands_a_thousandfold(self):
        body = gzipped(b"<html><head><title>zip: bomb defused</title></head>", (b"a" * BLOCK, 100))
        self.assertGreater(100 * BLOCK, 1000 * len(body))
        url = self.serve(Response(body=body, headers=[("Content-Encoding", "gzip")]))
        outcome = run("-url=" + url.decode())
        self.assertRow(outcome, url, b"bomb defused")
        self.assertPeakBelow(outcome, 64)

    def huge_title_run(self, block):
        """Serves a gzip body (a few hundred KB) whose title expands to 256
        blocks of `block` after "huge: ", runs the command on it and checks the row
        (hashed piece by piece: what comes before the description, 256 times
        the block as the row holds it, and what follows); the outcome."""
        body = gzipped(b"<html><head><title>huge: ", (block, 256),
                       b"</title></head><body></body></html>")
        self.assertLess(len(body) * 500, 256 * len(block))
        url = self.serve(Response(body=body, headers=[("Content-Encoding", "gzip")]))
        outcome = run("-url=" + url.decode(), keep_stdout=False)
        self.assertEqual(outcome.status, 0, outcome)
        self.assertEqual(outcome.stderr, b"", outcome)
        empty = row(b"repo", url, b"", self.PATH)
        before = len(b"| [repo](" + url + b") | ")
        expected = hashlib.sha256(empty[:before])
        written = cell_text(block)
        for _ in range(256):
            expected.update(written)
        expected.update(empty[before:])
        self.assertEqual(outcome.stdout_digest, expected.hexdigest())
        return outcome

    def test_a_gzip_body_that_expands_into_a_huge_title(self):
        # The title, the description and the row are one text, held once (in
        # the parsed page) and written from there.
        outcome = self.huge_title_run(b"t" * BLOCK)
        self.assertPeakBelow(outcome, 256 + 64)

    def test_a_huge_title_that_needs_escaping_throughout(self):
        # Pipes, brackets, backslashes and CR LF in every few bytes: the row
        # is written in bounded pieces, so the title is still held only once.
        outcome = self.huge_title_run(b"a|[b]\\<c\r\nxyz|] " * (BLOCK // 16))
        self.assertPeakBelow(outcome, 256 + 64)

    def test_a_huge_command_line(self):
        # 100,000 switches, then an address whose name is 100,000 bytes long.
        name = b"r" * 100_000
        self.origin.route("/owner/" + name.decode(), Response(body=b"<title>o: long</title>"))
        url = self.origin.url("/owner/" + name.decode()).encode()
        outcome = run(*([b"-isFirst"] * 100_000), b"--url", url, measure=False)
        self.assertEqual(outcome.status, 0, outcome)
        self.assertEqual(outcome.stderr, b"", outcome)
        self.assertEqual(outcome.stdout, HEADER + row(name, url, b"long", b"/owner/" + name),
                         outcome)

    def test_invalid_utf8_everywhere(self):
        page = (b"<!DOCTYPE \xff\xfe><html \xc3=\x80><head><!-- \xed\xa0\x80 -->"
                b"<title>\xf4\x90\x80\x80: \xff\xc3( \xe2\x82 \xc0\xaf\x00!</title></head>"
                b"<body \xf8\x88\x80\x80\x80><p a\xfe='\xfd'>\xc3</p>\xe2\x82</body>")
        origin = OriginServer(default=Response(body=page)).start()
        self.addCleanup(origin.stop)
        path = b"/\xff\xfeowner/re\xc3po"
        url = b"http://127.0.0.1:%d%s" % (origin.port, path)
        outcome = run(b"-url=" + url)
        self.assertEqual(outcome.status, 0, outcome)
        self.assertEqual(outcome.stderr, b"", outcome)
        # Bytes pass through unchanged; only NUL becomes U+FFFD.
        self.assertEqual(outcome.stdout,
                         row(b"re\xc3po", url, b"\xff\xc3( \xe2\x82 \xc0\xaf\xef\xbf\xbd!", path),
                         outcome)

        rejected = run(b"-isFirst=\xff\xc3(\xe2\x82", b"-url=" + url)
        self.assertEqual(rejected.status, 2, rejected)
        self.assertEqual(rejected.stdout, b"", rejected)
        self.assertTrue(rejected.stderr.startswith(
            b'invalid boolean value "\\xff\\xc3(\\xe2\\x82" for -isFirst: parse error\n'
            b"Usage of "), rejected)


class HostileServers(unittest.TestCase):
    def setUp(self):
        self.origin = OriginServer().start()
        self.addCleanup(self.origin.stop)

    def assertGetFailure(self, outcome, url):
        self.assertEqual(outcome.status, 2, outcome)
        self.assertEqual(outcome.stdout, b"", outcome)
        self.assertTrue(outcome.stderr.startswith(b"panic: Get " + url + b": "), outcome)

    def test_a_head_sent_slowly_then_cut_off(self):
        self.origin.route("/owner/repo", Response(raw=[
            (b"HTTP/1.1 200 OK\r\n", 0.3), (b"Content-Type: text/html\r\n", 0.3),
            (b"X-Slow: still coming\r\n", 0.3)]))
        url = self.origin.url("/owner/repo").encode()
        self.assertGetFailure(run(b"-url=" + url), url)

    @staticmethod
    def filler_headers(total):
        """Headers of 1000 bytes each on the wire, `total` bytes in all."""
        count = total // 1000
        return [("X-Filler-%06d" % i, "f" * (1000 - len("X-Filler-000000: \r\n")))
                for i in range(count)]

    def test_a_head_just_over_the_limit_fails(self):
        # The client's limit on the response head is 300 KiB in all.
        self.origin.route("/owner/repo", Response(
            body=b"<title>o: never read</title>",
            headers=self.filler_headers(300 * 1024 + 2000)))
        url = self.origin.url("/owner/repo").encode()
        self.assertGetFailure(run(b"-url=" + url), url)

    def test_a_head_well_under_the_limit_passes(self):
        self.origin.route("/owner/repo", Response(
            body=b"<title>o: read</title>", headers=self.filler_headers(250 * 1024)))
        url = self.origin.url("/owner/repo").encode()
        outcome = run(b"-url=" + url)
        self.assertEqual(outcome.status, 0, outcome)
        self.assertEqual(outcome.stdout, row(b"repo", url, b"read", b"/owner/repo"), outcome)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_hostile.py PATH/TO/reporow [unittest options]")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
