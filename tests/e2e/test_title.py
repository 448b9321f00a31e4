#!/usr/bin/env python3
"""End-to-end tests of the title search and the description: pages served on
127.0.0.1 with title edge cases, and saved repository pages.

    python3 tests/e2e/test_title.py PATH/TO/reporow [unittest options]

The saved pages come from REPOROW_SHARED_DIR/pages (default: ../shared beside
the checkout); their test is skipped, naming what is missing, when that folder
is absent, and fails then under CI=true.
"""
import json
import os
import pathlib
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from expected import HEADER, NOTICE, description, row  # noqa: E402
from servers import OriginServer, Response, clean_environment, skip_or_fail  # noqa: E402

BINARY = None  # set from the command line
SHARED_DIR = pathlib.Path(os.environ.get(
    "REPOROW_SHARED_DIR", pathlib.Path(__file__).resolve().parents[3] / "shared"))


def setUpModule():
    global ORIGIN
    ORIGIN = OriginServer().start()


def tearDownModule():
    ORIGIN.stop()


def fetch(path, response, *options):
    """Serves `response` at `path` and runs the command on its address."""
    ORIGIN.route(path, response)
    url = ORIGIN.url(path)
    done = subprocess.run([BINARY, "-url=" + url, *options], env=clean_environment(),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return url, done


# (what, page bytes, description, or None when the page has no title)
TITLE_CASES = [
    ("plain title", b"<html><head><title>owner/repo: A tool.</title></head></html>", "A tool."),
    ("upper-case TITLE", b"<HTML><HEAD><TITLE>o/r: Upper</TITLE></HEAD></HTML>", "Upper"),
    ("numeric reference forms the separator", b"<title>o/r&#58; Colon</title>", "Colon"),
    ("named reference forms the separator", b"<title>o/r&colon; Named</title>", "Named"),
    ("other references decoded", b"<title>o: A &amp; B &lt;&#x263A;&gt;</title>",
     "A & B <\u263a>"),
    ("all of the title after the first separator", b"<title>X: A: B</title>", "A: B"),
    ("the code host's name at the end dropped",
     b"<title>GitHub - o/r: A tool: fast \xc2\xb7 GitHub</title>", "A tool: fast"),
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
    def check(self, path, response, desc, *options):
        url, done = fetch(path, response, *options)
        self.assertEqual(done.returncode, 0, done.stderr)
        expected = row("repo", url, "asdf" if desc is None else desc, path)
        self.assertEqual(done.stdout, HEADER + expected if "-isFirst" in options else expected)
        self.assertEqual(done.stderr, NOTICE if desc is None else b"")

    def test_title_cases(self):
        for number, (what, body, desc) in enumerate(TITLE_CASES):
            with self.subTest(what):
                self.check("/case%d/repo" % number, Response(body=body), desc)

    def test_not_found_page_with_a_title_counts(self):
        self.check("/missing/repo", Response(404, b"<title>o/r: Not here</title>"), "Not here")

    def test_no_title_with_header_lines(self):
        self.check("/first/repo", Response(body=b"<p>no title"), None, "-isFirst")

    def test_page_arriving_in_small_pieces(self):
        body = b"<!DOCTYPE html><html><head><meta charset=utf-8><title>o/r: pie&#99;es " \
               b"\xe2\x98\xba split</title></head><body>" + b"<p>x</p>" * 200 + b"</body></html>"
        for size in (1, 7):
            pieces = [(body[at:at + size], 0) for at in range(0, len(body), size)]
            with self.subTest(size=size):
                self.check("/pieces%d/repo" % size, Response(chunks=pieces), "pieces \u263a split")


def manifest_rows():
    """(file, title text) for each saved page in MANIFEST.md."""
    rows = []
    for line in (SHARED_DIR / "pages" / "MANIFEST.md").read_text(encoding="utf-8").splitlines():
        cells = [cell.strip() for cell in line.split(" | ")]
        if len(cells) == 7 and cells[0].startswith("| ") and cells[0].endswith(".html"):
            rows.append((cells[0][2:], json.loads(cells[-2].strip("`"))))
    return rows


class SavedPages(unittest.TestCase):
    def setUp(self):
        manifest = SHARED_DIR / "pages" / "MANIFEST.md"
        if not manifest.is_file():
            skip_or_fail("the saved pages are missing: no %s (set REPOROW_SHARED_DIR)" % manifest)

    def test_saved_pages(self):
        rows = manifest_rows()
        saved = sorted(p.name for p in (SHARED_DIR / "pages").glob("*.html"))
        self.assertEqual(sorted(name for name, _ in rows), saved)
        for name, title in rows:
            desc = description(title)
            with self.subTest(name):
                body = (SHARED_DIR / "pages" / name).read_bytes()
                path = "/saved/" + name.removesuffix(".html")
                url, done = fetch(path, Response(body=body))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"")
                self.assertEqual(done.stdout, row(name.removesuffix(".html"), url, desc, path))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_title.py PATH/TO/reporow [unittest options]")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
