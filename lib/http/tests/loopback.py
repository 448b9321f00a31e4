"""What the client's end-to-end tests share: one throwaway CA for a test module,
free ports, and a test case base that starts loopback servers (nghttpd for
HTTP/2 among them) and stops them when the test ends.

A test module takes the CA with `from loopback import setUpModule,
tearDownModule` and reaches it as `loopback.CERTS`.
"""
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tests" / "e2e"))
from servers import Certificates, OriginServer, clean_environment  # noqa: E402

CERTS = None


def setUpModule():
    global CERTS
    CERTS = Certificates()


def tearDownModule():
    CERTS.remove()


def trusted(**extra):
    """The clean environment, trusting the module's CA."""
    return clean_environment(SSL_CERT_FILE=CERTS.ca_file, **extra)


def unused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ServerTestCase(unittest.TestCase):
    def serve(self, server):
        server.start()
        self.addCleanup(server.stop)
        return server

    def origin(self, tls=False):
        return self.serve(OriginServer(tls=CERTS if tls else None))

    def http2_server(self, files):
        """nghttpd on a free port, serving `files` ({name: bytes}) over HTTPS with
        the module's certificate; http2_log() stops it and gives its log. Without
        nghttpd the test is skipped, or fails under CI=true."""
        if not shutil.which("nghttpd"):
            message = "nghttpd is not installed (Debian package nghttp2-server)"
            if os.environ.get("CI") == "true":
                self.fail(message)
            self.skipTest(message)
        port = unused_port()
        htdocs = os.path.join(CERTS.folder, "htdocs-%d" % port)
        os.makedirs(htdocs)
        for name, body in files.items():
            with open(os.path.join(htdocs, name), "wb") as out:
                out.write(body)
        # the log goes to a file: a pipe read only at the end would fill up
        # and hold the server still
        self.h2_log = os.path.join(CERTS.folder, "nghttpd-%d.log" % port)
        with open(self.h2_log, "wb") as log:
            self.h2 = subprocess.Popen(["nghttpd", "-v", "-a", "127.0.0.1", "-d", htdocs,
                                        str(port), CERTS.key_file, CERTS.cert_file],
                                       stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(self.h2.wait)
        self.addCleanup(self.h2.kill)
        for _ in range(100):  # until it listens
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", port)) == 0:
                    break
            threading.Event().wait(0.05)
        return port

    def http2_log(self):
        self.h2.kill()
        self.h2.wait()
        with open(self.h2_log, "rb") as log:
            return log.read().decode("utf-8", "replace")
