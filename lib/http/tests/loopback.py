"""What the client's end-to-end tests share: one throwaway CA for a test module,
free ports, and a test case base that starts loopback servers (for HTTP/2,
nghttpd serving files and nghttpx in front of a scripted origin) and stops them
when the test ends.

A test module takes the CA with `from loopback import setUpModule,
tearDownModule` and reaches it as `loopback.CERTS`. A tool that is not
installed skips what needs it, naming the Debian package; under CI=true it
fails instead, so that CI never passes by skipping.
"""
import pathlib
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tests" / "e2e"))
from servers import (Certificates, Nghttpd, OriginServer, clean_environment,  # noqa: E402
                     require_tool, unused_port, wait_until_listening)

CERTS = None


def setUpModule():
    global CERTS
    require_tool("openssl", "openssl")
    CERTS = Certificates()


def tearDownModule():
    CERTS.remove()


def trusted(**extra):
    """The clean environment, trusting the module's CA."""
    return clean_environment(SSL_CERT_FILE=CERTS.ca_file, **extra)


class ServerTestCase(unittest.TestCase):
    def serve(self, server):
        server.start()
        self.addCleanup(server.stop)
        return server

    def origin(self, tls=False):
        return self.serve(OriginServer(tls=CERTS if tls else None))

    def http2_server(self, files):
        """nghttpd on a free port, serving `files` ({name: bytes}) over HTTPS with
        the module's certificate; http2_log() stops it and gives its log."""
        self.h2 = Nghttpd(files, CERTS, CERTS.folder)
        self.addCleanup(self.h2.stop)
        wait_until_listening(self.h2.port)
        return self.h2.port

    def http2_log(self):
        self.h2.stop()
        return self.h2.log().decode("utf-8", "replace")

    def http2_front(self, origin):
        """nghttpx on a free port: HTTPS with HTTP/2 (and the module's certificate)
        in front of `origin`, a plain OriginServer, so that its scripted responses
        (gzip, a body cut short) are served over HTTP/2. Gives the port."""
        require_tool("nghttpx", "nghttp2-proxy")
        port = unused_port()
        self.spawn(["nghttpx", "--conf=/dev/null", "--single-process", "--no-ocsp", "--no-via",
                    "--frontend=127.0.0.1,%d" % port, "--backend=127.0.0.1,%d" % origin.port,
                    "--errorlog-file=/dev/null", CERTS.key_file, CERTS.cert_file],
                   stdout=subprocess.DEVNULL)
        wait_until_listening(port)
        return port

    def spawn(self, argv, stdout):
        """A server process, killed when the test ends."""
        process = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.STDOUT)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        return process
