#!/usr/bin/env python3
"""End-to-end tests of the command: its command line, usage screen, messages
and exit statuses, the fatal stop, broken pipes, and the lines it writes for
pages served on 127.0.0.1.

    python3 tests/e2e/test_cli.py PATH/TO/reporow [unittest options]
"""
import http.server
import os
import pathlib
import re
import signal
import socket
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from expected import HEADER, NOTICE, row, usage  # noqa: E402
from servers import clean_environment  # noqa: E402

BINARY = None  # set from the command line


def run(args, argv0=None, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    return subprocess.run([argv0 or BINARY] + args, executable=BINARY, env=clean_environment(),
                          stdin=subprocess.DEVNULL, timeout=60, **kwargs)


def run_into_closed_pipe(args, stream, preexec_fn=None):
    """Runs with `stream` ("stdout" or "stderr") connected to a pipe whose
    reading end is already closed; the other stream is captured."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        return run(args, preexec_fn=preexec_fn, **{stream: write_end})
    finally:
        os.close(write_end)


def ignore_sigpipe():
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)


def block_sigpipe():
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGPIPE})


class UsageAndMessages(unittest.TestCase):
    def test_no_option_set_shows_usage_with_status_0(self):
        for args in ([], ["https://github.com/o/r"], ["--", "-isFirst"], ["", "-url=x"],
                     ["-", "-isFirst"], ["rest", "-url"]):
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, usage(BINARY))

    def test_usage_names_the_invocation_as_received(self):
        for argv0 in ("./some/dir/reporow", "reporow", "name with blank"):
            with self.subTest(argv0=argv0):
                self.assertEqual(run([], argv0=argv0).stderr, usage(argv0))
        self.assertEqual(run([], argv0="re\x1bporow\t").stderr.splitlines()[0],
                         b"Usage of re\\x1bporow\\t:")

    def test_rejected_argument_gives_message_then_usage_with_status_2(self):
        cases = [
            (["-URL=X"], "flag provided but not defined: -URL"),
            (["--nope=a=b"], "flag provided but not defined: -nope"),
            (["-isFirst=yes"], 'invalid boolean value "yes" for -isFirst: parse error'),
            (["-isFirst="], 'invalid boolean value "" for -isFirst: parse error'),
            (["-isFirst=\xe9\t"], 'invalid boolean value "\xe9\\t" for -isFirst: parse error'),
            (["---url=x"], "bad flag syntax: ---url=x"),
            (["-=x"], "bad flag syntax: -=x"),
            (["-url"], "flag needs an argument: -url"),
            (["-isFirst", "--url"], "flag needs an argument: -url"),
            (["-url=x", "-bad", "-h"], "flag provided but not defined: -bad"),
            # What was typed is shown with its control characters escaped.
            (["-\x1b[31mred=1"], "flag provided but not defined: -\\x1b[31mred"),
            (["---\n"], "bad flag syntax: ---\\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, message.encode() + b"\n" + usage(BINARY))

    def test_invalid_utf8_in_a_switch_value_is_escaped(self):
        result = run([os.fsdecode(b"-isFirst=\xff\xc2\xa0ok")])
        self.assertEqual(result.stderr.splitlines()[0],
                         b'invalid boolean value "\\xff\\u00a0ok" for -isFirst: parse error')

    def test_help_request_shows_usage_alone_with_status_2(self):
        for args in (["-h"], ["--help"], ["-help=1"], ["-isFirst", "-h", "-bad"]):
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, usage(BINARY))


TRACE_LINE = re.compile(r"  (\w+) \((\w+\.cpp):\d+\)$")


def check_fatal_stop(test, result, first_line_prefix, innermost):
    """Status 2, nothing on standard output, and on standard error the failure
    line, an empty line and the active calls from the failed step down to main.
    Returns the failure line."""
    test.assertEqual(result.returncode, 2)
    test.assertEqual(result.stdout, b"")
    lines = result.stderr.decode(errors="replace").split("\n")
    test.assertTrue(lines[0].startswith("panic: " + first_line_prefix), lines[0])
    test.assertEqual(lines[1], "")
    test.assertEqual(lines[2], "active calls, innermost first:")
    calls = [TRACE_LINE.match(line) for line in lines[3:-1]]
    test.assertTrue(all(calls), lines[3:])
    test.assertEqual([m.group(1) for m in calls], [innermost, "runSteps", "main"])
    test.assertEqual(calls[-1].group(2), "main.cpp")
    test.assertEqual(lines[-1], "")
    return lines[0]


class FatalStop(unittest.TestCase):
    def test_address_without_repository_name(self):
        # An empty address, by -url= or because the options leave it unset.
        for args in (["-url="], ["-isFirst"], ["-isFirst=false"], ["--isFirst", "false", "-url", "x/y/z"],
                     ["-url=https://h/o/r", "-url="]):
            with self.subTest(args=args):
                check_fatal_stop(self, run(args), "", "addressStep")

    def test_address_is_the_value_that_follows_url(self):
        # "-isFirst" is the address here, and a path without a second segment.
        line = check_fatal_stop(self, run(["-url", "-isFirst"]), "", "addressStep")
        self.assertIn("-isFirst", line)

    def test_fetch_failure(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        # Nothing listens on the port now.
        check_fatal_stop(self, run(["-isFirst", "-url=http://127.0.0.1:%d/o/r" % port]), "Get ",
                             "fetchStep")


class BrokenPipe(unittest.TestCase):
    """Usage screen and messages die of SIGPIPE whatever the parent left set;
    the fatal text's failed write is ignored."""

    PARENT_SETTINGS = {"default": None, "ignored": ignore_sigpipe, "blocked": block_sigpipe}

    def test_usage_and_messages_end_by_sigpipe(self):
        for args in ([], ["-h"], ["-nope"]):
            for setting, preexec in self.PARENT_SETTINGS.items():
                with self.subTest(args=args, parent=setting):
                    result = run_into_closed_pipe(args, "stderr", preexec)
                    self.assertEqual(result.returncode, -signal.SIGPIPE)

    def test_fatal_text_into_closed_pipe_still_ends_with_status_2(self):
        for setting, preexec in self.PARENT_SETTINGS.items():
            with self.subTest(parent=setting):
                result = run_into_closed_pipe(["-url="], "stderr", preexec)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")


# Pages served by the local server, chosen by a word in the request path.
PAGES = {
    "notitle": b"<!DOCTYPE html><html><head><meta charset=utf-8></head><body><p>none</p></body></html>",
    "bar": b"<html><head><title>x: a | b\nc: tail</title></head></html>",
}
DEFAULT_PAGE = b"<html><head><title>GitHub - owner/repo: A small tool</title></head><body></body></html>"


class PageHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.server.paths.append(self.path)
        if "truncated" in self.path:
            # Promises more than it sends, then closes: the body cannot be read to its end.
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"<html><head><title>cut: short</title>")
            self.wfile.flush()
            self.close_connection = True
            return
        body = next((page for word, page in PAGES.items() if word in self.path), DEFAULT_PAGE)
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Output(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PageHandler)
        cls.server.paths = []
        cls.base = "http://127.0.0.1:%d" % cls.server.server_address[1]
        cls.thread = threading.Thread(target=cls.server.serve_forever, daemon=True)
        cls.thread.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def test_header_and_row(self):
        url = self.base + "/owner/repo"
        for args, header in ((["-isFirst", "-url=" + url], HEADER),
                             (["-url", url], b""),
                             (["-url=" + url, "-isFirst=0"], b"")):
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.stdout, header + row("repo", url, "A small tool", "/owner/repo"))

    def test_address_shapes(self):
        cases = [  # path typed after the origin, name, repository path in the badges
            ("/owner/repo/", "repo", "/owner/repo/"),
            ("/owner/repo/tree/main", "repo", "/owner/repo/tree/main"),
            ("/owner/repo?tab=readme#top", "repo", "/owner/repo"),
            ("/owner/re%20po", "re po", "/owner/re po"),
            ("/owner%2Frepo", "repo", "/owner/repo"),
            ("/owner/", "", "/owner/"),
        ]
        for typed, name, path in cases:
            with self.subTest(typed=typed):
                url = self.base + typed
                result = run(["-url=" + url])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, row(name, url, "A small tool", path))

    def test_description_with_bar_and_line_break_stays_in_its_cell(self):
        url = self.base + "/o/bar"
        stdout = run(["-url=" + url]).stdout
        self.assertEqual(stdout, row("bar", url, "a | b\nc: tail", "/o/bar"))
        self.assertIn(b" | a \\| b c: tail | ", stdout)

    def test_last_address_wins(self):
        first, second = self.base + "/o/first", self.base + "/o/second"
        self.server.paths.clear()
        result = run(["-url=" + first, "--url", second])
        self.assertEqual(result.stdout, row("second", second, "A small tool", "/o/second"))
        self.assertEqual(self.server.paths, ["/o/second"])

    def test_page_without_title_gives_notice_before_any_output(self):
        url = self.base + "/o/notitle"
        result = run(["-isFirst", "-url=" + url], stderr=subprocess.STDOUT)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, NOTICE + HEADER +
                         row("notitle", url, "asdf", "/o/notitle"))

    def test_notice_into_closed_pipe_is_ignored(self):
        url = self.base + "/o/notitle"
        result = run_into_closed_pipe(["-url=" + url], "stderr", ignore_sigpipe)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, row("notitle", url, "asdf", "/o/notitle"))

    def test_output_line_into_closed_pipe_ends_by_sigpipe(self):
        url = self.base + "/owner/repo"
        for setting, preexec in BrokenPipe.PARENT_SETTINGS.items():
            with self.subTest(parent=setting):
                result = run_into_closed_pipe(["-isFirst", "-url=" + url], "stdout", preexec)
                self.assertEqual(result.returncode, -signal.SIGPIPE)
                self.assertEqual(result.stderr, b"")

    def test_body_that_cannot_be_read_to_its_end(self):
        result = run(["-isFirst", "-url=" + self.base + "/o/truncated"])
        self.assertEqual(check_fatal_stop(self, result, "Fail to parse html", "GetHtmlTitle"),
                         "panic: Fail to parse html")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_cli.py PATH/TO/reporow [unittest options]")
    BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
