#!/usr/bin/env python3
"""Redirect-chain benchmark: a nine-hop HTTPS redirect chain on a loopback
origin (HTTP/1.1 over TLS, keep-alive, a throwaway CA), fetched by the built
command and by `curl -s -L -o /dev/null`, in alternating runs timed as whole
processes (see bench/e2e.py). The origin answers /owner/hop0 to /owner/hop8 with a
302 to the next hop, carrying a small page as web servers do, and /owner/hop9
with the page, so a run is ten requests; a client that keeps its connection
makes one TLS handshake, one that does not makes ten.

Usage: bench/redirect_chain.py --command build-bench/src/reporow [--before OTHER_BUILD]
                               [--runs N]
--before times another build of the command (an older commit, say) against the
first in the same run. Prints a Markdown table.
"""

import argparse
import os
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
from e2e import compare  # noqa: E402
from servers import Certificates, OriginServer, Response, clean_environment, redirect  # noqa: E402

HOPS = 9
# what a web server's redirect usually carries: a small page saying where to go
REDIRECT_PAGE = (b"<html>\r\n<head><title>302 Found</title></head>\r\n<body>\r\n"
                 b"<center><h1>302 Found</h1></center>\r\n</body>\r\n</html>\r\n")


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--command", required=True, help="the built reporow executable")
    parser.add_argument("--before", help="another build of reporow to time against it")
    parser.add_argument("--runs", type=int, default=21, help="timed runs per program")
    parser.add_argument("--curl", default="curl")
    parser.add_argument("--serve", action="store_true", help=argparse.SUPPRESS)  # internal
    return parser.parse_args()


def serve():
    """The TLS origin with its chain; prints the port and the CA file, then serves."""
    certificates = Certificates()
    origin = OriginServer(tls=certificates)
    for hop in range(HOPS):
        origin.route("/owner/hop%d" % hop, redirect(302, "/owner/hop%d" % (hop + 1), REDIRECT_PAGE))
    origin.route("/owner/hop%d" % HOPS, Response(body=b"<title>Chain: nine hops</title>"))
    origin.start()
    print(origin.port, certificates.ca_file, flush=True)
    try:
        sys.stdin.read()  # until the parent closes the pipe
    finally:
        origin.stop()
        certificates.remove()


def milliseconds(seconds):
    return "%.1f" % (seconds * 1e3)


def main():
    args = parse_args()
    if args.serve:
        serve()
        return
    server = subprocess.Popen([sys.executable, __file__, "--command", "-", "--serve"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        port, ca_file = server.stdout.readline().split()
        # the timed runs inherit this environment
        environment = clean_environment(SSL_CERT_FILE=ca_file)
        os.environ.clear()
        os.environ.update(environment)
        url = "https://localhost:%s/owner/hop0" % port
        ours = [str(pathlib.Path(args.command).resolve()), "-url=" + url]
        curl = [args.curl, "-s", "-L", "-o", "/dev/null", "--cacert", ca_file, url]
        print("## A nine-hop HTTPS redirect chain (ten requests), loopback origin\n")
        print("Median of %d alternating runs each; ratio = median of the paired wall-time ratios."
              % args.runs)
        print()
        print("| A | B | A ms | B ms | A / B | A CPU ms | B CPU ms |")
        print("|---|---|---:|---:|---:|---:|---:|")
        pairs = [("reporow", ours, "curl -L", curl)]
        if args.before:
            before = [str(pathlib.Path(args.before).resolve()), "-url=" + url]
            pairs += [("reporow", ours, "reporow before", before),
                      ("reporow before", before, "curl -L", curl)]
        for name_a, a, name_b, b in pairs:
            result = compare(a, b, args.runs)
            print("| %s | %s | %s | %s | %.2fx | %s | %s |" % (
                name_a, name_b, milliseconds(result["ours"]), milliseconds(result["theirs"]),
                result["ratio"], milliseconds(result["ours_cpu"]),
                milliseconds(result["theirs_cpu"])), flush=True)
    finally:
        server.stdin.close()
        server.wait()


if __name__ == "__main__":
    main()
