#!/usr/bin/env python3
"""End-to-end tests of the command's fetch: the real binary against loopback
servers (plain, redirected, gzip, through a proxy), and the two ways a fetch
ends a run: no final response, and a body that breaks off while it is read.

    python3 tests/e2e/test_fetch.py PATH/TO/reporow [unittest options]
"""
import os
import pathlib
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from expected import row  # noqa: E402
from servers import (Certificates, ForwardProxy, OriginServer, Response,  # noqa: E402
                     clean_environment, redirect)

BINARY = None  # set from the command line
PAGE = b"<html><head><title>owner/repo: Fetched over the wire</title></head></html>"
DESC = "Fetched over the wire"


def run(address, env=None):
    return subprocess.run([BINARY, "-url=" + address], env=env or clean_environment(),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)


class FetchTest(unittest.TestCase):
    def setUp(self):
        self.origin = OriginServer().start()
        self.addCleanup(self.origin.stop)

    def assertRow(self, done, address, path="/owner/repo", desc=DESC):
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.stdout, row(path.split("/")[2], address, desc, path))

    def assertFatal(self, done, text):
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stdout, b"")
        first_line = done.stderr.decode("utf-8", "replace").split("\n", 1)[0]
        self.assertEqual(first_line, "panic: " + text)

    def test_plain_fetch(self):
        self.origin.route("/owner/repo", Response(body=PAGE))
        address = self.origin.url("/owner/repo")
        self.assertRow(run(address), address)
        [request] = self.origin.requests
        self.assertEqual((request.method, request.target), ("GET", "/owner/repo"))
        self.assertEqual(request.headers, [("Host", "127.0.0.1:%d" % self.origin.port),
                                           ("User-Agent", "reporow/1.1"),
                                           ("Accept-Encoding", "gzip")])

    def test_redirect_and_gzip(self):
        self.origin.route("/owner/repo", redirect(301, "/owner/renamed"))
        self.origin.route("/owner/renamed", Response(body=PAGE, gzip=True))
        address = self.origin.url("/owner/repo")
        self.assertRow(run(address), address)  # the row links the address as typed
        self.assertEqual([r.target for r in self.origin.requests], ["/owner/repo", "/owner/renamed"])
        self.assertEqual(self.origin.requests[1].header("Referer"), address)

    def test_error_pages_are_processed(self):
        self.origin.route("/owner/gone", Response(404, b"<title>x: Page not found</title>"))
        address = self.origin.url("/owner/gone")
        self.assertRow(run(address), address, "/owner/gone", "Page not found")

    def test_https_through_a_proxy(self):
        certificates = Certificates()
        self.addCleanup(certificates.remove)
        secure = OriginServer(tls=certificates).start()
        self.addCleanup(secure.stop)
        proxy = ForwardProxy().start()
        self.addCleanup(proxy.stop)
        secure.route("/owner/repo", Response(body=PAGE))
        address = secure.url("/owner/repo", host="origin.test")
        env = clean_environment(HTTPS_PROXY=proxy.url(), SSL_CERT_FILE=certificates.ca_file)
        self.assertRow(run(address, env), address)
        self.assertEqual([(r.method, r.target) for r in proxy.requests],
                         [("CONNECT", "origin.test:%d" % secure.port)])

    def test_fetch_failure_ends_the_run(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        done = run("http://user:secret@127.0.0.1:%d/owner/repo" % port)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stdout, b"")
        self.assertTrue(done.stderr.startswith(
            b"panic: Get http://user:***@127.0.0.1:%d/owner/repo: Failed to connect" % port),
            done.stderr)
        self.assertNotIn(b"secret", done.stderr)
        self.assertFatal(run("ftp://127.0.0.1/owner/repo"),
                         'Get ftp://127.0.0.1/owner/repo: unsupported protocol scheme "ftp"')
        self.origin.route("/owner/loop", redirect(302, "/owner/loop"))
        self.assertFatal(run(self.origin.url("/owner/loop")),
                         "Get /owner/loop: stopped after 10 redirects")

    def test_server_text_in_a_failure_is_escaped(self):
        # Header values go out as Latin-1: "\u00c2\u009b" is the UTF-8 form of
        # the C1 control U+009B, "\u009b" alone the raw byte 0x9B.
        self.origin.route("/owner/title", redirect(302, "/o/\x1b]0;title\x07"))
        self.origin.route("/owner/c1", redirect(302, "/owner/c1\u00c2\u009b31m\u009b"))
        self.origin.route("/owner/c1%C2%9B31m%9B", redirect(302, "/owner/c1\u00c2\u009b31m\u009b"))
        cases = [
            ("/owner/title", 'Get %s: failed to parse Location header "/o/\\x1b]0;title\\a": '
                             "parse /o/\\x1b]0;title\\a: invalid control character in URL"
             % self.origin.url("/owner/title")),
            ("/owner/c1", "Get /owner/c1\\u009b31m\\x9b: stopped after 10 redirects"),
        ]
        for target, text in cases:
            with self.subTest(target):
                done = run(self.origin.url(target))
                self.assertFatal(done, text)
                self.assertNotRegex(done.stderr, rb"[\x00-\x09\x0b-\x1f\x7f\x80-\x9f]")

    def test_read_failure_ends_the_run(self):
        cases = [
            ("cut", Response(body=PAGE + b"x" * 1000, cut_after=len(PAGE) + 10)),
            ("corrupt gzip", Response(headers=[("Content-Encoding", "gzip")],
                                      body=b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage")),
        ]
        for name, response in cases:
            with self.subTest(name):
                self.origin.route("/owner/repo", response)
                self.assertFatal(run(self.origin.url("/owner/repo")), "Fail to parse html")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_fetch.py PATH/TO/reporow [unittest options]")
    BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
