#!/usr/bin/env python3
"""End-to-end tests of the HTTP client through the http_get tool, against
servers on 127.0.0.1: what the servers received, and what the tool printed.

    HTTP_GET=path/to/http_get python3 lib/http/tests/e2e_http.py [unittest options]
"""
import base64
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import threading
import unittest

import loopback
from loopback import setUpModule, tearDownModule, trusted, unused_port  # noqa: F401
from servers import (Certificates, ForwardProxy, OriginServer, Relay, Response, SilentServer,
                     clean_environment, redirect)

HTTP_GET = os.environ.get("HTTP_GET", "http_get")
PAGE = b"<html><head><title>Owner: the page</title></head><body>hi</body></html>"


def fetch(address, env=None, args=(), **extra_env):
    """Runs http_get: (exit status, stdout bytes, stderr text)."""
    environment = clean_environment(**extra_env) if env is None else env
    done = subprocess.run([HTTP_GET, *args, address], env=environment, capture_output=True,
                          timeout=60)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def digest(*pieces):
    """The SHA-256 of the pieces joined, without joining them."""
    hashed = hashlib.sha256()
    for piece in pieces:
        hashed.update(piece)
    return hashed.hexdigest()


class ServerTestCase(loopback.ServerTestCase):
    def assertFetchFails(self, result, error):
        code, out, err = result
        self.assertEqual((code, out), (2, b""), err)
        if isinstance(error, re.Pattern):
            self.assertRegex(err, error)
        else:
            self.assertEqual(err, error + "\n")

    def assertReadFails(self, result, reason_pattern):
        code, _, err = result
        self.assertEqual(code, 3, err)
        self.assertRegex(err, "^read failure: " + reason_pattern)


class RequestTest(ServerTestCase):
    def test_plain_get_sends_only_our_headers(self):
        origin = self.origin()
        origin.route("/owner/repo", Response(body=PAGE))
        self.assertEqual(fetch(origin.url("/owner/repo")), (0, PAGE, ""))
        [request] = origin.requests
        self.assertEqual((request.method, request.target, request.version),
                         ("GET", "/owner/repo", "HTTP/1.1"))
        self.assertEqual(request.headers, [("Host", "127.0.0.1:%d" % origin.port),
                                           ("User-Agent", "reporow/1.1"),
                                           ("Accept-Encoding", "gzip")])

    def test_request_target_is_the_escaped_path_as_typed(self):
        origin = self.origin()
        cases = [
            ("", "/"),
            ("/a/./b/../c", "/a/./b/../c"),
            ("/owner%2Frepo", "/owner%2Frepo"),
            ("/caf\u00e9 x", "/caf%C3%A9%20x"),
            ("/p?q=1&r=a%20b", "/p?q=1&r=a%20b"),
            ("/p?", "/p?"),
            ("/p#fragment", "/p"),
        ]
        for typed, target in cases:
            with self.subTest(typed=typed):
                origin.requests.clear()
                code, _, err = fetch(origin.url(typed))
                self.assertEqual(code, 0, err)
                self.assertEqual(origin.requests[0].target, target)

    def test_host_header_keeps_the_typed_port_and_gets_the_ascii_form(self):
        origin = self.origin()
        port = origin.port
        cases = [
            ("http://LocalHost:%d/" % port, [], "LocalHost:%d" % port),
            ("http://b\u00fccher.test:%d/" % port, ["xn--bcher-kva.test"],
             "xn--bcher-kva.test:%d" % port),
            ("http://BÜCHER.test:%d/" % port, ["xn--bcher-kva.test"],
             "xn--bcher-kva.test:%d" % port),
            ("http://fa\u00df.test:%d/" % port, ["xn--fa-hia.test"], "xn--fa-hia.test:%d" % port),
        ]
        for address, names, host in cases:
            with self.subTest(address=address):
                origin.requests.clear()
                args = [a for n in names for a in ("--resolve", "%s:%d:127.0.0.1" % (n, port))]
                code, _, err = fetch(address, args=args)
                self.assertEqual(code, 0, err)
                self.assertEqual(origin.requests[0].header("Host"), host)

    def test_user_information_is_sent_as_basic_authorization_and_never_shown(self):
        origin = self.origin()
        cases = [
            ("user:p%40ss%3Aw", b"user:p@ss:w"),
            ("user", b"user:"),
            (":secret", b":secret"),
        ]
        for userinfo, credentials in cases:
            with self.subTest(userinfo=userinfo):
                origin.requests.clear()
                code, _, err = fetch("http://%s@127.0.0.1:%d/" % (userinfo, origin.port))
                self.assertEqual(code, 0, err)
                self.assertEqual(origin.requests[0].header("Authorization"),
                                 "Basic " + base64.b64encode(credentials).decode())
        port = unused_port()
        code, _, err = fetch("HTTP://user:hunter2@127.0.0.1:%d/p" % port)
        self.assertEqual(code, 2)
        self.assertTrue(err.startswith("Get http://user:***@127.0.0.1:%d/p: " % port), err)
        self.assertNotIn("hunter2", err)

    def test_every_status_is_a_final_response_with_its_page(self):
        origin = self.origin()
        for status in (200, 203, 204, 304, 400, 404, 410, 500, 503):
            body = b"" if status in (204, 304) else b"<title>%d</title>" % status
            origin.route("/s%d" % status, Response(status, body))
            with self.subTest(status=status):
                self.assertEqual(fetch(origin.url("/s%d" % status)), (0, body, ""))

    def test_interim_responses_are_skipped(self):
        origin = self.origin()
        origin.route("/", Response(raw=[(b"HTTP/1.1 100 Continue\r\n\r\n"
                                         b"HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n"
                                         b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfinal", 0)]))
        self.assertEqual(fetch(origin.url("/")), (0, b"final", ""))


class RefusalTest(ServerTestCase):
    def test_addresses_refused_before_any_traffic(self):
        cases = [
            ("ftp://host/owner/repo", 'Get ftp://host/owner/repo: unsupported protocol scheme "ftp"'),
            ("FTP://host/x", 'Get ftp://host/x: unsupported protocol scheme "ftp"'),
            ("host/owner/repo", 'Get host/owner/repo: unsupported protocol scheme ""'),
            ("mailto:someone", 'Get mailto:someone: unsupported protocol scheme "mailto"'),
            ("http:///owner/repo", "Get http:///owner/repo: http: no Host in request URL"),
            ("https://", "Get https:: http: no Host in request URL"),
            ("http://host:8o8o/x", 'Get http://host:8o8o/x: invalid URL port "8o8o"'),
            ("http://u:pw@host:x/", 'Get http://u:***@host:x/: invalid URL port "x"'),
        ]
        for address, error in cases:
            with self.subTest(address=address):
                self.assertFetchFails(fetch(address), error)

    def test_connection_refused_carries_libcurls_text(self):
        port = unused_port()
        self.assertFetchFails(
            fetch("http://127.0.0.1:%d/owner/repo" % port),
            re.compile(r"^Get http://127\.0\.0\.1:%d/owner/repo: Failed to connect to 127\.0\.0\.1 "
                       r"port %d after \d+ ms: Couldn't connect to server\n$" % (port, port)))


class RedirectTest(ServerTestCase):
    def test_each_redirect_status_is_followed_with_a_get_and_a_referer(self):
        origin = self.origin()
        origin.route("/end", Response(body=PAGE))
        for status in (301, 302, 303, 307, 308):
            with self.subTest(status=status):
                origin.requests.clear()
                origin.route("/start", redirect(status, "/end"))
                self.assertEqual(fetch(origin.url("/start")), (0, PAGE, ""))
                first, second = origin.requests
                self.assertEqual((second.method, second.target), ("GET", "/end"))
                self.assertIsNone(first.header("Referer"))
                self.assertEqual(second.header("Referer"), origin.url("/start"))
                self.assertEqual(second.header_names(),
                                 ["Host", "User-Agent", "Referer", "Accept-Encoding"])

    def test_location_is_resolved_against_the_current_address(self):
        origin = self.origin()
        origin.route("/end", Response(body=b"end"))
        base = "/a/b/c?q=1"
        cases = [
            ("x", "/a/b/x"),
            ("../y", "/a/y"),
            ("../../../../z", "/z"),
            ("?z=2", "/a/b/c?z=2"),
            ("/abs/p", "/abs/p"),
            ("//127.0.0.1:%d/net" % origin.port, "/net"),
            (origin.url("/full"), "/full"),
            ("/sp ace", "/sp%20ace"),
        ]
        for location, target in cases:
            with self.subTest(location=location):
                origin.requests.clear()
                origin.route(base, redirect(302, location))
                code, _, err = fetch(origin.url(base))
                self.assertIn(code, (0,), err)
                self.assertEqual(origin.requests[1].target, target)

    def chain(self, origin, hops):
        """Routes /r1 ... /r{hops} as a chain of redirects ending at /page."""
        for i in range(1, hops + 1):
            location = "/r%d" % (i + 1) if i < hops else "/page"
            origin.route("/r%d" % i, redirect(302 if i % 2 else 301, location))
        origin.route("/page", Response(body=PAGE))

    def test_nine_redirects_are_followed(self):
        origin = self.origin()
        self.chain(origin, 9)
        self.assertEqual(fetch(origin.url("/r1")), (0, PAGE, ""))
        self.assertEqual(len(origin.requests), 10)
        self.assertEqual([r.header("Referer") for r in origin.requests[1:]],
                         [origin.url("/r%d" % i) for i in range(1, 10)])

    def test_a_tenth_redirect_stops_the_fetch_with_its_location(self):
        origin = self.origin()
        self.chain(origin, 10)
        self.assertFetchFails(fetch(origin.url("/r1")), "Get /page: stopped after 10 redirects")
        self.assertEqual(len(origin.requests), 10)

    def test_missing_location(self):
        origin = self.origin()
        origin.route("/first", redirect(301, "/second"))
        for status in (301, 302, 303):
            with self.subTest(status=status):
                origin.route("/second", redirect(status, None, body=b"moved"))
                self.assertFetchFails(
                    fetch("http://u:pw@127.0.0.1:%d/first" % origin.port),
                    "Get http://u:***@127.0.0.1:%d/second: %d response missing Location header"
                    % (origin.port, status))
        for status in (307, 308):
            with self.subTest(status=status):
                origin.route("/second", redirect(status, None, body=b"kept"))
                self.assertEqual(fetch(origin.url("/first")), (0, b"kept", ""))

    def test_unparsable_location(self):
        origin = self.origin()
        origin.route("/first", redirect(302, "/second"))
        origin.route("/second", redirect(302, "/bad%zz"))
        code, out, err = fetch(origin.url("/first"))
        self.assertEqual((code, out), (2, b""))
        self.assertTrue(err.startswith(
            'Get %s: failed to parse Location header "/bad%%zz": parse /bad%%zz: '
            % origin.url("/second")), err)
        self.assertIn('invalid URL escape "%zz"', err)

    def test_a_location_with_another_scheme_fails_at_the_next_hop(self):
        origin = self.origin()
        origin.route("/", redirect(302, "ftp://files.test/x"))
        self.assertFetchFails(fetch(origin.url("/")),
                              'Get ftp://files.test/x: unsupported protocol scheme "ftp"')
        self.assertEqual(len(origin.requests), 1)

    def test_referer_and_credentials_across_hops(self):
        plain = self.origin()
        secure = self.origin(tls=True)
        plain.route("/land", Response(body=b"landed"))
        secure.route("/land", Response(body=b"landed"))
        secure.route("/to-plain", redirect(302, plain.url("/land")))
        secure.route("/to-secure", redirect(302, "/land"))
        plain.route("/to-secure", redirect(302, secure.url("/land", host="localhost")))
        plain.route("/start", redirect(302, "/land"))
        cases = [
            # (server, address, server of the last hop, expected Referer)
            (secure, secure.url("/to-plain", host="localhost"), plain, None),
            (secure, secure.url("/to-secure", host="localhost"), secure,
             secure.url("/to-secure", host="localhost")),
            (plain, plain.url("/to-secure"), secure, plain.url("/to-secure")),
            (plain, "http://u:pw@127.0.0.1:%d/start#part" % plain.port, plain,
             plain.url("/start")),
        ]
        for first, address, last, referer in cases:
            with self.subTest(address=address):
                plain.requests.clear()
                secure.requests.clear()
                self.assertEqual(fetch(address, env=trusted()), (0, b"landed", ""))
                self.assertEqual(last.requests[-1].header("Referer"), referer)
        # a relative Location keeps the user information, so both hops authorize
        self.assertEqual([r.header("Authorization") for r in plain.requests],
                         ["Basic " + base64.b64encode(b"u:pw").decode()] * 2)

    def test_a_redirect_body_is_not_waited_for(self):
        origin = self.origin()
        release = threading.Event()
        self.addCleanup(release.set)
        origin.route("/slow", Response(raw=[(b"HTTP/1.1 302 Found\r\nLocation: /end\r\n"
                                             b"Content-Length: 10000000\r\n\r\npartial", release)]))
        origin.route("/end", Response(body=b"end"))
        self.assertEqual(fetch(origin.url("/slow")), (0, b"end", ""))
        release.set()
        self.assertEqual(origin.missed_waits, 0)


class RedirectConnectionTest(ServerTestCase):
    def test_a_chain_of_redirects_to_one_origin_uses_one_connection(self):
        for tls in (False, True):
            with self.subTest(tls=tls):
                origin = self.origin(tls=tls)
                for i, status in enumerate([301, 302, 303, 307, 308, 302, 301, 302, 303], start=1):
                    location = "/r%d" % (i + 1) if i < 9 else "/page"
                    origin.route("/r%d" % i, redirect(status, location, body=b"moved " * 20 * i))
                origin.route("/page", Response(body=PAGE))
                self.assertEqual(fetch(origin.url("/r1", host="localhost"), env=trusted()),
                                 (0, PAGE, ""))
                self.assertEqual([r.connection for r in origin.requests], [1] * 10)
                self.assertEqual(len(origin.tls_versions), 1 if tls else 0)  # one handshake

    def test_a_redirect_body_past_the_bound_is_dropped_with_its_connection(self):
        def moved(**kwargs):
            return Response(302, headers=[("Location", "/end")], **kwargs)

        stalled = threading.Event()
        self.addCleanup(stalled.set)
        cases = [
            # (name, the redirect, connections of the two requests)
            ("empty", moved(), [1, 1]),
            ("4 KiB", moved(body=b"m" * 4096), [1, 1]),
            ("4 KiB, chunked", moved(chunks=[(b"m" * 1024, 0)] * 4), [1, 1]),
            ("declared larger", moved(body=b"m" * 4097), [1, 2]),
            ("chunked past the bound", moved(chunks=[(b"m" * 1000, 0)] * 1000), [1, 2]),
            ("stalled", moved(chunks=[(b"m", stalled)]), [1, 2]),
            ("closed after it", moved(body=b"m", close_delimited=True), [1, 2]),
        ]
        for name, response, connections in cases:
            with self.subTest(name):
                origin = self.origin()
                origin.route("/start", response)
                origin.route("/end", Response(body=PAGE))
                self.assertEqual(fetch(origin.url("/start")), (0, PAGE, ""))
                self.assertEqual([r.connection for r in origin.requests], connections)


class BodyTest(ServerTestCase):
    def test_gzip_is_decoded_while_other_codings_pass_through(self):
        origin = self.origin()
        text = b"<title>x</title>" + b"lorem ipsum " * 5000
        packed = gzip.compress(text)
        cases = [
            ("gzip", packed, text),
            ("GZIP", packed, text),
            ("gzip", gzip.compress(b"one ") + gzip.compress(b"two"), b"one two"),
            ("gzip", b"", b""),
            ("x-gzip", packed, packed),
            ("br", b"\x1b\x03\x00\xf8brotli-ish", b"\x1b\x03\x00\xf8brotli-ish"),
            ("deflate", b"\x78\x9c raw", b"\x78\x9c raw"),
            ("gzip, br", b"layered", b"layered"),
        ]
        for coding, wire, page in cases:
            with self.subTest(coding=coding, size=len(wire)):
                origin.route("/", Response(headers=[("Content-Encoding", coding)], body=wire))
                self.assertEqual(fetch(origin.url("/")), (0, page, ""))
        origin.route("/chunked", Response(headers=[("Content-Encoding", "gzip")],
                                          chunks=[(packed[:100], 0), (packed[100:], 0)]))
        self.assertEqual(fetch(origin.url("/chunked")), (0, text, ""))

    def test_gzip_failures_are_read_failures(self):
        origin = self.origin()
        packed = gzip.compress(b"<title>x</title>" + b"lorem ipsum " * 50)
        corrupt = packed[:10] + bytes(b ^ 0xa5 for b in packed[10:30]) + packed[30:]
        cases = [
            ("corrupt", Response(headers=[("Content-Encoding", "gzip")], body=corrupt), "gzip: "),
            ("truncated", Response(headers=[("Content-Encoding", "gzip")], body=packed[:-10]),
             "gzip: unexpected EOF"),
            ("trailing garbage", Response(headers=[("Content-Encoding", "gzip")],
                                          body=packed + b"junk"), "gzip: incorrect header check"),
            ("cut", Response(headers=[("Content-Encoding", "gzip")], body=packed,
                             cut_after=len(packed) // 2), "transfer closed"),
        ]
        for name, response, reason in cases:
            with self.subTest(name):
                origin.route("/", response)
                self.assertReadFails(fetch(origin.url("/")), re.escape(reason))

    def test_a_body_cut_short_fails_while_being_read(self):
        origin = self.origin()
        body = bytes(range(256)) * 8
        origin.route("/length", Response(body=body, cut_after=500))
        code, out, err = fetch(origin.url("/length"))
        self.assertEqual(out, body[:500])  # what arrived was handed on
        self.assertReadFails((code, out, err), "transfer closed with 1548 bytes remaining to read")
        origin.route("/chunked", Response(raw=[(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked"
                                                b"\r\n\r\n5\r\nfirst\r\n10\r\nshort", 0)]))
        code, out, err = fetch(origin.url("/chunked"))
        self.assertEqual(out, b"firstshort")
        self.assertReadFails((code, out, err), "transfer closed with outstanding read data")

    def test_close_delimited_body(self):
        origin = self.origin()
        origin.route("/", Response(body=PAGE, close_delimited=True))
        self.assertEqual(fetch(origin.url("/")), (0, PAGE, ""))

    def test_the_body_is_handed_on_as_it_arrives(self):
        origin = self.origin()
        seen_first = threading.Event()
        self.addCleanup(seen_first.set)
        origin.route("/", Response(chunks=[(b"<title>early</title>", seen_first),
                                           (b"the rest", 0)]))
        tool = subprocess.Popen([HTTP_GET, origin.url("/")], env=clean_environment(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first = tool.stdout.read(len(b"<title>early</title>"))
        seen_first.set()
        rest, _ = tool.communicate(timeout=30)
        self.assertEqual((tool.returncode, first + rest), (0, b"<title>early</title>the rest"))
        self.assertEqual(origin.missed_waits, 0)

    def test_heads_that_never_complete_are_fetch_failures(self):
        origin = self.origin()
        cases = [
            ("/cut-head", [(b"HTTP/1.1 200 OK\r\nContent-Ty", 0)], "unexpected EOF"),
            ("/nothing", [], "Empty reply from server"),
            ("/line", [(b"HTTP/1.1 200 OK\r\nX-Big: " + b"a" * 110000 + b"\r\n\r\n", 0)],
             "response header line too long (the limit is 100 KiB a line, 300 KiB in all)"),
            ("/head", [(b"HTTP/1.1 200 OK\r\n" + (b"X-Many: " + b"b" * 1000 + b"\r\n") * 320
                        + b"\r\n", 0)], None),
        ]
        for target, raw, reason in cases:
            with self.subTest(target=target):
                origin.route(target, Response(raw=raw))
                prefix = "Get %s: " % origin.url(target)
                if reason is None:
                    pattern = re.compile("^" + re.escape(prefix) + "Too large response headers")
                    self.assertFetchFails(fetch(origin.url(target)), pattern)
                else:
                    self.assertFetchFails(fetch(origin.url(target)), prefix + reason)


class TlsTest(ServerTestCase):
    def test_verified_against_the_roots_named_by_ssl_cert_file(self):
        origin = self.origin(tls=True)
        origin.route("/", Response(body=PAGE))
        self.assertEqual(fetch(origin.url("/", host="localhost"), env=trusted()), (0, PAGE, ""))
        self.assertEqual(origin.requests[0].header("Host"), "localhost:%d" % origin.port)
        self.assertEqual(origin.tls_versions, ["TLSv1.2"])  # 1.3 is never asked for

    def test_roots_from_a_hashed_ssl_cert_dir(self):
        origin = self.origin(tls=True)
        folder = os.path.join(loopback.CERTS.folder, "hashed")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(loopback.CERTS.ca_file, folder)
        subprocess.run(["openssl", "rehash", folder], check=True, capture_output=True)
        code, out, err = fetch(origin.url("/", host="localhost"),
                               env=clean_environment(SSL_CERT_DIR=folder))
        self.assertEqual(code, 0, err)

    def test_no_key_log_file_is_written(self):
        # libcurl would append each connection's TLS secrets to this file
        origin = self.origin(tls=True)
        origin.route("/", Response(body=PAGE))
        key_log = os.path.join(loopback.CERTS.folder, "tls-secrets.log")
        self.assertEqual(fetch(origin.url("/", host="localhost"),
                               env=trusted(SSLKEYLOGFILE=key_log)), (0, PAGE, ""))
        self.assertFalse(os.path.exists(key_log))

    def test_certificate_failures(self):
        origin = self.origin(tls=True)
        cases = [
            (origin.url("/"), trusted(),
             "SSL: no alternative certificate subject name matches target host name '127.0.0.1'"),
            (origin.url("/", host="localhost"), clean_environment(),
             "SSL certificate problem: unable to get local issuer certificate"),
        ]
        for address, env, reason in cases:
            with self.subTest(address=address, trusted="SSL_CERT_FILE" in env):
                self.assertFetchFails(fetch(address, env=env), "Get %s: %s" % (address, reason))
        self.assertEqual(origin.requests, [])

    def test_connection_time_limits(self):
        silent = self.serve(SilentServer())
        # an origin that never answers the handshake, directly and through a
        # tunnel of an HTTPS proxy
        tls_proxy = self.serve(Relay(self.serve(ForwardProxy()).port, tls=loopback.CERTS))
        cases = [("localhost", None), ("origin.test", tls_proxy.url("https", "localhost"))]
        for host, proxy in cases:
            with self.subTest(proxy=proxy):
                address = "https://%s:%d/" % (host, silent.port)
                args = ["--tls-timeout-ms", "300", "--connect-timeout-ms", "20000"]
                self.assertFetchFails(fetch(address, env=trusted(HTTPS_PROXY=proxy), args=args),
                                      "Get %s: TLS handshake timeout after 300 ms" % address)
        # a proxy that never answers CONNECT holds the connection phase, and an
        # HTTPS proxy's own handshake belongs to it
        address = "https://origin.test:1/"
        tls_front = self.serve(Relay(silent.port, tls=loopback.CERTS))
        for proxy in ("http://127.0.0.1:%d" % silent.port, tls_front.url("https", "localhost")):
            with self.subTest(proxy=proxy):
                args = ["--connect-timeout-ms", "300", "--tls-timeout-ms", "20000"]
                self.assertFetchFails(fetch(address, env=trusted(HTTPS_PROXY=proxy), args=args),
                                      "Get %s: connection timed out after 300 ms" % address)


class Http2Test(ServerTestCase):
    """HTTP/2, as the big hosts serve their pages. nghttpd and nghttpx write a
    response's head and the first part of its body together, so the body arrives
    while http_get still holds it: the transfer pauses at its first piece, and
    must go on without stalling once the body is read."""

    def test_http2_is_negotiated_and_named_in_the_user_agent(self):
        port = self.http2_server({"index.html": PAGE})
        address = "https://localhost:%d/index.html" % port
        self.assertEqual(fetch(address, env=trusted()), (0, PAGE, ""))
        log = self.http2_log()
        self.assertIn("user-agent: reporow/2.0", log)
        self.assertIn("accept-encoding: gzip", log)
        self.assertIn(":authority: localhost:%d" % port, log)

    def test_bodies_larger_than_the_flow_control_window(self):
        # libcurl opens a window of 32 MiB for each stream and for the
        # connection; these bodies are 80 MiB on the wire, plain and gzip (ten
        # members, each compressed once)
        origin = self.origin()
        plain = os.urandom(80 << 20)
        member = b"<title>packed</title>" + os.urandom(8 << 20)
        packed = gzip.compress(member, compresslevel=1)
        origin.route("/plain", Response(body=plain))
        origin.route("/packed", Response(headers=[("Content-Encoding", "gzip")], body=packed * 10))
        port = self.http2_front(origin)
        for target, pieces in (("/plain", [plain]), ("/packed", [member] * 10)):
            with self.subTest(target=target):
                code, out, err = fetch("https://localhost:%d%s" % (port, target), env=trusted())
                self.assertEqual((code, err), (0, ""))
                self.assertEqual((len(out), digest(out)),
                                 (sum(map(len, pieces)), digest(*pieces)))
        self.assertEqual([r.header("User-Agent") for r in origin.requests], ["reporow/2.0"] * 2)

    def test_a_body_cut_off_mid_stream_is_a_read_failure(self):
        origin = self.origin()
        body = os.urandom(4 << 20)
        packed = gzip.compress(body, compresslevel=1)
        origin.route("/whole", Response(body=body))
        # the origin stops after 1 MiB, and nghttpx resets the stream
        origin.route("/cut", Response(body=body, cut_after=1 << 20))
        origin.route("/packed-cut", Response(headers=[("Content-Encoding", "gzip")], body=packed,
                                             cut_after=1 << 20))
        port = self.http2_front(origin)
        # the connection itself closes after 1 MiB
        relay = self.serve(Relay(port, cut_after=1 << 20))
        reset = "HTTP/2 stream 1 was not closed cleanly: INTERNAL_ERROR (err 2)"
        cases = [
            (port, "/cut", reset),
            (port, "/packed-cut", reset),
            (relay.port, "/whole",
             "HTTP/2 stream 1 was not closed cleanly before end of the underlying stream"),
        ]
        for server_port, target, reason in cases:
            with self.subTest(target=target, port=server_port):
                code, out, err = fetch("https://localhost:%d%s" % (server_port, target),
                                       env=trusted())
                self.assertReadFails((code, out, err), re.escape(reason) + "\n$")
                # what came before the cut was handed on
                self.assertGreater(len(out), 0)
                self.assertTrue(body.startswith(out))


class ProxyTest(ServerTestCase):
    def setUp(self):
        self.plain = self.origin()
        self.secure = self.origin(tls=True)
        for origin in (self.plain, self.secure):
            origin.route("/owner/repo", Response(body=PAGE))
        self.proxy = self.serve(ForwardProxy())
        self.other = self.serve(ForwardProxy())

    def address(self, origin, host="origin.test"):
        return origin.url("/owner/repo", host=host)

    def resolve(self, origin, host="origin.test"):
        return ["--resolve", "%s:%d:127.0.0.1" % (host, origin.port)]

    def test_each_proxy_variable(self):
        p, o = self.proxy.url(), self.other.url()
        cases = [
            (self.plain, {"HTTP_PROXY": p}),
            (self.plain, {"http_proxy": p}),
            (self.plain, {"HTTP_PROXY": p, "http_proxy": o}),
            (self.plain, {"HTTPS_PROXY": o, "HTTP_PROXY": p}),
            (self.secure, {"HTTPS_PROXY": p}),
            (self.secure, {"https_proxy": p}),
            (self.secure, {"HTTPS_PROXY": p, "https_proxy": o}),
            (self.secure, {"HTTP_PROXY": p}),  # https falls back to the http value
            (self.secure, {"https_proxy": p, "HTTP_PROXY": o}),
        ]
        for origin, variables in cases:
            with self.subTest(scheme=origin.scheme, variables=sorted(variables)):
                for server in (self.proxy, self.other, origin):
                    server.requests.clear()
                code, out, err = fetch(self.address(origin), env=trusted(**variables))
                self.assertEqual((code, out), (0, PAGE), err)
                self.assertEqual(self.other.requests, [])
                [asked] = self.proxy.requests
                [got] = origin.requests
                authority = "origin.test:%d" % origin.port
                if origin is self.secure:
                    self.assertEqual((asked.method, asked.target), ("CONNECT", authority))
                else:
                    self.assertEqual((asked.method, asked.target),
                                     ("GET", "http://%s/owner/repo" % authority))
                    self.assertEqual(asked.header_names(),
                                     ["Host", "User-Agent", "Accept-Encoding"])
                self.assertEqual(asked.header("Host"), authority)
                self.assertIsNone(asked.header("Proxy-Connection"))
                self.assertEqual((got.target, got.header("Host")), ("/owner/repo", authority))

    def test_no_proxy_forms(self):
        port = self.plain.port
        cases = [
            ("*", True), ("origin.test", True), ("ORIGIN.test", True), (".test", True),
            ("*.test", True), ("other.test, origin.test", True), ("origin.test:%d" % port, True),
            (".origin.test", False), ("*.origin.test", False), ("other.test", False),
            ("origin.test:1", False), ("10.0.0.0/8", False), ("rigin.test", False),
        ]
        for name in ("NO_PROXY", "no_proxy"):
            for value, direct in cases:
                with self.subTest(name=name, value=value):
                    self.proxy.requests.clear()
                    self.plain.requests.clear()
                    env = clean_environment(HTTP_PROXY=self.proxy.url(), **{name: value})
                    code, out, err = fetch(self.address(self.plain), env=env,
                                           args=self.resolve(self.plain))
                    self.assertEqual((code, out), (0, PAGE), err)
                    self.assertEqual(len(self.proxy.requests), 0 if direct else 1)
                    self.assertEqual(len(self.plain.requests), 1)
        # NO_PROXY's upper-case name goes first
        env = clean_environment(HTTP_PROXY=self.proxy.url(), NO_PROXY="other.test",
                                no_proxy="origin.test")
        self.proxy.requests.clear()
        self.assertEqual(fetch(self.address(self.plain), env=env)[0], 0)
        self.assertEqual(len(self.proxy.requests), 1)

    def test_localhost_and_loopback_are_never_proxied(self):
        env = trusted(HTTP_PROXY=self.proxy.url(), HTTPS_PROXY=self.proxy.url())
        for address in (self.address(self.plain, "localhost"),
                        self.address(self.plain, "127.0.0.1"),
                        self.address(self.secure, "localhost")):
            with self.subTest(address=address):
                code, out, err = fetch(address, env=env)
                self.assertEqual((code, out), (0, PAGE), err)
        self.assertEqual(self.proxy.requests, [])

    def test_cgi_environment_refuses_the_http_proxy_value(self):
        p = self.proxy.url()
        refused = [
            (self.plain, {"HTTP_PROXY": p}),
            (self.plain, {"http_proxy": p}),
            (self.secure, {"HTTP_PROXY": p}),
            (self.plain, {"HTTP_PROXY": p, "NO_PROXY": "*"}),
        ]
        for origin, variables in refused:
            with self.subTest(scheme=origin.scheme, variables=sorted(variables)):
                address = self.address(origin)
                code, out, err = fetch(address, env=trusted(REQUEST_METHOD="GET", **variables))
                self.assertEqual((code, out), (2, b""))
                self.assertTrue(err.startswith("Get %s: refusing to use the HTTP_PROXY value" %
                                               address), err)
        self.assertEqual(self.proxy.requests, [])
        code, out, err = fetch(self.address(self.secure),
                               env=trusted(REQUEST_METHOD="GET", HTTPS_PROXY=p, HTTP_PROXY=p))
        self.assertEqual((code, out), (0, PAGE), err)
        self.assertEqual([r.method for r in self.proxy.requests], ["CONNECT"])

    def test_a_value_that_does_not_parse_is_ignored_and_one_that_parses_is_used(self):
        # an invalid escape, an unclosed IPv6 bracket, a blank in the host: a
        # direct connection, also where a CGI environment refuses HTTP_PROXY
        for value in ("http://%zz", "http://[::1", "http://h p:%d" % self.proxy.port):
            for cgi in ({}, {"REQUEST_METHOD": "GET"}):
                for origin in (self.plain, self.secure):
                    with self.subTest(value=value, cgi=bool(cgi), scheme=origin.scheme):
                        origin.requests.clear()
                        env = trusted(HTTP_PROXY=value, **cgi)
                        code, out, err = fetch(self.address(origin), env=env,
                                               args=self.resolve(origin))
                        self.assertEqual((code, out, err), (0, PAGE, ""))
                        self.assertEqual(len(origin.requests), 1)
        self.assertEqual(self.proxy.requests, [])
        # a value without a scheme is read as http://VALUE and used, or refused
        bare = "127.0.0.1:%d" % self.proxy.port
        code, out, err = fetch(self.address(self.plain), env=trusted(HTTP_PROXY=bare))
        self.assertEqual((code, out), (0, PAGE), err)
        self.assertEqual([r.method for r in self.proxy.requests], ["GET"])
        address = self.address(self.plain)
        self.assertFetchFails(fetch(address, env=trusted(HTTP_PROXY=bare, REQUEST_METHOD="GET")),
                              re.compile("^Get %s: refusing to use the HTTP_PROXY value"
                                         % re.escape(address)))
        self.assertEqual(len(self.proxy.requests), 1)

    def test_values_libcurl_would_read_itself_have_no_effect(self):
        cases = [
            {"ALL_PROXY": self.proxy.url()},
            {"all_proxy": self.proxy.url()},
            {"HTTP_PROXY": "ftp://proxy.test:21"},  # parses, but names no proxy: ignored
        ]
        for variables in cases:
            with self.subTest(variables=variables):
                code, out, err = fetch(self.address(self.plain), env=clean_environment(**variables),
                                       args=self.resolve(self.plain))
                self.assertEqual((code, out), (0, PAGE), err)
        self.assertEqual(self.proxy.requests, [])

    def test_an_https_proxy_is_checked_against_the_same_roots_as_origins(self):
        # TLS in front of the forward proxy, with a certificate of the module's CA
        proxy = self.serve(Relay(self.proxy.port, tls=loopback.CERTS)).url("https", "localhost")
        for origin in (self.plain, self.secure):
            with self.subTest(scheme=origin.scheme):
                self.proxy.requests.clear()
                env = trusted(HTTP_PROXY=proxy, HTTPS_PROXY=proxy)
                code, out, err = fetch(self.address(origin), env=env)
                self.assertEqual((code, out), (0, PAGE), err)
                self.assertEqual(len(self.proxy.requests), 1)
        # a certificate from a CA nobody trusts, at the proxy or behind it
        other_ca = Certificates()
        self.addCleanup(other_ca.remove)
        untrusted_proxy = self.serve(Relay(self.proxy.port, tls=other_ca)).url("https", "localhost")
        untrusted_origin = self.serve(OriginServer(tls=other_ca))
        unknown = "SSL certificate problem: unable to get local issuer certificate"
        cases = [
            (untrusted_proxy, self.secure, "HTTPS proxy: " + unknown),
            (untrusted_proxy, self.plain, "HTTPS proxy: " + unknown),
            # libcurl 7.88 words a failed check inside the proxy's TLS as
            # "OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to ORIGIN"
            (proxy, untrusted_origin, None),
        ]
        for via, origin, reason in cases:
            with self.subTest(proxy=via, origin=origin.scheme):
                address = self.address(origin)
                env = trusted(HTTP_PROXY=via, HTTPS_PROXY=via)
                expected = "Get %s: %s" % (address, reason) if reason else \
                    re.compile("^Get %s: (?!HTTPS proxy).+" % re.escape(address))
                self.assertFetchFails(fetch(address, env=env), expected)
        self.assertEqual(untrusted_origin.requests, [])

    def test_proxy_credentials_and_refusal(self):
        # the user information as decoded: "%40" is an "@" of the password
        proxy = "http://pu:p%%40p@127.0.0.1:%d/ignored" % self.proxy.port
        for origin in (self.plain, self.secure):
            with self.subTest(scheme=origin.scheme):
                self.proxy.requests.clear()
                code, out, err = fetch(self.address(origin), env=trusted(HTTP_PROXY=proxy))
                self.assertEqual((code, out), (0, PAGE), err)
                self.assertEqual(self.proxy.requests[0].header("Proxy-Authorization"),
                                 "Basic " + base64.b64encode(b"pu:p@p").decode())
        refusing = self.serve(ForwardProxy(refuse_connect=403))
        address = self.address(self.secure)
        self.assertFetchFails(fetch(address, env=trusted(HTTPS_PROXY=refusing.url())),
                              "Get %s: CONNECT tunnel failed, response 403" % address)


if __name__ == "__main__":
    unittest.main()
