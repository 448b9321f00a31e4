#!/usr/bin/env python3
"""End-to-end tests of reporow-table on pages whose head title settles the
search: the rest of each body is still read and decoded to its end, so a
keep-alive connection carries the next page, and a body that goes bad after
the title still fails its row as reporow fails it.

    python3 tests/e2e/test_table_settled.py PATH/TO/reporow-table PATH/TO/reporow
"""
import os
import pathlib
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from expected import HEADER  # noqa: E402
from servers import (OriginServer, Response, clean_environment, setUpModule,  # noqa: E402, F401
                     tearDownModule)

TABLE = ROW = None  # the two binaries, set from the command line
PREFIX = b"reporow-table: "
REST = b"<p>more of the page after its title</p>" * 13_000  # about 500 KB


def run(argv, stdin=b""):
    return subprocess.run(argv, input=stdin, capture_output=True, env=clean_environment(),
                          timeout=300)


def page(title, rest=REST):
    return b"<html><head><title>" + title + b"</title></head><body>" + rest + b"</body></html>"


class SettledTitles(unittest.TestCase):
    def setUp(self):
        self.origin = OriginServer().start()
        self.addCleanup(self.origin.stop)

    def reporow(self, address):
        """reporow's row for `address`, or its failure text after "panic: "."""
        done = run([ROW, "-url=" + address])
        if done.returncode == 0:
            return done.stdout, None
        return b"", done.stderr.split(b"\n", 1)[0][len(b"panic: "):]

    def test_bodies_after_the_title_are_read_so_connections_carry_on(self):
        addresses = []
        for i in range(16):
            gzipped = i % 2 == 1
            self.origin.route("/o/r%d" % i, Response(body=page(b"o: Row %d" % i), gzip=gzipped))
            addresses.append(self.origin.url("/o/r%d" % i))
        done = run([TABLE, "-j", "2"], "".join(a + "\n" for a in addresses).encode())
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        connections = {r.connection for r in self.origin.requests}
        self.assertLessEqual(len(connections), 2)
        self.assertEqual(len(self.origin.requests), 16)
        self.assertEqual(done.stdout, HEADER + b"".join(self.reporow(a)[0] for a in addresses))

    def test_a_body_that_goes_bad_after_the_title_fails_its_row(self):
        compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
        broken = compressor.compress(page(b"o: Broken")) + compressor.flush(zlib.Z_SYNC_FLUSH)
        self.origin.route("/o/broken", Response(
            body=broken + b"\xff" * 64, headers=[("Content-Encoding", "gzip")]))
        self.origin.route("/o/cut", Response(body=page(b"o: Cut"), cut_after=2000))
        self.origin.route("/o/good", Response(body=page(b"o: Good")))
        addresses = [self.origin.url(p) for p in ("/o/broken", "/o/cut", "/o/good")]
        done = run([TABLE, "-j", "1"], "".join(a + "\n" for a in addresses).encode())
        self.assertEqual(done.returncode, 1, done.stderr)
        failures = [self.reporow(a)[1] for a in addresses[:2]]
        self.assertEqual(failures, [b"Fail to parse html"] * 2)
        self.assertEqual(done.stderr, b"".join(
            PREFIX + b"%d: %s\n" % (n, text) for n, text in enumerate(failures, 1)))
        self.assertEqual(done.stdout, HEADER + self.reporow(addresses[2])[0])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_table_settled.py PATH/TO/reporow-table PATH/TO/reporow "
                 "[unittest options]")
    TABLE, ROW = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
