#!/usr/bin/env python3
"""End-to-end tests of what the rows show once rendered: pages with hostile
titles, at addresses with hostile names, served on 127.0.0.1; each row, with
the header lines, rendered by GitHub's Markdown library (cmark-gfm -e table,
with raw HTML let through as renderers that allow HTML do) and read back with
html.parser.

    python3 tests/e2e/test_rendered_rows.py PATH/TO/reporow-table PATH/TO/reporow [unittest options]

Every row must render as one body row of five cells: the name as a link to
the typed address, the description as plain text (no link, image or HTML),
and the three badge cells with their 1, 1 and 4 images. reporow-table's rows
must be reporow's, and a table of such rows must refresh to itself and align
without changing what it renders. Skips without cmark-gfm (Debian package
cmark-gfm), and fails then under CI=true.
"""
import html
import html.parser
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from expected import BADGE_BASE, HEADER, description  # noqa: E402
from servers import OriginServer, Response, clean_environment, require_tool  # noqa: E402

TABLE = ROW = None  # the two binaries, set from the command line
BADGE_PATHS = [b"/github/stars", b"/github/languages/top", b"/github/repo-size",
               b"/github/license", b"/github/forks", b"/github/watchers"]

# (what, the path as typed, the title's text). The page carries the text with
# & < > escaped as character references, so the parsed title is the text
# itself (but CR LF, which the parser reads as LF). The titles hold no
# emphasis, code or character-reference text, which render as such by design.
CASES = [
    ("a pipe", "/o/plain", "GitHub - o/plain: fast | simple"),
    ("line breaks", "/o/lines", "o/lines: one\ntwo\r\nthree\rfour"),
    ("a link and an image", "/o/links",
     "o/links: see [here](https://x.invalid/p) and ![img](https://x.invalid/i.png)"),
    ("an entity that decodes to a tag", "/o/tags",
     "o/tags: <img src=x onerror=alert(1)> and <b>bold</b> <!-- c -->"),
    ("an autolink", "/o/auto", "o/auto: <https://x.invalid/auto> <x@x.invalid>"),
    ("backslashes", "/o/backslash", "o/backslash: a \\ b \\| c \\[d\\] \\< e \\"),
    ("several separators", "/o/colons", "GitHub - o/colons: Tool: does things: well"),
    ("the code host's name", "/o/site", "GitHub - o/site: A tool. \u00b7 GitHub"),
    ("a pipe in the name", "/o/r%7Cpipe", "o: name with a pipe"),
    ("brackets in the name", "/o/r%5Dbr%5Bx", "o: name with brackets"),
    ("a parenthesis in the name", "/o/r%29paren(x)", "o: name with parentheses"),
    ("a blank in the address", "/o/r x", "o: typed with a blank"),
    ("a < in the name", "/o/r%3Clt%3E", "o: name with angle brackets"),
    ("a backslash and a line break in the name", "/o/r%5C%0Ax%5C", "o: backslash | and break"),
    ("everything at once", "/o/%5B%7C%5D%28%29%5C%3C x|",
     "o: [a](b) | <i>c</i>\r\n![d](e) \\ | f: g"),
]


def render(markdown):
    """The HTML that cmark-gfm makes of `markdown`, raw HTML let through."""
    done = subprocess.run(["cmark-gfm", "-e", "table", "--unsafe"], input=markdown,
                          capture_output=True, timeout=60, check=True)
    return done.stdout.decode("utf-8")


class Cell:
    def __init__(self):
        self.text = ""
        self.tags = []  # (tag, attributes) of every element inside, in order
        self.comments = 0


class Rendered(html.parser.HTMLParser):
    """The body rows' cells, and whatever the document holds outside its table."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.rows = []      # [[Cell]] of the body
        self.outside = []   # tags and text outside the table
        self.tables = 0
        self.cell = None
        self.depth = 0      # open elements of the table
        self.in_body = False
        self.feed(text)
        self.close()

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.tables += 1
        if self.depth == 0 and tag != "table":
            self.outside.append(tag)
            return
        self.depth += 1
        if tag == "tbody":
            self.in_body = True
        elif tag == "tr" and self.in_body:
            self.rows.append([])
        elif tag == "td" and self.in_body:
            self.cell = Cell()
            self.rows[-1].append(self.cell)
        elif self.cell is not None:
            self.cell.tags.append((tag, dict(attrs)))
            if tag in ("br", "img"):  # void elements: no end tag
                self.depth -= 1

    def handle_endtag(self, tag):
        if self.depth == 0:
            return
        self.depth -= 1
        if tag == "td":
            self.cell = None
        elif tag == "tbody":
            self.in_body = False

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_data(self, data):
        if self.cell is not None:
            self.cell.text += data
        elif self.depth == 0 and data.strip():
            self.outside.append(data)

    def handle_comment(self, data):
        if self.cell is not None:
            self.cell.comments += 1
        else:
            self.outside.append("<!--%s-->" % data)


def cell_words(text):
    """A cell's text with each line break one blank, as a table reader trims it."""
    return re.sub(r"\r\n|\r|\n", " ", text).strip(" \t")


def decoded(address):
    return urllib.parse.unquote_to_bytes(address)


def pipe_columns(line):
    """Where the pipes that no backslash escapes stand in an ASCII table line."""
    return [m.start() for m in re.finditer(r"(?<!\\)\|", line)]


def setUpModule():
    require_tool("cmark-gfm", "cmark-gfm")


class RenderedRows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A server for each case, so that each serves its page at any path.
        cls.servers, cls.addresses = [], []
        for _, path, title in CASES:
            page = ("<html><head><title>%s</title></head><body></body></html>"
                    % html.escape(title, quote=False)).encode()
            server = OriginServer(default=Response(body=page)).start()
            cls.servers.append(server)
            cls.addresses.append(server.url(path))

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers:
            server.stop()

    def run_command(self, argv, stdin=b""):
        done = subprocess.run(argv, input=stdin, capture_output=True, env=clean_environment(),
                              timeout=120)
        self.assertEqual((done.returncode, done.stderr), (0, b""), argv)
        return done.stdout

    def assertRendersAsTheRow(self, rendered, address, title):
        self.assertEqual(rendered.tables, 1)
        self.assertEqual(rendered.outside, [], "the row spilled out of the table")
        self.assertEqual(len(rendered.rows), 1, "not one body row")
        cells = rendered.rows[0]
        self.assertEqual(len(cells), 5, "not five cells")
        name_cell, desc_cell = cells[0], cells[1]

        # The name, linked to the typed address.
        path = urllib.parse.urlsplit(address).path
        name = decoded(path).split(b"/")[2].decode()
        self.assertEqual([tag for tag, _ in name_cell.tags], ["a"])
        self.assertEqual(cell_words(name_cell.text), cell_words(name))
        href = name_cell.tags[0][1]["href"]
        self.assertEqual(decoded(href), decoded(address), href)

        # The description: the title after its first ": ", as plain text.
        self.assertEqual(desc_cell.tags, [], "the description holds markup")
        self.assertEqual(desc_cell.comments, 0, "the description holds HTML")
        expected = description(title.replace("\r\n", "\n")).decode()
        self.assertEqual(cell_words(desc_cell.text), cell_words(expected))

        # The badges: 1, 1 and 4 images, each at its address for the path.
        images = []
        for cell, count in zip(cells[2:], (1, 1, 4)):
            tags = [tag for tag, _ in cell.tags]
            self.assertEqual(tags.count("img"), count, tags)
            self.assertEqual(set(tags) - {"img", "br"}, set(), tags)
            images += [attributes["src"] for tag, attributes in cell.tags if tag == "img"]
        self.assertEqual([decoded(src) for src in images],
                         [BADGE_BASE + badge + decoded(path) for badge in BADGE_PATHS])

    def test_each_row_renders_as_one_row_of_five_cells(self):
        for (what, _, title), address in zip(CASES, self.addresses):
            with self.subTest(what):
                row = self.run_command([ROW, "-isFirst", "-url=" + address])
                self.assertRendersAsTheRow(Rendered(render(row)), address, title)
                self.assertEqual(row.count(b"\n"), 3)

    def test_the_table_holds_reporows_rows_and_refreshes_and_aligns(self):
        listed = "".join(a + "\n" for a in self.addresses).encode()
        made = self.run_command([TABLE], listed)
        expected = HEADER + b"".join(self.run_command([ROW, "-url=" + a])
                                     for a in self.addresses)
        self.assertEqual(made, expected)

        with tempfile.TemporaryDirectory(prefix="reporow-rendered-") as folder:
            table = os.path.join(folder, "table.md")
            with open(table, "wb") as out:
                out.write(b"# kept by hand\n\n" + made)
            # Read back, each row gives its own address again.
            self.assertEqual(self.run_command([TABLE, table]), made)
            aligned = self.run_command([TABLE, "-align", table])
        self.assertEqual(render(aligned), render(made))
        lines = aligned.decode().splitlines()
        self.assertEqual(len(lines), 2 + len(CASES))
        columns = pipe_columns(lines[0])
        self.assertEqual(len(columns), 6)
        for line in lines:
            self.assertEqual(pipe_columns(line), columns, line)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_rendered_rows.py PATH/TO/reporow-table PATH/TO/reporow"
                 " [unittest options]")
    TABLE = os.path.abspath(sys.argv.pop(1))
    ROW = os.path.abspath(sys.argv.pop(1))
    unittest.main()
