#!/usr/bin/env python3
"""End-to-end tests of the title search and the description: pages served on
127.0.0.1 with title edge cases, saved repository pages, and pages whose body
breaks off while it is read.

    python3 tests/e2e/test_title.py PATH/TO/reporow [unittest options]

The saved pages come from REPOROW_SHARED_DIR/pages (default: ../shared beside
the checkout); their tests are skipped when that folder is absent.
"""
import gzip
import http.server
import json
import os
import pathlib
import subprocess
import sys
import threading
import unittest

BINARY = None  # set from the command line
BADGE_BASE = os.environ.get("REPOROW_BADGE_BASE", "https://img.shields.io")
SHARED_DIR = pathlib.Path(os.environ.get(
    "REPOROW_SHARED_DIR", pathlib.Path(__file__).resolve().parents[3] / "shared"))
NOTICE = b"Fail to get HTML title\n"


def row(name, repourl, desc, path):
    """The printed row, as bytes; desc may be bytes."""
    if isinstance(desc, str):
        desc = desc.encode()
    b = BADGE_BASE
    head = "| [%s](%s) | " % (name, repourl)
    tail = (" | ![](%s/github/stars%s) | ![](%s/github/languages/top%s)"
            " | ![](%s/github/repo-size%s)<br>![](%s/github/license%s)"
            " <br> ![](%s/github/forks%s) <br> ![](%s/github/watchers%s) |\n"
            % (b, path, b, path, b, path, b, path, b, path, b, path))
    return head.encode() + desc + tail.encode()


class Page:
    """A canned response: status, body bytes and how the body is sent."""

    def __init__(self, body, status=200, gzipped=False, chunk=None, cut_at=None, wire=None):
        self.status = status
        self.gzipped = gzipped  # sent with "Content-Encoding: gzip"
        # The bytes on the wire: the body, compressed when gzipped, unless given.
        self.wire = wire if wire is not None else gzip.compress(body) if gzipped else body
        self.chunk = chunk      # send with chunked transfer coding, pieces of this size
        self.cut_at = cut_at    # announce the whole length, send this many bytes, close


class PageHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    pages = {}  # path -> Page, filled by the tests

    def do_GET(self):
        page = self.pages.get(self.path) or Page(b"no such page", status=500)
        body = page.wire
        self.send_response(page.status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        if page.gzipped:
            self.send_header("Content-Encoding", "gzip")
        if page.chunk:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for at in range(0, len(body), page.chunk):
                piece = body[at:at + page.chunk]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if page.cut_at is None:
            self.wfile.write(body)
            return
        self.wfile.write(body[:page.cut_at])
        self.wfile.flush()
        self.close_connection = True

    def log_message(self, *args):
        pass


def setUpModule():
    global SERVER, BASE
    # A minimal loopback server of this file's own: canned pages by path.
    SERVER = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PageHandler)
    SERVER.daemon_threads = True
    threading.Thread(target=SERVER.serve_forever, daemon=True).start()
    BASE = "http://127.0.0.1:%d" % SERVER.server_address[1]


def tearDownModule():
    SERVER.shutdown()
    SERVER.server_close()


def environment():
    """The caller's environment without proxy settings."""
    env = dict(os.environ)
    for name in ("HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "ALL_PROXY", "REQUEST_METHOD"):
        env.pop(name, None)
        env.pop(name.lower(), None)
    return env


def fetch(path, page, *options):
    """Serves `page` at `path` and runs the command on its address."""
    PageHandler.pages[path] = page
    url = BASE + path
    done = subprocess.run([BINARY, "-url=" + url, *options], env=environment(),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    return url, done


# (what, page bytes, description, or None when the page has no title)
TITLE_CASES = [
    ("plain title", b"<html><head><title>owner/repo: A tool.</title></head></html>", "A tool."),
    ("upper-case TITLE", b"<HTML><HEAD><TITLE>o/r: Upper</TITLE></HEAD></HTML>", "Upper"),
    ("numeric reference forms the separator", b"<title>o/r&#58; Colon</title>", "Colon"),
    ("named reference forms the separator", b"<title>o/r&colon; Named</title>", "Named"),
    ("other references decoded", b"<title>o: A &amp; B &lt;&#x263A;&gt;</title>",
     "A & B <\u263a>"),
    ("second separator ends the description", b"<title>X: A: B</title>", "A"),
    ("CR LF and lone CR become LF", b"<title>o: one\r\ntwo\rthree</title>", "one\ntwo\nthree"),
    ("NUL becomes U+FFFD", b"<title>o: a\0b</title>", "a\ufffdb"),
    ("white space kept", b"<title>\n  o:  spaced \n</title>", " spaced \n"),
    ("never-closed title takes the rest", b"<title>o: rest <p>and</p>\n", "rest <p>and</p>\n"),
    ("noscript is raw text (scripting on)",
     b"<head><noscript><title>o: wrong</title></noscript><title>o: right</title></head>",
     "right"),
    ("template in head", b"<head><template><title>o: tmpl</title></template></head>"
     b"<body><title>o: body</title>", "tmpl"),
    ("first body title in document order", b"<body><p>x</p><title>o: body</title>"
     b"<svg><title>o: svg</title></svg>", "body"),
    ("SVG title in the body", b"<body><svg><title>o: svg</title></svg>", "svg"),
    # The first child is an element: the title is its tag name, which holds no
    # ": ", so the description is empty and no later title counts.
    ("SVG title whose first child is an element",
     b"<body><svg><title><b>o: bold</b></title></svg><title>o: later</title>", ""),
    ("empty title decides", b"<title></title><body><title>o: later</title>", ""),
    ("title in a comment", b"<!--<title>o: comment</title>--><body><title>o: real</title>",
     "real"),
    ("title in script", b"<script><title>o: script</title></script><body><title>o: real</title>",
     "real"),
    ("title in style", b"<style><title>o: style</title></style><body><title>o: real</title>",
     "real"),
    ("title in textarea", b"<body><textarea><title>o: textarea</title></textarea>"
     b"<title>o: real</title>", "real"),
    ("bytes pass unchanged", b"<title>o: \xe4\xbd\x9c\xe4\xb8\x9a \xff</title>",
     b"\xe4\xbd\x9c\xe4\xb8\x9a \xff"),
    ("no separator", b"<title>kangax/html-minifier \xc2\xb7 GitHub</title>", ""),
    ("no title", b"<html><head></head><body><p>o: text</p></body></html>", None),
    ("titles only as text", b"<!--<title>a: b</title>--><script><title>a: b</title></script>"
     b"<body><textarea><title>a: b</title></textarea>", None),
    ("empty page", b"", None),
    ("JSON", b'{"title": "o: json"}', None),
]


class TitleEdgeCases(unittest.TestCase):
    def check(self, path, page, desc, *options):
        url, done = fetch(path, page, *options)
        self.assertEqual(done.returncode, 0, done.stderr)
        expected = row("repo", url, "asdf" if desc is None else desc, path)
        if "-isFirst" in options:
            expected = (b"| Name | Description | Popularity | Language | Metadata |\n"
                        b"| ---------- | :---------- | :----------: | :----------: |"
                        b" :----------: |\n") + expected
        self.assertEqual(done.stdout, expected)
        self.assertEqual(done.stderr, NOTICE if desc is None else b"")

    def test_title_cases(self):
        for number, (what, body, desc) in enumerate(TITLE_CASES):
            with self.subTest(what):
                self.check("/case%d/repo" % number, Page(body), desc)

    def test_not_found_page_with_a_title_counts(self):
        self.check("/missing/repo", Page(b"<title>o/r: Not here</title>", status=404), "Not here")

    def test_no_title_with_header_lines(self):
        self.check("/first/repo", Page(b"<p>no title"), None, "-isFirst")

    def test_page_arriving_in_small_pieces(self):
        body = b"<!DOCTYPE html><html><head><meta charset=utf-8><title>o/r: pie&#99;es " \
               b"\xe2\x98\xba split</title></head><body>" + b"<p>x</p>" * 200 + b"</body></html>"
        for chunk in (1, 7):
            for gzipped in (False, True):
                with self.subTest(chunk=chunk, gzipped=gzipped):
                    self.check("/pieces%d%d/repo" % (chunk, gzipped),
                               Page(body, chunk=chunk, gzipped=gzipped),
                               "pieces \u263a split")


class BrokenPages(unittest.TestCase):
    """A body that fails while it is read ends the run, even when a title was
    already read."""

    def test_read_failures(self):
        title = b"<html><head><title>o/r: early</title></head><body>" + b"x" * 4000
        cases = [
            ("connection closed early", Page(title, cut_at=len(title) // 2)),
            ("corrupt gzip",
             Page(title, gzipped=True, wire=gzip.compress(title)[:10] + b"\xff" * 64)),
        ]
        for number, (what, page) in enumerate(cases):
            with self.subTest(what):
                _, done = fetch("/broken%d/repo" % number, page)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, b"")
                self.assertTrue(done.stderr.startswith(b"panic: Fail to parse html\n"),
                                done.stderr)


def manifest_rows():
    """(file, description) for each saved page in MANIFEST.md."""
    rows = []
    for line in (SHARED_DIR / "pages" / "MANIFEST.md").read_text(encoding="utf-8").splitlines():
        cells = [cell.strip() for cell in line.split(" | ")]
        if len(cells) == 7 and cells[0].startswith("| ") and cells[0].endswith(".html"):
            description = cells[-1].removesuffix(" |").strip("`")
            rows.append((cells[0][2:], json.loads(description)))
    return rows


@unittest.skipUnless((SHARED_DIR / "pages" / "MANIFEST.md").is_file(), "no saved pages")
class SavedPages(unittest.TestCase):
    def test_saved_pages(self):
        rows = manifest_rows()
        saved = sorted(p.name for p in (SHARED_DIR / "pages").glob("*.html"))
        self.assertEqual(sorted(name for name, _ in rows), saved)
        for name, desc in rows:
            with self.subTest(name):
                body = (SHARED_DIR / "pages" / name).read_bytes()
                path = "/saved/" + name.removesuffix(".html")
                url, done = fetch(path, Page(body))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"")
                self.assertEqual(done.stdout, row(name.removesuffix(".html"), url, desc, path))

    def test_saved_page_gzipped_in_pieces(self):
        name, desc = next(row for row in manifest_rows() if "playwright" in row[0])
        body = (SHARED_DIR / "pages" / name).read_bytes()
        url, done = fetch("/saved-gzip/playwright", Page(body, gzipped=True, chunk=997))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, row("playwright", url, desc, "/saved-gzip/playwright"))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_title.py PATH/TO/reporow [unittest options]")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
