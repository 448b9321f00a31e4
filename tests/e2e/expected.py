"""What the commands are expected to print: the header lines, a row, the usage
screens and the no-title notice, written out from their definitions so that
the end-to-end tests compare whole outputs byte for byte."""
import os
import re
import subprocess

BADGE_BASE = os.environ.get("REPOROW_BADGE_BASE", "https://img.shields.io").encode()

HEADER = (b"| Name | Description | Popularity | Language | Metadata |\n"
          b"| ---------- | :---------- | :----------: | :----------: | :----------: |\n")

NOTICE = b"Fail to get HTML title\n"


def _bytes(text):
    return text if isinstance(text, bytes) else text.encode()


def description(title):
    """The description a title gives: all of it after its first ": ", once a
    " \u00b7 GitHub" at its end is dropped; empty without ": "."""
    title = _bytes(title).removesuffix(" \u00b7 GitHub".encode())
    return title.partition(b": ")[2]


def cell_text(text):
    """A cell's text as the row holds it: each line break one blank, and a
    backslash before each of \\ | [ ] <."""
    text = text.replace(b"\r\n", b" ").replace(b"\r", b" ").replace(b"\n", b" ")
    for special in (b"\\", b"|", b"[", b"]", b"<"):  # the backslash first
        text = text.replace(special, b"\\" + special)
    return text


def link_destination(text):
    """A link destination as the row holds it: blanks, < > ( ) \\ |, C0
    controls and DEL percent-encoded."""
    return re.sub(rb"[\x00-\x20<>()\\|\x7f]", lambda m: b"%%%02X" % m.group()[0], text)


def row(name, repourl, desc, path):
    """The printed row with its line end, as bytes; each piece is str or bytes,
    as the page and the address give it (escaped here as the row escapes it)."""
    name, repourl, desc, path = map(_bytes, (name, repourl, desc, path))
    name, desc = cell_text(name), cell_text(desc)
    repourl, path = link_destination(repourl), link_destination(path)
    badges = b"".join([
        b" | ![](", BADGE_BASE, b"/github/stars", path,
        b") | ![](", BADGE_BASE, b"/github/languages/top", path,
        b") | ![](", BADGE_BASE, b"/github/repo-size", path,
        b")<br>![](", BADGE_BASE, b"/github/license", path,
        b") <br> ![](", BADGE_BASE, b"/github/forks", path,
        b") <br> ![](", BADGE_BASE, b"/github/watchers", path, b") |\n"])
    return b"| [" + name + b"](" + repourl + b") | " + desc + badges


def usage(invocation):
    """The usage screen of reporow for the invocation name given."""
    return (b"Usage of " + _bytes(invocation) + b":\n"
            b"  -isFirst\n"
            b"    \tif you add new type, it use\n"
            b"  -url string\n"
            b"    \tgithub / gitlab / bitbucket url\n")


def table_usage(invocation):
    """The usage screen of reporow-table for the invocation name given."""
    return (b"Usage of " + _bytes(invocation) + b":\n"
            b"  -align\n"
            b"    \tpad the cells so that the pipes of each table line up"
            b" (it comes out once whole)\n"
            b"  -j int\n"
            b"    \trequests in flight at once, from 1 to 64 (default 8)\n"
            b"  -noHeader\n"
            b"    \tleave out the two header lines, to append to a table\n"
            b"  -progress\n"
            b"    \ta progress line on standard error when it is a terminal (default true)\n"
            b"  -timeout duration\n"
            b"    \thow long one attempt at a row may take, from its first connection to the"
            b" end of its body, such as 90s or 1m30s (default 2m0s)\n"
            b"  -update\n"
            b"    \tread each input as a Markdown document:"
            b" print it with its tables' rows refreshed\n"
            b"  -w\n"
            b"    \twrite each FILE back with its tables' rows refreshed (implies -update)\n"
            b"  FILE ...\n"
            b"    \taddresses, one a line, a table, or (-update) a document;"
            b" none or - reads standard input\n")


def printed_row(reporow, address, env):
    """The row that the reporow binary at `reporow` prints for `address`
    (with its line end), run with the environment `env`."""
    done = subprocess.run([reporow, "-url=" + address], stdin=subprocess.DEVNULL,
                          capture_output=True, env=env, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout
