#!/usr/bin/env python3
"""An HTTPS server that speaks HTTP/1.1 only and keeps connections alive.

    bench/keepalive_server.py --root DIR --cert FILE --key FILE

Serves every file under DIR (symbolic links followed) at its path below DIR,
as text/html, from memory: the files are read once at the start. Listens on a
free port of 127.0.0.1 and prints it on a line of its own. TLS offers only
http/1.1 by ALPN; each connection has its own thread, which also does the
handshake, and stays open for further requests until the client closes it.

It is one process, so that it has one TLS session cache: libcurl resumes
TLS 1.2 sessions by their id (it sends no session ticket), which only the
process that made the session knows; with four processes on one listening
socket, three resumptions in four were refused. Runs until standard input
closes.
"""

import argparse
import http.server
import pathlib
import socket
import socketserver
import ssl
import sys
import threading

IDLE_SECONDS = 60


def load_files(root):
    """{"/path/below/root": bytes}; files that are links to one file share their bytes."""
    by_target = {}
    files = {}
    for path in sorted(root.rglob("*")):
        if path.is_file():
            target = path.resolve()
            if target not in by_target:
                by_target[target] = target.read_bytes()
            files["/" + path.relative_to(root).as_posix()] = by_target[target]
    return files


def make_handler(files):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        timeout = IDLE_SECONDS

        def do_GET(self):
            body = files.get(self.path.split("?")[0])
            if body is None:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return Handler


class TlsServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 512

    def __init__(self, handler, context):
        super().__init__(("127.0.0.1", 0), handler)
        self.context = context

    def finish_request(self, request, client_address):
        # In the connection's own thread, so that handshakes do not wait for each
        # other. No Nagle delay, as in nghttpd: the head and the body are two
        # writes, and the second would wait for the client's delayed ACK.
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            secured = self.context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        with secured:
            super().finish_request(secured, client_address)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", required=True, type=pathlib.Path)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    context.set_alpn_protocols(["http/1.1"])
    server = TlsServer(make_handler(load_files(args.root)), context)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
