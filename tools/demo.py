#!/usr/bin/env python3
"""Shows reporow at work without network access: serves a small repository page
on 127.0.0.1 (a free port), runs the command against it with -isFirst, and
ends with the command's exit status.

    python3 tools/demo.py PATH/TO/reporow [PAGE.html]

Without PAGE.html the page below is served.
"""
import http.server
import os
import subprocess
import sys
import threading

DEMO_PAGE = b"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>demo-owner/hello-table: A sample repository page, served from your own machine</title>
</head>
<body>
<header><a href="/">Code host</a></header>
<main>
<h1>demo-owner / hello-table</h1>
<p>A sample repository page, served from your own machine.</p>
<ul><li>42 stars</li><li>7 forks</li><li>MIT licence</li></ul>
</main>
</body>
</html>
"""
REPOSITORY_PATH = "/demo-owner/hello-table"


def page_handler(body):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return Handler


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    binary = sys.argv[1]
    body = DEMO_PAGE
    if len(sys.argv) == 3:
        with open(sys.argv[2], "rb") as page:
            body = page.read()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), page_handler(body))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d%s" % (server.server_address[1], REPOSITORY_PATH)
    # The page is local: no proxy of the caller's environment is wanted.
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    print("$ reporow -isFirst -url=%s" % url, file=sys.stderr, flush=True)
    try:
        status = subprocess.run([binary, "-isFirst", "-url=" + url], env=env).returncode
    finally:
        server.shutdown()
        server.server_close()
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
