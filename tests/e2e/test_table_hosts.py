#!/usr/bin/env python3
"""End-to-end tests of how reporow-table treats hosts: rate limits (held
under every name of a host, back-off without Retry-After, one request first
after a hold, rows never asked), at most six connections to one host while
rows of other hosts go on, many streams on one HTTP/2 connection, pages that
are gone or have moved, the time limit of one attempt, and a row whose
parse runs out of memory. Loopback servers only; rows are compared with what
the built reporow prints for the same address.

    python3 tests/e2e/test_table_hosts.py PATH/TO/reporow-table PATH/TO/reporow [unittest options]
"""
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from expected import HEADER, table_usage  # noqa: E402
from servers import (Certificates, HeldAnswers, Nghttpd, OriginServer, Response,  # noqa: E402
                     clean_environment, redirect, require_tool, streams_per_connection,
                     unused_port, wait_until_listening)

TABLE = ROW = None  # the two binaries, set from the command line
PREFIX = b"reporow-table: "
SANITIZED = bool(os.environ.get("REPOROW_SANITIZED"))


def run_table(args, stdin=b"", env=None, timeout=120, preexec_fn=None):
    return subprocess.run([TABLE] + args, input=stdin, capture_output=True,
                          env=env or clean_environment(), timeout=timeout, preexec_fn=preexec_fn)


def row_of(address, env=None):
    done = subprocess.run([ROW, "-url=" + address], stdin=subprocess.DEVNULL,
                          capture_output=True, env=env or clean_environment(), timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout


def lines_of(*addresses):
    return "".join(a + "\n" for a in addresses).encode()


def page(title):
    return Response(body=b"<html><head><title>" + title.encode() + b"</title></head></html>")


def too_many(retry_after=None, body=b"slow down"):
    headers = [("Retry-After", retry_after)] if retry_after is not None else []
    return Response(429, body, headers=headers)


class HostsTestCase(unittest.TestCase):
    def setUp(self):
        self.origin = self.serve(OriginServer())

    def serve(self, server):
        server.start()
        self.addCleanup(server.stop)
        return server

    def http2_server(self, pages):
        """nghttpd serving `pages` ({path: bytes}) over HTTP/2, and the
        environment that trusts its certificate."""
        certificates = Certificates()
        self.addCleanup(certificates.remove)
        folder = tempfile.TemporaryDirectory(prefix="reporow-hosts-")
        self.addCleanup(folder.cleanup)
        server = Nghttpd(pages, certificates, folder.name)
        self.addCleanup(server.stop)
        if not wait_until_listening(server.port, timeout=10):
            self.fail("nghttpd did not start")
        return server, clean_environment(SSL_CERT_FILE=certificates.ca_file)

    def http2_front(self, origin):
        """nghttpx: HTTPS with HTTP/2 in front of `origin`, a plain OriginServer,
        passing up to 64 requests at once; its port, and the environment that
        trusts its certificate."""
        require_tool("nghttpx", "nghttp2-proxy")
        certificates = Certificates()
        self.addCleanup(certificates.remove)
        port = unused_port()
        front = subprocess.Popen(
            ["nghttpx", "--conf=/dev/null", "--single-process", "--no-ocsp", "--no-via",
             "--frontend=127.0.0.1,%d" % port, "--backend=127.0.0.1,%d" % origin.port,
             "--backend-connections-per-host=64", "--errorlog-file=/dev/null",
             certificates.key_file, certificates.cert_file],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(front.wait)
        self.addCleanup(front.kill)
        if not wait_until_listening(port, timeout=10, process=front):
            self.fail("nghttpx did not start")
        return port, clean_environment(SSL_CERT_FILE=certificates.ca_file)

    def targets(self, server=None):
        return [r.target for r in (server or self.origin).requests]

    def assertRows(self, stdout, addresses, header=True, env=None):
        expected = HEADER if header else b""
        self.assertEqual(stdout, expected + b"".join(row_of(a, env) for a in addresses))


class RateLimits(HostsTestCase):
    def test_a_long_wait_after_a_short_one_and_two_hosts_held_at_once(self):
        # Once a crash: host A answers Retry-After 2, then 3600; host B holds
        # each of its rows once for 2 s.
        port = self.origin.port
        self.origin.route("/a/limited", [too_many("2"), too_many("3600")])
        self.origin.route("/a/good", page("a: Good"))
        self.origin.route("/b/one", [too_many("2"), page("b: One")])
        self.origin.route("/b/two", [too_many("2"), page("b: Two")])
        a = "http://127.0.0.1:%d" % port
        b = "http://localhost:%d" % port
        addresses = [a + "/a/limited", a + "/a/good", b + "/b/one", b + "/b/two"]
        done = run_table(["-j", "1"], stdin=lines_of(*addresses))
        self.assertEqual(done.returncode, 1, done.stderr)
        host = b"127.0.0.1:%d" % port
        self.assertEqual(done.stderr, PREFIX + b"1: " + host + b" answered 429 Too Many Requests"
                         b" and asked to wait 3600 s (more than 120 s)\n" + PREFIX +
                         b"2: not fetched: " + host + b" asked to wait 3600 s (line 1)\n")
        self.assertEqual(sorted(self.targets()), ["/a/limited"] * 2 + ["/b/one"] * 2 +
                         ["/b/two"] * 2)
        self.assertRows(done.stdout, addresses[2:])

    def test_a_date_in_the_year_9999_is_too_long_a_wait(self):
        self.origin.route("/o/never", too_many("Fri, 31 Dec 9999 23:59:59 GMT"))
        self.origin.route("/o/other", page("o: Other"))
        done = run_table(["-j", "1", "-noHeader"], stdin=lines_of(self.origin.url("/o/never"),
                                                                  self.origin.url("/o/other")))
        host = b"127.0.0.1:%d" % self.origin.port
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, b"")
        self.assertEqual(done.stderr, PREFIX + b"1: " + host + b" answered 429 Too Many Requests"
                         b" and asked to wait 1000000000 s (more than 120 s)\n" + PREFIX +
                         b"2: not fetched: " + host + b" asked to wait 1000000000 s (line 1)\n")
        self.assertEqual(self.targets(), ["/o/never"])

    def test_a_hold_covers_the_typed_and_the_final_host(self):
        # Addresses typed on one host (once with its port as "0PORT") are sent
        # on to another, which answers the first of them 429 Retry-After: 2.
        # Until then nothing goes to either host, however it is written; then
        # the first row goes alone, and the others follow once it has its page.
        final = self.origin
        typed = self.serve(OriginServer())
        for name in ("one", "two"):
            typed.route("/o/" + name, redirect(301 if name == "one" else 302,
                                               final.url("/o/" + name, host="localhost")))
        final.route("/o/one", [too_many("2"), page("o: One")])
        for name in ("two", "three", "four"):
            final.route("/o/" + name, page("o: " + name.title()))
        addresses = [typed.url("/o/one"), "http://127.0.0.1:0%d/o/two" % typed.port,
                     "http://LOCALHOST:%d/o/three" % final.port,
                     final.url("/o/four", host="localhost")]
        started = time.monotonic()
        done = run_table(["-j", "1"], stdin=lines_of(*addresses))
        self.assertEqual(done.returncode, 0, done.stderr)
        # The 301 that led to the page is told, naming where it led.
        self.assertEqual(done.stderr, PREFIX + b"1: moved permanently to " +
                         final.url("/o/one", host="localhost").encode() + b"\n")
        self.assertEqual(self.targets(typed), ["/o/one", "/o/one", "/o/two"])
        self.assertEqual(self.targets(final), ["/o/one", "/o/one", "/o/two", "/o/three",
                                               "/o/four"])
        told = final.requests[0].received
        later = typed.requests[1:] + final.requests[1:]
        self.assertGreaterEqual(min(r.received for r in later) - told, 1.9)
        self.assertLess(time.monotonic() - started, 15)
        self.assertRows(done.stdout, addresses)

    def test_without_retry_after_a_back_off_and_one_request_first(self):
        # Ten rows to one host at -j 8: the first six requests, all the host
        # takes at once, are told 429 without Retry-After, and so is the
        # first one after the hold; the rows behind them are not asked
        # meanwhile. Waits of about 2 s, then 4 s; the next first request
        # gets its page (slowly), and only then the rest go.
        self.origin.route("/o/busy", [too_many()] * 7 + [
            Response(body=b"<title>o: Busy</title>", pause=0.3),
            Response(body=b"<title>o: Busy</title>")])
        addresses = [self.origin.url("/o/busy?%d" % i) for i in range(10)]
        done = run_table(["-j", "8", "-noHeader"], stdin=lines_of(*addresses))
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        requests = list(self.origin.requests)
        times = [r.received for r in requests]
        print("  429 without Retry-After: %d requests; waits of %.2f s and %.2f s" % (
            len(requests), times[6] - times[5], times[7] - times[6]), file=sys.stderr)
        self.assertEqual(len(requests), 6 + 1 + 1 + 9)
        self.assertEqual(len({r.target for r in requests[:6]}), 6)
        self.assertEqual(requests[6].target, requests[7].target)  # the same row goes first
        # 2 s and 4 s, each give or take a quarter; the upper bounds leave a
        # busy machine a second to get the next request out.
        self.assertTrue(1.4 <= times[6] - times[5] <= 3.5, times)
        self.assertTrue(2.9 <= times[7] - times[6] <= 6, times)
        self.assertGreaterEqual(min(times[8:]) - times[7], 0.3)
        # The small rate-limit bodies were read, so the connections lasted.
        self.assertLessEqual(self.origin.connections, 6)
        self.assertRows(done.stdout, addresses, header=False)

    def test_a_row_keeps_its_own_answer(self):
        # A 503 row that waits to try again when its host asks another row for
        # a day says both what it was told and why it was not asked again.
        port = self.origin.port
        self.origin.route("/o/unavailable", Response(503, headers=[("Retry-After", "1")]))
        self.origin.route("/o/tomorrow", Response(429, headers=[("Retry-After", "86400")],
                                                  pause=0.3))
        done = run_table(["-noHeader"], stdin=lines_of(self.origin.url("/o/unavailable"),
                                                       self.origin.url("/o/tomorrow")))
        host = b"127.0.0.1:%d" % port
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, PREFIX + b"1: " + host + b" answered 503 Service"
                         b" Unavailable (1 try); not fetched again: " + host +
                         b" asked to wait 86400 s (line 2)\n" + PREFIX + b"2: " + host +
                         b" answered 429 Too Many Requests and asked to wait 86400 s"
                         b" (more than 120 s)\n")


class ConnectionsPerHost(HostsTestCase):
    def test_six_connections_to_one_host_at_j_64(self):
        certificates = Certificates()
        self.addCleanup(certificates.remove)
        for tls in (None, certificates):
            with self.subTest(tls=bool(tls)):
                origin = self.serve(OriginServer(tls=tls))
                env = clean_environment(SSL_CERT_FILE=certificates.ca_file)
                for i in range(256):
                    origin.route("/o/r%d" % i, Response(body=b"<title>o: Row %d</title>" % i,
                                                        pause=0.02))
                addresses = [origin.url("/o/r%d" % i, host="localhost") for i in range(256)]
                done = run_table(["-j", "64", "-noHeader"], stdin=lines_of(*addresses), env=env)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                print("  HTTP/1.1%s at -j 64: 256 rows over %d connections" % (
                    " over TLS" if tls else "", origin.connections), file=sys.stderr)
                self.assertLessEqual(origin.connections, 6)
                self.assertGreaterEqual(origin.connections, 2)
                self.assertEqual(len(origin.requests), 256)
                self.assertEqual(done.stdout.count(b"\n"), 256)
                for i in (0, 100, 255):
                    self.assertIn(b"| Row %d |" % i, done.stdout)

    def test_rows_of_another_host_go_while_a_busy_host_takes_six(self):
        # 24 rows of a busy HTTP/1.1 host, then three rows of a second host, at
        # -j 8: the busy host takes six at a time, and the second host's rows go
        # at once on the places left, not once the busy host's rows before them
        # have started. The busy host answers nothing until the second host's
        # three rows have been asked (8 s at most).
        busy, other = self.origin, self.serve(OriginServer())
        held = HeldAnswers(lambda: len(other.requests) >= 3,
                           lambda: (len(other.requests), len(busy.requests)))
        for i in range(24):
            body = b"<title>s: Row %d</title>" % i
            # (held for the table; reporow, making the rows to compare, gets it at once)
            busy.route("/s/r%d" % i, [Response(chunks=[(b"", held.event), (body, 0)]),
                                      Response(body=body)])
        for i in range(3):
            other.route("/o/r%d" % i, page("o: Row %d" % i))
        addresses = ([busy.url("/s/r%d" % i) for i in range(24)] +
                     [other.url("/o/r%d" % i, host="localhost") for i in range(3)])
        with held:
            done = run_table(["-j", "8"], stdin=lines_of(*addresses))
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        # the other host's three rows were asked while the busy host had six
        # or fewer, none of them answered
        others, busy_asked = held.at_release
        self.assertEqual(others, 3)
        self.assertLessEqual(busy_asked, 6)
        self.assertEqual(busy.missed_waits, 0)
        self.assertLessEqual(busy.connections, 6)
        self.assertRows(done.stdout, addresses)

    def test_an_http_2_host_takes_more_than_six_streams_at_once(self):
        # Once the host's first answer came over HTTP/2, -j alone bounds it: at
        # -j 32, nghttpx in front of an origin that holds every answer until
        # twelve requests are out at once (8 s at most).
        out = lambda: len(self.origin.requests)  # noqa: E731
        held = HeldAnswers(lambda: out() >= 12, out)
        for i in range(64):
            body = b"<title>o: Stream %d</title>" % i
            # (held for the table; reporow, making the rows to compare, gets it at once)
            self.origin.route("/o/r%d" % i, [Response(chunks=[(b"", held.event), (body, 0)]),
                                             Response(body=body)])
        port, env = self.http2_front(self.origin)
        addresses = ["https://localhost:%d/o/r%d" % (port, i) for i in range(64)]
        with held:
            done = run_table(["-j", "32", "-noHeader"], stdin=lines_of(*addresses), env=env)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        print("  HTTP/2 at -j 32: %d requests out at once" % held.at_release, file=sys.stderr)
        self.assertTrue(12 <= held.at_release <= 32, held.at_release)
        self.assertEqual(self.origin.missed_waits, 0)
        self.assertRows(done.stdout, addresses, header=False, env=env)

    def test_http_2_carries_the_rows_on_one_connection(self):
        server, env = self.http2_server({"o/r%d" % i: b"<title>o: Stream %d</title>" % i
                                         for i in range(128)})
        addresses = ["https://localhost:%d/o/r%d" % (server.port, i) for i in range(128)]
        done = run_table(["-j", "64", "-noHeader"], stdin=lines_of(*addresses), env=env)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        per_connection = streams_per_connection(server.log().decode("utf-8", "replace"))
        print("  HTTP/2 at -j 64: 128 rows over %d connection(s)" % len(per_connection),
              file=sys.stderr)
        self.assertEqual(list(per_connection.values()), [128])


class DeadAndMoved(HostsTestCase):
    def test_an_error_status_fails_the_row_naming_it_as_sent(self):
        origin = self.origin
        origin.route("/o/gone", Response(404, b"<title>Page: not found</title>"))
        origin.route("/o/broken", Response(500, b"<title>Server: error</title>"))
        origin.route("/o/odd", Response(410, reason="Gone \x1b[2J for good"))
        origin.route("/o/renamed", redirect(301, "/o/gone"))
        origin.route("/o/r", page("o: Here"))
        addresses = [origin.url(p) for p in ("/o/gone", "/o/broken", "/o/odd", "/o/renamed",
                                             "/o/r")]
        done = run_table(["-j", "1"], stdin=lines_of(*addresses))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, b"".join(PREFIX + b"%d: Get %s: %s\n" % (
            n, origin.url(path).encode(), status) for n, path, status in (
                (1, "/o/gone", b"404 Not Found"), (2, "/o/broken", b"500 Internal Server Error"),
                (3, "/o/odd", b"410 Gone \\x1b[2J for good"), (4, "/o/gone", b"404 Not Found"))))
        # The error pages' small bodies were read: one connection served all.
        self.assertEqual(origin.connections, 1)
        self.assertRows(done.stdout, addresses[4:])

    def test_a_permanent_redirect_to_the_page_is_told(self):
        origin = self.origin
        origin.route("/o/new", page("o: New"))
        origin.route("/o/old", redirect(301, "/o/new"))
        origin.route("/o/older", redirect(308, "/o/old"))
        origin.route("/o/elsewhere", redirect(302, "/o/new"))
        addresses = [origin.url(p) for p in ("/o/old", "/o/older", "/o/elsewhere")]
        done = run_table([], stdin=lines_of(*addresses))
        self.assertEqual(done.returncode, 0, done.stderr)
        new = origin.url("/o/new").encode()
        self.assertEqual(done.stderr, PREFIX + b"1: moved permanently to " + new + b"\n" +
                         PREFIX + b"2: moved permanently to " + new + b"\n")
        # The rows link the addresses as written.
        self.assertRows(done.stdout, addresses)

    def test_an_http_2_error_page_has_no_reason(self):
        server, env = self.http2_server({"o/r": b"<title>o: R</title>"})
        missing = "https://localhost:%d/o/missing" % server.port
        done = run_table(["-noHeader"], stdin=lines_of(missing), env=env)
        self.assertEqual((done.returncode, done.stdout), (1, b""))
        self.assertEqual(done.stderr, PREFIX + b"1: Get " + missing.encode() + b": 404\n")


class TimeLimit(HostsTestCase):
    def test_a_trickling_row_fails_and_the_others_come_out_in_order(self):
        self.origin.route("/o/first", page("o: First"))
        self.origin.route("/o/trickle", Response(chunks=[(b"<", 0.5)] * 120))
        self.origin.route("/o/last", page("o: Last"))
        addresses = [self.origin.url("/o/" + name) for name in ("first", "trickle", "last")]
        started = time.monotonic()
        done = run_table(["-timeout=2s"], stdin=lines_of(*addresses))
        elapsed = time.monotonic() - started
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, PREFIX + b"2: Get " + addresses[1].encode() +
                         b": took longer than -timeout=2s\n")
        self.assertRows(done.stdout, [addresses[0], addresses[2]])
        print("  -timeout=2s: the run took %.1f s" % elapsed, file=sys.stderr)
        self.assertLess(elapsed, 8)

    def test_the_wait_for_a_busy_host_is_not_charged(self):
        # Twelve rows of one HTTP/1.1 host at -j 12, two seconds each: six wait
        # two seconds for the first six, then take two of their own, which is
        # within -timeout=3s (four would not be).
        for i in range(12):
            body = b"<title>o: Row %d</title>" % i
            self.origin.route("/o/r%d" % i, [Response(body=body, pause=2), Response(body=body)])
        addresses = [self.origin.url("/o/r%d" % i) for i in range(12)]
        started = time.monotonic()
        done = run_table(["-j", "12", "-timeout=3s"], stdin=lines_of(*addresses))
        elapsed = time.monotonic() - started
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        print("  12 rows of two seconds each at -j 12 -timeout=3s: the run took %.1f s" % elapsed,
              file=sys.stderr)
        self.assertGreaterEqual(elapsed, 4)  # two rounds of six
        self.assertRows(done.stdout, addresses)

    def test_a_bad_or_non_positive_value_is_a_command_line_error(self):
        cases = [
            ("-timeout=2", 'invalid value "2" for -timeout: not a duration'
                           ' (such as 90s, 2m, 1m30s or 500ms)'),
            ("-timeout=soon\x1b", 'invalid value "soon\\x1b" for -timeout: not a duration'
                                  ' (such as 90s, 2m, 1m30s or 500ms)'),
            ("-timeout=0", 'invalid value "0" for -timeout: not a positive duration'),
            ("-timeout=-1m", 'invalid value "-1m" for -timeout: not a positive duration'),
        ]
        for argument, message in cases:
            with self.subTest(argument=argument):
                done = run_table([argument], stdin=lines_of(self.origin.url("/o/r")))
                self.assertEqual((done.returncode, done.stdout), (2, b""))
                self.assertEqual(done.stderr, message.encode() + b"\n" + table_usage(TABLE))
        self.assertEqual(self.origin.requests, [])


class OutOfMemory(HostsTestCase):
    @unittest.skipIf(SANITIZED, "AddressSanitizer reserves more address space than the limit")
    def test_a_parse_that_runs_out_of_memory_fails_its_row_only(self):
        # A 500 KB gzip body whose title is 512 MiB, in a process allowed
        # 256 MiB of address space.
        compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
        parts = [compressor.compress(b"<html><head><title>o: ")]
        parts += [compressor.compress(b"A" * (1 << 20)) for _ in range(512)]
        parts += [compressor.compress(b"</title></head></html>"), compressor.flush()]
        self.origin.route("/o/huge", Response(body=b"".join(parts),
                                              headers=[("Content-Encoding", "gzip")]))
        self.origin.route("/o/small", page("o: Small"))
        addresses = [self.origin.url("/o/huge"), self.origin.url("/o/small")]
        limit = 256 << 20

        def limit_memory():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        done = run_table(["-noHeader"], stdin=lines_of(*addresses), preexec_fn=limit_memory)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, PREFIX + b"1: out of memory\n")
        self.assertRows(done.stdout, addresses[1:], header=False)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_table_hosts.py PATH/TO/reporow-table PATH/TO/reporow"
                 " [unittest options]")
    TABLE, ROW = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
