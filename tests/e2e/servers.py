"""Loopback servers for end-to-end tests (Python standard library only).

- OriginServer: an HTTP/1.1 origin on 127.0.0.1 that records every request
  (method, target, headers, and the number of the connection it came on)
  and answers each path with a scripted Response
  (status, headers, body, gzip, chunks with pauses, a body cut short, or raw
  bytes such as a head that stops in the middle). With tls=Certificates(...)
  it speaks HTTPS.
- Certificates: a throwaway CA and a server certificate made with the openssl
  command in a temporary folder; trust it through SSL_CERT_FILE=ca_file.
- ForwardProxy: an HTTP proxy that records what it is asked (absolute-form
  requests and CONNECT) and sends every host to 127.0.0.1.
- SilentServer: accepts connections and never says a word.
- ResetServer: resets each connection once a request has come.
- Relay: passes each connection on to another port on 127.0.0.1, as a TLS
  front for a plain server, or cutting the connection after so many bytes.
- PeakMemoryRunner: runs a command from a small helper process and reports
  its peak resident memory (setUpModule and tearDownModule, imported into a
  test module, start one for it: peak_memory_runner()).

Every server runs in threads of this process, is a context manager, and closes
its sockets, open connections included, when stopped. Nghttpd is the one that
runs in a process of its own: nghttpd, serving files over HTTP/2, its verbose
log read with streams_per_connection.

Helpers for tests and benchmarks: skip_or_fail and require_tool (a test that
cannot run skips, naming what is missing, and fails under CI=true),
unused_port, wait_until_listening, clean_environment; HeldAnswers (answers
held until enough requests are out); TerminalCapture (a pseudo-terminal whose
output is read as it comes) and PagesTestCase (a test case with an origin
serving titled pages and a temporary folder).

    with OriginServer() as origin:
        origin.route("/page", Response(body=b"<title>x</title>", gzip=True))
        ... fetch origin.url("/page") ...
        origin.requests[0].header("Accept-Encoding")
"""
import gzip as gzip_module
import json
import os
import re
import select
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

LOOPBACK = "127.0.0.1"


class Request:
    """One request as received: request line and headers in order."""

    def __init__(self, method, target, version, headers):
        self.method = method
        self.target = target
        self.version = version
        self.headers = headers  # [(name, value)] as sent
        self.connection = None  # OriginServer: 1 for its first connection, 2 for the next...
        self.received = time.monotonic()  # when its head had arrived

    def header(self, name, default=None):
        """The first value of a header, name matched without case."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return default

    def header_names(self):
        return [key for key, _ in self.headers]

    def __repr__(self):
        return "Request(%s %s %r)" % (self.method, self.target, self.headers)


class Response:
    """A scripted answer.

    status, reason, headers: the head; Content-Length is added unless the body
    is chunked or close-delimited or raw is given.
    body: bytes; gzip=True compresses it and adds Content-Encoding: gzip.
    chunks: [(bytes, pause)] sent with chunked transfer coding; a pause is a
      number of seconds or a threading.Event to wait for (at most 10 s; a wait
      that runs out is counted in OriginServer.missed_waits).
    cut_after: announce the whole body, send this many bytes, then close.
    close_delimited: no Content-Length; the body ends when the connection closes.
    raw: [(bytes, pause)] sent verbatim instead of a response, then close.
    pause: seconds to wait before answering.
    """

    def __init__(self, status=200, body=b"", headers=None, reason=None, gzip=False,
                 chunks=None, cut_after=None, close_delimited=False, raw=None, pause=0):
        self.status = status
        self.reason = reason or {200: "OK", 301: "Moved Permanently", 302: "Found",
                                 303: "See Other", 307: "Temporary Redirect",
                                 308: "Permanent Redirect", 404: "Not Found",
                                 429: "Too Many Requests", 500: "Internal Server Error",
                                 503: "Service Unavailable"}.get(status, "Status")
        self.headers = list(headers or [])
        self.body = gzip_module.compress(body) if gzip else body
        if gzip:
            self.headers.append(("Content-Encoding", "gzip"))
        self.chunks = chunks
        self.cut_after = cut_after
        self.close_delimited = close_delimited
        self.raw = raw
        self.pause = pause


def redirect(status, location, body=b""):
    headers = [] if location is None else [("Location", location)]
    return Response(status=status, headers=headers, body=body)


def read_head(connection, buffer=b""):
    """Reads up to the blank line that ends a head: (head bytes, rest) or (None, b"")."""
    while b"\r\n\r\n" not in buffer:
        try:
            data = connection.recv(65536)
        except OSError:
            return None, b""
        if not data:
            return None, b""
        buffer += data
    head, _, rest = buffer.partition(b"\r\n\r\n")
    return head, rest


def parse_request(head):
    lines = head.decode("latin-1").split("\r\n")
    method, target, version = (lines[0].split(" ", 2) + ["", ""])[:3]
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.append((name, value.strip()))
    return Request(method, target, version, headers)


def relay(client, upstream, cut_after=None):
    """Passes bytes both ways between two connected sockets until one side
    closes or 30 s pass in silence; with cut_after, stops once that many bytes
    have gone to the client."""
    sent = 0
    while True:
        # select does not see what TLS has decrypted already
        if isinstance(client, ssl.SSLSocket) and client.pending() > 0:
            readable = [client]
        else:
            readable, _, _ = select.select([client, upstream], [], [], 30)
        if not readable:
            return
        for source in readable:
            data = source.recv(65536)
            if not data:
                return
            if source is client:
                upstream.sendall(data)
            elif cut_after is not None and sent + len(data) >= cut_after:
                client.sendall(data[:cut_after - sent])
                return
            else:
                client.sendall(data)
                sent += len(data)


class _Server:
    """Accept loop and connection bookkeeping shared by the servers."""

    def __init__(self):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((LOOPBACK, 0))
        self._listener.listen(64)
        self.port = self._listener.getsockname()[1]
        self._connections = set()
        self._lock = threading.Lock()
        self._stopping = False
        self._thread = threading.Thread(target=self._accept_loop, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._stopping = True
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()
        with self._lock:
            for connection in list(self._connections):
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                connection.close()
        self._thread.join(timeout=5)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _accept_loop(self):
        while not self._stopping:
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            with self._lock:
                self._connections.add(connection)
            threading.Thread(target=self._serve_and_forget, args=(connection,),
                             daemon=True).start()

    def _serve_and_forget(self, connection):
        try:
            self._serve(connection)
        except OSError:
            pass
        finally:
            with self._lock:
                self._connections.discard(connection)
            try:
                connection.close()
            except OSError:
                pass

    def _serve(self, connection):
        raise NotImplementedError


class OriginServer(_Server):
    """Serves scripted responses by path (the target without its query is tried
    after the full target) and records every request in `requests`."""

    def __init__(self, tls=None, default=None):
        super().__init__()
        self.tls = tls
        self.routes = {}
        self.default = default or Response(404, b"<title>Not routed</title>")
        self.requests = []
        self.tls_versions = []  # the version of each TLS connection
        self.tls_resumed = []  # for each TLS connection: whether it resumed a session
        self.connections = 0  # connections accepted so far
        self.missed_waits = 0
        self._context = None
        self._handshakes = threading.Lock()
        if tls is not None:
            self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._context.load_cert_chain(tls.cert_file, tls.key_file)
            self._context.set_alpn_protocols(["http/1.1"])

    @property
    def scheme(self):
        return "https" if self.tls else "http"

    def url(self, target="/", host=LOOPBACK):
        return "%s://%s:%d%s" % (self.scheme, host, self.port, target)

    def route(self, target, response):
        """Answers `target` with `response`, or a list of responses in turn (the
        last one repeats)."""
        self.routes[target] = list(response) if isinstance(response, (list, tuple)) \
            else [response]
        return self

    def _response_for(self, target):
        responses = self.routes.get(target) or self.routes.get(target.split("?")[0])
        if not responses:
            return self.default
        return responses.pop(0) if len(responses) > 1 else responses[0]

    def _serve(self, connection):
        # As servers do on keep-alive connections: a head and a body written
        # apart must not wait for the client's delayed ACK of the head.
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self._lock:
            self.connections += 1
            number = self.connections
        if self._context is None:
            self._exchange(connection, number)
            return
        connection.settimeout(10)
        # One handshake at a time: the server side adds a session to its cache
        # only once its own end of the handshake is done, and on a busy machine
        # the client's next connection can offer that session before then. Tests
        # count the connections that resumed.
        with self._handshakes:
            secured = self._context.wrap_socket(connection, server_side=True)
        with secured:
            secured.settimeout(None)
            with self._lock:
                self._connections.add(secured)
            try:
                self.tls_versions.append(secured.version())
                self.tls_resumed.append(secured.session_reused)
                self._exchange(secured, number)
            finally:
                with self._lock:
                    self._connections.discard(secured)

    def _exchange(self, connection, number):
        rest = b""
        while True:
            head, rest = read_head(connection, rest)
            if head is None:
                return
            request = parse_request(head)
            request.connection = number
            self.requests.append(request)
            if not self._answer(connection, self._response_for(request.target)):
                return

    def _pause(self, pause):
        if hasattr(pause, "wait"):
            if not pause.wait(10):
                self.missed_waits += 1
        elif pause:
            time.sleep(pause)

    def _answer(self, connection, response):
        """Sends `response`; False when the connection is to be closed."""
        if response.pause:
            time.sleep(response.pause)
        if response.raw is not None:
            for data, pause in response.raw:
                connection.sendall(data)
                self._pause(pause)
            return False
        headers = list(response.headers)
        if response.chunks is not None:
            headers.append(("Transfer-Encoding", "chunked"))
        elif response.close_delimited:
            headers.append(("Connection", "close"))
        else:
            headers.append(("Content-Length", str(len(response.body))))
        head = "HTTP/1.1 %d %s\r\n" % (response.status, response.reason)
        head += "".join("%s: %s\r\n" % (name, value) for name, value in headers)
        connection.sendall(head.encode("latin-1") + b"\r\n")
        if response.chunks is not None:
            for data, pause in response.chunks:
                if data:
                    connection.sendall(b"%x\r\n%s\r\n" % (len(data), data))
                self._pause(pause)
            connection.sendall(b"0\r\n\r\n")
            return True
        if response.cut_after is not None:
            connection.sendall(response.body[:response.cut_after])
            return False
        connection.sendall(response.body)
        return not response.close_delimited


class ForwardProxy(_Server):
    """An HTTP proxy: forwards absolute-form requests and tunnels CONNECT, always
    to 127.0.0.1 whatever host is named, and records each request it gets in
    `requests`. refuse_connect=403 answers CONNECT with that status instead."""

    def __init__(self, refuse_connect=None):
        super().__init__()
        self.requests = []
        self.refuse_connect = refuse_connect

    def url(self):
        return "http://%s:%d" % (LOOPBACK, self.port)

    def _serve(self, connection):
        head, rest = read_head(connection)
        if head is None:
            return
        request = parse_request(head)
        self.requests.append(request)
        if request.method == "CONNECT":
            self._tunnel(connection, request, rest)
        else:
            self._forward(connection, request, head, rest)

    @staticmethod
    def _port_of(authority, default):
        host, _, port = authority.rpartition(":")
        if host and port.isdigit() and not authority.endswith("]"):
            return int(port)
        return default

    def _tunnel(self, connection, request, rest):
        if self.refuse_connect:
            connection.sendall(b"HTTP/1.1 %d Refused\r\nContent-Length: 0\r\n\r\n"
                               % self.refuse_connect)
            return
        upstream = socket.create_connection((LOOPBACK, self._port_of(request.target, 443)))
        connection.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        if rest:
            upstream.sendall(rest)
        self._relay(connection, upstream)

    def _forward(self, connection, request, head, rest):
        target = request.target
        if "://" not in target:
            connection.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            return
        authority, _, path = target.split("://", 1)[1].partition("/")
        upstream = socket.create_connection((LOOPBACK, self._port_of(authority, 80)))
        lines = ["%s /%s %s" % (request.method, path, request.version)]
        lines += ["%s: %s" % (name, value) for name, value in request.headers
                  if name.lower() not in ("connection", "proxy-connection",
                                          "proxy-authorization")]
        lines.append("Connection: close")
        upstream.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + rest)
        self._relay(connection, upstream)

    def _relay(self, client, upstream):
        with upstream:
            relay(client, upstream)


class SilentServer(_Server):
    """Accepts connections, reads what comes and never answers."""

    def _serve(self, connection):
        while connection.recv(65536):
            pass


class ResetServer(_Server):
    """Reads a request's head, then resets the connection (TCP RST)."""

    def _serve(self, connection):
        read_head(connection)
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


class Relay(_Server):
    """Passes each connection on to `port` on 127.0.0.1, byte for byte.

    tls=Certificates(...): speaks TLS to its clients and plain TCP to the
      server behind it (a TLS front for the forward proxy, say).
    cut_after: closes both sides once this many bytes have gone to the client.
    """

    def __init__(self, port, tls=None, cut_after=None):
        super().__init__()
        self.upstream_port = port
        self.cut_after = cut_after
        self._context = None
        if tls is not None:
            self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._context.load_cert_chain(tls.cert_file, tls.key_file)

    def url(self, scheme="http", host=LOOPBACK):
        return "%s://%s:%d" % (scheme, host, self.port)

    def _serve(self, connection):
        if self._context is not None:
            connection.settimeout(10)
            connection = self._context.wrap_socket(connection, server_side=True)
            connection.settimeout(None)
            with self._lock:
                self._connections.add(connection)
        try:
            with socket.create_connection((LOOPBACK, self.upstream_port)) as upstream:
                relay(connection, upstream, self.cut_after)
        finally:
            with self._lock:
                self._connections.discard(connection)
            connection.close()


class Certificates:
    """A throwaway CA and a server certificate signed by it, made with openssl.

    names: the DNS names in the certificate (subjectAltName); no IP address is
    in it, so https://127.0.0.1 is a host-name mismatch."""

    def __init__(self, names=("localhost", "origin.test", "*.origin.test")):
        self.folder = tempfile.mkdtemp(prefix="reporow-certs-")
        self.ca_file = os.path.join(self.folder, "ca.pem")
        self.cert_file = os.path.join(self.folder, "server.pem")
        self.key_file = os.path.join(self.folder, "server.key")
        ca_key = os.path.join(self.folder, "ca.key")
        csr = os.path.join(self.folder, "server.csr")
        extensions = os.path.join(self.folder, "server.ext")
        with open(extensions, "w") as out:
            out.write("subjectAltName=%s\n" % ",".join("DNS:" + n for n in names))
            out.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        self._openssl(["req", "-x509", *ec, "-keyout", ca_key, "-out", self.ca_file,
                       "-days", "2", "-subj", "/CN=reporow test CA",
                       "-addext", "basicConstraints=critical,CA:TRUE",
                       "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        self._openssl(["req", *ec, "-keyout", self.key_file, "-out", csr,
                       "-subj", "/CN=%s" % names[0]])
        self._openssl(["x509", "-req", "-in", csr, "-CA", self.ca_file, "-CAkey", ca_key,
                       "-CAcreateserial", "-out", self.cert_file, "-days", "2",
                       "-extfile", extensions])

    @staticmethod
    def _openssl(arguments):
        subprocess.run(["openssl", *arguments], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def clean_environment(**extra):
    """The process environment without proxy or CA variables, plus `extra`
    (a value of None removes that name)."""
    removed = {"http_proxy", "https_proxy", "no_proxy", "all_proxy", "request_method",
               "ssl_cert_file", "ssl_cert_dir", "curl_ca_bundle"}
    environment = {k: v for k, v in os.environ.items() if k.lower() not in removed}
    for name, value in extra.items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value
    return environment


def skip_or_fail(message):
    """Skips the calling test (or module), saying `message`; under CI=true it
    fails with it instead, so that CI never passes by skipping."""
    if os.environ.get("CI") == "true":
        raise AssertionError(message)
    raise unittest.SkipTest(message)


def require_tool(name, package):
    """Skips the calling test (or module) when `name` is not installed, naming
    its Debian package; under CI=true that is a failure."""
    if not shutil.which(name):
        skip_or_fail("%s is not installed (Debian package %s)" % (name, package))


def unused_port():
    """A port on 127.0.0.1 that nothing listens on (for now)."""
    with socket.socket() as probe:
        probe.bind((LOOPBACK, 0))
        return probe.getsockname()[1]


def wait_until_listening(port, timeout=5, process=None):
    """Waits until something accepts connections on 127.0.0.1:`port`, for at
    most `timeout` seconds or, given the process that is to listen there, until
    it has ended. Whether it listens."""
    deadline = time.monotonic() + timeout
    while process is None or process.poll() is None:
        with socket.socket() as probe:
            probe.settimeout(1)
            if probe.connect_ex((LOOPBACK, port)) == 0:
                return True
        if time.monotonic() >= deadline:
            break
        time.sleep(0.05)
    return False


class HeldAnswers:
    """Answers held until the requests that a test waits for are out: `event`
    goes into a Response's chunks, and is set once `ready()` holds (checked
    every 5 ms, for `timeout` seconds at most, or until the command has ended).
    `at_release` is what `snapshot()` gave just before, when no held answer had
    been sent.

        with held:            # watches from here
            ... run the command ...
                              # and waits for the watcher here
    """

    def __init__(self, ready, snapshot, timeout=8):
        self.event = threading.Event()
        self.at_release = None
        self._ready, self._snapshot, self._timeout = ready, snapshot, timeout
        self._ended = threading.Event()
        self._watcher = threading.Thread(target=self._watch)

    def _watch(self):
        deadline = time.monotonic() + self._timeout
        while not self._ready() and time.monotonic() < deadline:
            if self._ended.wait(0.005):  # the command ended without them
                break
        self.at_release = self._snapshot()
        self.event.set()

    def __enter__(self):
        self._watcher.start()
        return self

    def __exit__(self, *_):
        self._ended.set()
        self._watcher.join()


class TerminalCapture:
    """A pseudo-terminal for a command to write to (give it `slave`), whose
    output a thread of this process reads as it comes: received() is what it
    got so far. close() once the command has ended: it waits for the last
    bytes and returns them all."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self._received = []
        self._reader = threading.Thread(target=self._read)
        self._reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:  # EIO: the last writer has gone
                return
            if not data:
                return
            self._received.append(data)

    def started(self):
        """To call once the command has the slave end: this process lets it go."""
        os.close(self.slave)

    def received(self):
        return b"".join(self._received)

    def close(self):
        self._reader.join(timeout=30)
        os.close(self.master)
        return self.received()


def page_of(title):
    """A page's bytes, titled `title`."""
    return b"<html><head><title>" + title.encode() + b"</title></head><body></body></html>"


class PagesTestCase(unittest.TestCase):
    """A test case with an OriginServer (self.origin) and a temporary folder
    (self.folder) of its own."""

    def setUp(self):
        self.origin = OriginServer().start()
        self.addCleanup(self.origin.stop)
        self.folder = tempfile.TemporaryDirectory(prefix="reporow-test-")
        self.addCleanup(self.folder.cleanup)

    def page(self, path, title, origin=None, **response):
        """Serves a page titled `title` at `path` (of self.origin, or of `origin`);
        its address. Given chunks, a chunk of None is the page's bytes."""
        origin = origin or self.origin
        if response.get("chunks") is not None:
            response["chunks"] = [(page_of(title) if data is None else data, pause)
                                  for data, pause in response["chunks"]]
        else:
            response["body"] = page_of(title)
        origin.route(path, Response(**response))
        return origin.url(path)

    def write(self, name, data, mode=None):
        """A file of the folder with `data` in it (and `mode`, given one); its path."""
        path = os.path.join(self.folder.name, name)
        with open(path, "wb") as out:
            out.write(data)
        if mode is not None:
            os.chmod(path, mode)
        return path


class Nghttpd:
    """nghttpd (Debian's nghttp2-server) on an unused port of 127.0.0.1, serving
    `files` ({path: bytes}, a path such as "owner/repo") over HTTPS with HTTP/2
    and the server certificate of `certificates`. The files and the verbose log
    (every frame) go into `folder`. Not installed, it skips the calling test
    (fails under CI=true). Wait for it with wait_until_listening(server.port)."""

    def __init__(self, files, certificates, folder):
        require_tool("nghttpd", "nghttp2-server")
        self.port = unused_port()
        root = os.path.join(folder, "htdocs-%d" % self.port)
        for path, body in files.items():
            name = os.path.join(root, path)
            os.makedirs(os.path.dirname(name), exist_ok=True)
            with open(name, "wb") as out:
                out.write(body)
        # the log goes to a file: a pipe read only at the end would fill up
        # and hold the server still
        self.log_path = os.path.join(folder, "nghttpd-%d.log" % self.port)
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                ["nghttpd", "-v", "-a", LOOPBACK, "-d", root, str(self.port),
                 certificates.key_file, certificates.cert_file],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)

    def stop(self):
        self.process.kill()
        self.process.wait()

    def log(self):
        """The log so far, as bytes (all of it once stopped)."""
        with open(self.log_path, "rb") as log:
            return log.read()


def streams_per_connection(log):
    """{connection id: number of request streams} from nghttpd's verbose log
    (str); a connection that carried no request (a probe that waited for the
    server to listen, say) is not in it."""
    streams = {}
    for connection, _ in re.findall(r"\[id=(\d+)\] \[[ 0-9.]+\] recv HEADERS frame "
                                    r"<[^>]*stream_id=(\d+)>", log):
        streams[int(connection)] = streams.get(int(connection), 0) + 1
    return streams


# Linux carries a process's memory high-water mark into the children it forks
# and across exec, so a child's ru_maxrss is at least the peak of the process
# that forked it. A test process that builds large pages or runs servers is
# therefore no place to start a measured command from: this helper, started
# before any of that, never grows, and starts each command for it.
_SPAWNER = r"""
import json, os, subprocess, sys, threading
for line in sys.stdin:
    job = json.loads(line)
    stdin = open(job["in"], "rb") if job["in"] else subprocess.DEVNULL
    with open(job["out"], "wb") as out, open(job["err"], "wb") as err:
        process = subprocess.Popen([bytes.fromhex(a) for a in job["argv"]],
                                   stdin=stdin, stdout=out, stderr=err, env=job["env"])
        guard = threading.Timer(job["guard"], process.kill)
        guard.start()
        _, status, usage = os.wait4(process.pid, 0)
        guard.cancel()
        process.returncode = os.waitstatus_to_exitcode(status)
    if job["in"]:
        stdin.close()
    print(json.dumps({"status": process.returncode, "maxrss": usage.ru_maxrss}), flush=True)
"""


class PeakMemoryRunner:
    """Runs commands from a helper process started when this object is made
    (make it early) and reports each one's exit status and peak resident
    memory in bytes (os.wait4's ru_maxrss)."""

    def __init__(self):
        self._helper = subprocess.Popen([sys.executable, "-c", _SPAWNER], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)

    def run(self, argv, env, out_path, err_path, guard_seconds, in_path=None):
        """Runs `argv` (bytes items) with standard output and error written to
        the files named and standard input read from `in_path` (or empty);
        kills it after `guard_seconds`. Returns (status, peak bytes)."""
        self._helper.stdin.write(json.dumps({
            "argv": [a.hex() for a in argv], "env": env, "out": out_path, "err": err_path,
            "in": in_path, "guard": guard_seconds}) + "\n")
        self._helper.stdin.flush()
        report = json.loads(self._helper.stdout.readline())
        return report["status"], report["maxrss"] * 1024

    def close(self):
        self._helper.stdin.close()
        self._helper.wait()


# A test module that measures commands imports setUpModule and tearDownModule
# from here, so that its runner starts before the module's tests make the test
# process grow; peak_memory_runner() gives it to the tests.
_runner = None


def setUpModule():
    global _runner
    _runner = PeakMemoryRunner()


def tearDownModule():
    _runner.close()


def peak_memory_runner():
    return _runner
