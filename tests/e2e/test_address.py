"""End-to-end tests of the address step: an address that does not parse, or
that holds no repository name, ends the run before any network traffic.

Run as: python3 test_address.py PATH_TO_REPOROW
"""
import os
import pathlib
import socket
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from servers import clean_environment  # noqa: E402

BINARY = None

NO_NAME = " holds no repository name: its path has no segment after the owner"


class Listener:
    """A loopback socket that is listening but never accepts on its own, so
    that any connection the command makes waits in its queue."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]

    def connections_made(self):
        self.sock.setblocking(False)
        count = 0
        while True:
            try:
                conn, _ = self.sock.accept()
            except BlockingIOError:
                return count
            conn.close()
            count += 1

    def close(self):
        self.sock.close()


def run(address):
    return subprocess.run([BINARY, "-url=" + address], capture_output=True,
                          env=clean_environment(), timeout=30)


class AddressStepTest(unittest.TestCase):
    def setUp(self):
        self.listener = Listener()
        self.origin = "http://127.0.0.1:%d" % self.listener.port

    def tearDown(self):
        self.listener.close()

    def assert_fatal_without_traffic(self, address, text):
        result = run(address)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertTrue(result.stderr.startswith(b"panic: " + text.encode() + b"\n"),
                        result.stderr)
        self.assertEqual(self.listener.connections_made(), 0)

    def test_parse_errors_end_the_run_before_any_connection(self):
        o = self.origin
        cases = [
            (o + "/owner/%zz", "parse %s/owner/%%zz: invalid URL escape \"%%zz\"" % o),
            (o + " x/owner/repo",
             "parse %s x/owner/repo: invalid character \" \" in host name" % o),
            (o + "/owner/repo#%zz",
             "parse %s/owner/repo#%%zz: invalid URL escape \"%%zz\"" % o),
            (o + "/o%4/repo#x", "parse %s/o%%4/repo: invalid URL escape \"%%4/\"" % o),
            ("http://[127.0.0.1]:%dx/owner/repo" % self.listener.port,
             "parse http://[127.0.0.1]:%dx/owner/repo: invalid port \":%dx\" after host"
             % (self.listener.port, self.listener.port)),
            ("http://[127.0.0.1:%d/owner/repo" % self.listener.port,
             "parse http://[127.0.0.1:%d/owner/repo: missing ']' in host"
             % self.listener.port),
            (":" + o, "parse :%s: missing protocol scheme" % o),
            (" " + o + "/owner/repo",
             "parse  %s/owner/repo: first path segment in URL cannot contain colon" % o),
            # Control characters typed in the address are shown escaped, so
            # the failure stays on one line and cannot steer the terminal.
            (o + "/owner/repo\n", "parse %s/owner/repo\\n: invalid control character in URL" % o),
            (o + "/\x1b[2Jowner/repo",
             "parse %s/\\x1b[2Jowner/repo: invalid control character in URL" % o),
        ]
        for address, text in cases:
            with self.subTest(address=address):
                self.assert_fatal_without_traffic(address, text)

    def test_an_address_without_a_name_ends_the_run_before_any_connection(self):
        o = self.origin
        for address in ["", o, o + "/", o + "/owner", o + "/owner?x=/a/b#/c/d",
                        "http:127.0.0.1:%d/owner/repo" % self.listener.port]:
            with self.subTest(address=address):
                self.assert_fatal_without_traffic(address, 'address "%s"' % address + NO_NAME)

    def test_an_address_with_a_name_does_connect(self):
        # Shows that the listener sees a connection when one is made.
        served = threading.Event()

        def serve_one():
            self.listener.sock.settimeout(30)
            try:
                conn, _ = self.listener.sock.accept()
            except OSError:
                return
            with conn:
                conn.settimeout(10)
                request = b""
                while b"\r\n\r\n" not in request:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    request += chunk
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n"
                             b"Connection: close\r\n\r\n")
                served.set()

        server = threading.Thread(target=serve_one)
        server.start()
        result = run(self.origin + "/owner%2Frepo")
        server.join()
        self.assertTrue(served.is_set(), result.stderr)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_address.py PATH_TO_REPOROW")
    BINARY = sys.argv.pop(1)
    unittest.main()
