#!/usr/bin/env python3
"""End-to-end tests of many fetches on one client, through the http_fetch_many
tool, against servers on 127.0.0.1: fetches at once to several origins,
connections kept alive and shared (seen from the servers' side), at most six
connections to one host and time limits that start with the connection,
HTTP/2 streams on one connection, failures that leave the other fetches
running, stopping at the head, dropping or holding a body, and cancelling.

    HTTP_FETCH_MANY=path/to/http_fetch_many HTTP_GET=path/to/http_get \\
        python3 lib/http/tests/e2e_client.py [unittest options]
"""
import gzip
import json
import os
import random
import re
import subprocess
import threading
import unittest

from loopback import (ServerTestCase, setUpModule, tearDownModule,  # noqa: F401
                      trusted, unused_port)
from servers import (ForwardProxy, Response, clean_environment, redirect,
                     streams_per_connection)

FETCH_MANY = os.environ.get("HTTP_FETCH_MANY", "http_fetch_many")
HTTP_GET = os.environ.get("HTTP_GET", "http_get")


class Run:
    """The events one run of http_fetch_many printed."""

    def __init__(self, addresses, args=(), env=None):
        done = subprocess.run([FETCH_MANY, *args, *addresses], env=env or clean_environment(),
                              capture_output=True, timeout=30)
        self.status = done.returncode
        self.stderr = done.stderr.decode("utf-8", "replace")
        self.events = [json.loads(line) for line in
                       done.stdout.decode("utf-8", "surrogateescape").splitlines()]

    def of(self, fetch, event=None):
        return [e for e in self.events if e.get("fetch") == fetch and
                (event is None or e["event"] == event)]

    def end(self, fetch):
        [end] = self.of(fetch, "end")
        return end["outcome"], end["text"], bytes.fromhex(end["body"])

    def head(self, fetch):
        [head] = self.of(fetch, "head")
        return head

    def end_order(self):
        return [e["fetch"] for e in self.events if e["event"] == "end"]


class ClientTestCase(ServerTestCase):
    def fetch_many(self, addresses, args=(), env=None):
        run = Run(addresses, args, env)
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.events[-1], {"event": "done", "running": 0})
        return run


class ManyFetchesTest(ClientTestCase):
    def test_fetches_to_several_origins_at_once_end_as_their_responses_come(self):
        origins = [self.origin(), self.origin(), self.origin(tls=True)]
        releases = [threading.Event() for _ in range(18)]
        for release in releases:
            self.addCleanup(release.set)
        addresses, bodies = [], []
        for i, release in enumerate(releases):
            origin = origins[i % 3]
            body = b"<title>page %d</title>" % i + b"x" * (i * 997)
            wire, headers = (gzip.compress(body), [("Content-Encoding", "gzip")]) if i % 2 \
                else (body, [])
            # the head at once, the body once released
            origin.route("/p%d" % i, Response(headers=headers, chunks=[(b"", release), (wire, 0)]))
            addresses.append(origin.url("/p%d" % i, host="localhost"))
            bodies.append(body)
        order = list(range(18))
        random.Random(12).shuffle(order)

        def release_in_order():
            # only once every request has arrived, that is, all are in flight
            for _ in range(400):
                if sum(len(o.requests) for o in origins) == 18:
                    break
                threading.Event().wait(0.05)
            for i in order:
                releases[i].set()
                threading.Event().wait(0.05)

        releaser = threading.Thread(target=release_in_order)
        releaser.start()
        run = self.fetch_many(addresses, env=trusted())
        releaser.join()
        for i, body in enumerate(bodies):
            with self.subTest(fetch=i):
                self.assertEqual(run.end(i), ("complete", "", body))
                self.assertEqual(run.head(i)["status"], 200)
        self.assertEqual(run.end_order(), order)
        self.assertEqual([len(o.requests) for o in origins], [6, 6, 6])
        self.assertEqual(sum(o.missed_waits for o in origins), 0)

    def test_a_failing_fetch_leaves_the_others_running_with_the_texts_of_a_single_fetch(self):
        origin = self.origin()
        release = threading.Event()
        self.addCleanup(release.set)
        origin.route("/slow", Response(chunks=[(b"<title>slow", release), (b"</title>", 0)]))
        origin.route("/loop", redirect(302, "/loop"))
        origin.route("/cut", Response(body=b"x" * 1000, cut_after=100))
        origin.route("/gone", redirect(301, None))
        refused = unused_port()
        failing = [
            ("http://127.0.0.1:%d/owner/repo" % refused, "fetch-failed"),
            ('ftp://files.test/x', "fetch-failed"),
            ("http://[::1/x", "fetch-failed"),
            (origin.url("/loop"), "fetch-failed"),
            (origin.url("/gone"), "fetch-failed"),
            (origin.url("/cut"), "body-failed"),
        ]
        addresses = [origin.url("/slow")] + [address for address, _ in failing]
        # the slow body goes on only once every failure has been reported
        runs = []
        runner = threading.Thread(target=lambda: runs.append(Run(addresses)))
        runner.start()
        threading.Event().wait(1)
        release.set()
        runner.join()
        [run] = runs
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.end_order()[-1], 0)
        self.assertEqual(run.end(0), ("complete", "", b"<title>slow</title>"))
        for i, (address, outcome) in enumerate(failing, start=1):
            with self.subTest(address=address):
                got_outcome, text, body = run.end(i)
                self.assertEqual(got_outcome, outcome)
                single = subprocess.run([HTTP_GET, address], env=clean_environment(),
                                        capture_output=True, timeout=60)
                expected = single.stderr.decode("utf-8", "replace").rstrip("\n")
                # a refused connection says how long the attempt took
                expected, text = (re.sub(r"after \d+ ms", "after N ms", t) for t in (expected, text))
                if outcome == "body-failed":
                    self.assertEqual("read failure: " + text, expected)
                else:
                    self.assertEqual(text, expected)
        self.assertEqual(run.end(6)[2], b"x" * 100)  # what came before the cut was handed on

    def test_the_final_head_names_the_host_connected_to(self):
        plain = self.origin()
        secure = self.origin(tls=True)
        proxy = self.serve(ForwardProxy())
        for origin in (plain, secure):
            origin.route("/", Response(429, b"later", headers=[("Retry-After", "7"),
                                                                 ("Retry-After", "9")]))
        plain.route("/away", redirect(302, secure.url("/", host="localhost")))
        plain.route("/moved", redirect(308, "/away"))
        port = plain.port
        cases = [
            # (address, options, host, port, address of the final hop, moved
            # permanently on the way)
            ("http://LocalHost:0%d/" % port, [], "localhost", port,
             "http://LocalHost:0%d/" % port, False),
            ("http://u:pw@B\u00fccher.test:%d/" % port,
             ["--resolve", "xn--bcher-kva.test:%d:127.0.0.1" % port], "xn--bcher-kva.test", port,
             "http://u:***@B%%C3%%BCcher.test:%d/" % port, False),
            (plain.url("/away"), [], "localhost", secure.port, secure.url("/", host="localhost"),
             False),
            (plain.url("/moved"), [], "localhost", secure.port, secure.url("/", host="localhost"),
             True),
            ("https://origin.test:%d/" % secure.port, [], "origin.test", secure.port,
             "https://origin.test:%d/" % secure.port, False),
        ]
        env = trusted(HTTPS_PROXY=proxy.url())
        for address, args, host, port, final, moved in cases:
            with self.subTest(address=address):
                run = self.fetch_many([address], args=args, env=env)
                head = run.head(0)
                self.assertEqual((head["status"], head["version"], head["reason"],
                                  head["retryAfter"]), (429, "1.1", "Too Many Requests", "7"))
                self.assertEqual((head["host"], head["port"]), (host, port))
                scheme = final.split(":")[0]
                self.assertEqual(head["origin"], "%s://%s:%d" % (scheme, host, port))
                self.assertEqual((head["address"], head["moved"]), (final, moved))
        self.assertEqual([r.method for r in proxy.requests], ["CONNECT"])
        # The version is the status line's own.
        plain.route("/old", Response(raw=[(b"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", 0)]))
        self.assertEqual(self.fetch_many([plain.url("/old")]).head(0)["version"], "1.0")


class ConnectionReuseTest(ClientTestCase):
    def test_https_keep_alive_connections_serve_later_fetches(self):
        origin = self.origin(tls=True)
        for i in range(12):
            origin.route("/p%d" % i, Response(body=b"page %d" % i, pause=0.02))
        addresses = [origin.url("/p%d" % i, host="localhost") for i in range(12)]
        run = self.fetch_many(addresses, args=["-j", "3"], env=trusted())
        self.assertEqual([run.end(i) for i in range(12)],
                         [("complete", "", b"page %d" % i) for i in range(12)])
        # three fetches at a time: three connections for the twelve requests,
        # and the two made after the first resumed its TLS session
        self.assertEqual(origin.connections, 3)
        self.assertEqual(len(origin.requests), 12)
        self.assertEqual(origin.tls_resumed, [False, True, True])

    def test_plain_http_fetches_one_after_another_use_one_connection(self):
        origins = [self.origin(), self.origin()]
        addresses = []
        for i in range(8):
            origins[i % 2].route("/p%d" % i, Response(body=b"page %d" % i))
            addresses.append(origins[i % 2].url("/p%d" % i))
        run = self.fetch_many(addresses, args=["-j", "1"])
        self.assertEqual([run.end(i)[0] for i in range(8)], ["complete"] * 8)
        self.assertEqual([o.connections for o in origins], [1, 1])

    def test_http2_fetches_at_once_are_streams_of_one_connection(self):
        files = {"f%d.html" % i: b"<title>file %d</title>" % i + b"y" * (i * 5000)
                 for i in range(8)}
        files["packed.html"] = gzip.compress(b"<title>packed</title>" * 3000)
        port = self.http2_server(files)
        names = sorted(files)
        addresses = ["https://localhost:%d/%s" % (port, name) for name in names]
        run = self.fetch_many(addresses, env=trusted())
        for i, name in enumerate(names):
            with self.subTest(name=name):
                self.assertEqual(run.end(i), ("complete", "", files[name]))
                self.assertEqual((run.head(i)["version"], run.head(i)["reason"]), ("2", ""))
        # one after another, on a second client: one more connection
        run = self.fetch_many(addresses[:4], args=["-j", "1"], env=trusted())
        self.assertEqual([run.end(i)[0] for i in range(4)], ["complete"] * 4)
        log = self.http2_log()
        # (the probe that waited for the server to listen sent no request)
        self.assertEqual(sorted(streams_per_connection(log).values()), [4, 9])
        self.assertEqual(log.count("user-agent: reporow/2.0"), 13)

    def test_large_http2_bodies_on_one_connection_all_arrive(self):
        # Sizes whose last DATA frame (16 KiB each) is small: with libcurl's
        # default receive buffer such streams stalled for good in many runs.
        text = b"<title>packed</title>" + bytes(range(256)) * 6000
        files = {"a.bin": os.urandom(1000000), "b.bin": os.urandom(150000),
                 "c.bin": os.urandom(3000000), "d.html": gzip.compress(text)}
        # nghttpd serves the files as they are; nghttpx, in front of an
        # origin, serves d.html as gzip, which the client decodes
        origin = self.origin()
        for name, body in files.items():
            coding = [("Content-Encoding", "gzip")] if name == "d.html" else []
            origin.route("/" + name, Response(body=body, headers=coding))
        servers = [("nghttpd", self.http2_server(files), files),
                   ("nghttpx", self.http2_front(origin), dict(files, **{"d.html": text}))]
        names = sorted(files) * 2
        for server, port, expected in servers:
            addresses = ["https://localhost:%d/%s" % (port, name) for name in names]
            for args in ([], ["--hold", "0:200"], ["--hold", "3:100", "--hold", "5:300"]):
                with self.subTest(server=server, args=args):
                    for _ in range(3):
                        run = self.fetch_many(addresses, args=args, env=trusted())
                        self.assertEqual([run.end(i)[:2] for i in range(len(names))],
                                         [("complete", "")] * len(names))
                        self.assertEqual([run.end(i)[2] for i in range(len(names))],
                                         [expected[name] for name in names])


class HostLimitTest(ClientTestCase):
    def test_six_connections_to_a_host_and_limits_that_start_with_the_connection(self):
        # 18 fetches at once to one HTTP/1.1 host, each answer taking 0.4 s:
        # at most six connections, so three waves. The later waves wait
        # inside the client well past a 250 ms connect and handshake limit and
        # past the 1 s time limit counted from the start of the run; neither
        # counts the wait.
        for tls in (False, True):
            with self.subTest(tls=tls):
                origin = self.origin(tls=tls)
                for i in range(18):
                    origin.route("/p%d" % i, Response(body=b"page %d" % i, pause=0.4))
                addresses = [origin.url("/p%d" % i, host="localhost") for i in range(18)]
                run = self.fetch_many(addresses, env=trusted(), args=[
                    "--connect-timeout-ms", "250", "--tls-timeout-ms", "250",
                    "--time-limit-ms", "1000"])
                self.assertEqual([run.end(i) for i in range(18)],
                                 [("complete", "", b"page %d" % i) for i in range(18)])
                self.assertLessEqual(origin.connections, 6)
                self.assertGreaterEqual(max(e["ms"] for e in run.events if e["event"] == "end"),
                                        1150)

    def test_a_fetch_past_its_time_limit_ends_and_the_others_go_on(self):
        origin = self.origin()
        release = threading.Event()
        self.addCleanup(release.set)
        origin.route("/trickle", Response(chunks=[(b"<title>slow", 0.3)] * 20))
        origin.route("/away", redirect(302, "/stuck"))
        origin.route("/stuck", Response(raw=[(b"", release)]))
        origin.route("/page", Response(body=b"page", pause=0.2))
        run = self.fetch_many([origin.url("/trickle"), origin.url("/away"), origin.url("/page")],
                              args=["--time-limit-ms", "800"])
        self.assertEqual(run.end(0)[:2], ("timed-out", origin.url("/trickle")))
        self.assertEqual(run.end(1)[:2], ("timed-out", origin.url("/stuck")))
        self.assertEqual(run.end(2), ("complete", "", b"page"))
        for i in (0, 1):
            self.assertGreaterEqual(run.of(i, "end")[0]["ms"], 800)
            self.assertLess(run.of(i, "end")[0]["ms"], 2000)


class ControlTest(ClientTestCase):
    def held_response(self):
        """A response whose head waits until the test ends."""
        release = threading.Event()
        self.addCleanup(release.set)
        return Response(raw=[(b"", release),
                             (b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate", 0)])

    def test_stopping_at_the_head_reads_no_body(self):
        origin = self.origin()
        origin.route("/limited", Response(429, b"<title>slow down</title>" * 50000,
                                          headers=[("Retry-After", "120")]))
        origin.route("/page", Response(body=b"<title>page</title>"))
        run = self.fetch_many([origin.url("/limited"), origin.url("/page")], args=["--stop", "0"])
        self.assertEqual((run.head(0)["status"], run.head(0)["retryAfter"]), (429, "120"))
        self.assertEqual(run.end(0), ("stopped", "", b""))
        self.assertEqual(run.end(1), ("complete", "", b"<title>page</title>"))

    def test_a_dropped_body_of_up_to_4_kib_keeps_its_connection(self):
        origin = self.origin()
        origin.route("/small", Response(429, b"s" * 4096))
        origin.route("/large", Response(429, b"l" * 4097))
        origin.route("/endless", Response(503, chunks=[(b"e" * 100, 0.3)] * 20))
        origin.route("/page", Response(body=b"page"))
        for target, connections in (("/small", 1), ("/large", 2), ("/endless", 2)):
            with self.subTest(target=target):
                before = origin.connections
                run = self.fetch_many([origin.url(target), origin.url("/page")],
                                      args=["-j", "1", "--drop", "0"])
                self.assertEqual(run.end(0), ("stopped", "", b""))
                self.assertEqual(run.end(1), ("complete", "", b"page"))
                self.assertEqual(origin.connections - before, connections)
                self.assertLess(run.of(0, "end")[0]["ms"], 2000)

    def test_a_held_body_waits_while_other_fetches_go_on(self):
        origin = self.origin()
        text = b"<title>held</title>" + bytes(range(256)) * 4000
        origin.route("/held", Response(body=text, gzip=True))
        origin.route("/other", Response(body=b"other", pause=0.1))
        run = self.fetch_many([origin.url("/held"), origin.url("/other")],
                              args=["--hold", "0:600"])
        self.assertEqual(run.end_order(), [1, 0])
        self.assertEqual(run.end(0), ("complete", "", text))

    def assertPausedBodyArrivedWhole(self, run, fetch, body, pauses):
        outcome, text, got = run.end(fetch)
        self.assertEqual((outcome, text, len(got)), ("complete", "", len(body)))
        self.assertTrue(got == body, "bytes lost, doubled or moved")
        [end] = run.of(fetch, "end")
        self.assertGreaterEqual(end["pauses"], pauses)
        # nothing handed on while paused, and pieces of at most 16 KiB
        self.assertEqual((end["whilePaused"], end["largest"] <= 16384), (0, True))

    def test_a_body_paused_mid_piece_goes_on_where_it_stopped(self):
        # Paused from onBody every so often and resumed later. A piece of 16
        # KiB of this gzip is megabytes of text, so each pause lands in the
        # middle of a piece that libcurl hands again in full.
        origin = self.origin()
        plain = os.urandom(3000000)
        packed = (b"t" * 7000000 + os.urandom(100000)) * 2
        origin.route("/plain", Response(body=plain))
        origin.route("/packed", Response(body=packed, gzip=True))
        origin.route("/page", Response(body=b"page", pause=0.1))
        for target, body, every in (("/plain", plain, 700001), ("/packed", packed, 1000003)):
            with self.subTest(target=target):
                run = self.fetch_many([origin.url(target), origin.url("/page")],
                                      args=["--pause", "0:%d:30" % every])
                # (each pause comes with the piece that passes its mark)
                self.assertPausedBodyArrivedWhole(run, 0, body, len(body) // (every + 16384))
                self.assertEqual(run.end(1), ("complete", "", b"page"))
                # over HTTP/1.1 libcurl stops reading: it keeps at most its
                # receive buffer
                self.assertLessEqual(max(e["kept"] for e in run.of(0, "resume")), 100 * 1024)

    def test_time_paused_does_not_count_towards_the_time_limit(self):
        origin = self.origin()
        body = os.urandom(500000)
        origin.route("/page", Response(body=body))
        origin.route("/trickle", Response(chunks=[(b"x" * 1000, 0.2)] * 10))
        run = self.fetch_many([origin.url("/page"), origin.url("/trickle")],
                              args=["--time-limit-ms", "600", "--pause", "0:100000:900"])
        self.assertPausedBodyArrivedWhole(run, 0, body, 1)
        self.assertGreaterEqual(run.of(0, "end")[0]["ms"], 900)
        self.assertEqual(run.end(1)[:2], ("timed-out", origin.url("/trickle")))

    def test_a_paused_http2_stream_leaves_the_connection_to_the_others(self):
        # One stream paused for a second, mid-body, on a connection whose
        # other streams, some started during the pause (-j 3), all end
        # meanwhile; then it goes on, whole. nghttpx serves the gzip case.
        big = os.urandom(12000000)
        packed = b"<title>packed</title>" + b"t" * 10000000 + os.urandom(200000)
        others = {"o%d.bin" % i: os.urandom(2000000 + i) for i in range(6)}
        origin = self.origin()
        origin.route("/packed.html", Response(body=packed, gzip=True))
        for name, other in others.items():
            origin.route("/" + name, Response(body=other))
        servers = [("nghttpd", self.http2_server(dict(others, **{"big.bin": big})), "big.bin",
                    big),
                   ("nghttpx", self.http2_front(origin), "packed.html", packed)]
        for server, port, name, body in servers:
            with self.subTest(server=server):
                names = [name] + sorted(others)
                addresses = ["https://localhost:%d/%s" % (port, n) for n in names]
                run = self.fetch_many(addresses, env=trusted(),
                                      args=["-j", "3", "--pause", "0:3000000:1000"])
                self.assertPausedBodyArrivedWhole(run, 0, body, 1)
                [resumed, *_] = [e["ms"] for e in run.of(0, "resume")]
                for i, other in enumerate(sorted(others), start=1):
                    self.assertEqual(run.end(i), ("complete", "", others[other]))
                    self.assertEqual(run.head(i)["version"], "2")
                    self.assertLess(run.of(i, "end")[0]["ms"], resumed)

    def test_cancelled_fetches_are_never_heard_of_again(self):
        origin = self.origin()
        origin.route("/held", self.held_response())
        release = threading.Event()
        self.addCleanup(release.set)
        origin.route("/trickle", Response(chunks=[(b"first", 0), (b"second", release)]))
        origin.route("/page", Response(body=b"page", pause=0.1))
        cases = [
            # (options, what fetch 0 asks for)
            (["--cancel-on-head", "1:0"], "/held"),  # from another fetch's onHead
            (["--cancel-on-head", "0:0"], "/trickle"),  # a fetch cancelling itself at its head
            (["--cancel-after-ms", "300:0"], "/trickle"),  # between runs, mid-body
        ]
        for args, target in cases:
            with self.subTest(args=args):
                run = self.fetch_many([origin.url(target), origin.url("/page")], args=args)
                self.assertEqual([e["event"] for e in run.of(0) if e["event"] != "head"],
                                 ["cancel"])
                self.assertEqual(run.end(1), ("complete", "", b"page"))


if __name__ == "__main__":
    unittest.main()
