#!/usr/bin/env python3
"""A loopback TCP relay that holds every chunk back for a fixed time, each way.

    bench/delay_relay.py --upstream PORT [--delay-ms 25]

Listens on one free port of both 127.0.0.1 and ::1 (a client that resolves
"localhost" may try either), prints the port on a line of its own, and forwards
each connection to 127.0.0.1:PORT. Every chunk read from one side is written to
the other side DELAY after it was read: order is kept, and reading goes on
while earlier chunks wait, so the delay adds latency without limiting
bandwidth. With a delay of 25 ms a request and its answer take a 50 ms round
trip, as with a nearby host. With --delay-ms 0 chunks are forwarded at once.
A side that closes is closed on the other side DELAY later, after the chunks
before it.

Toward the client, segments are at most 1460 bytes, as on an Ethernet path.
With loopback's own 64 KiB segments, a client that pauses its reading sees
the window it opens again announced only with the 40 ms delayed ACK: reporow
stalled so in a third of its HTTP/2 fetches through the relay, never directly.

Loopback completes the TCP handshake itself, at once: the relay does not add
its round trip, so a new connection costs one round trip less than with a real
host of the same distance.

Each line "stats" on standard input is answered on standard output with one
line of counters since the start:

    connections N resumption_offers N resumed_handshakes N full_handshakes N bytes_up N bytes_down N

From the first bytes of each direction of a connection: resumption_offers
counts the ClientHellos that offer to resume a TLS session, resumed_handshakes
the servers that took the offer, full_handshakes those that sent their
certificate (see tls_first_flight.py). The relay stops when its standard input
closes.
"""

import argparse
import asyncio
import collections
import socket
import sys
import threading

from tls_first_flight import client_offers_resumption, read_first_flight, server_resumed

LOOPBACK_ADDRESSES = ("127.0.0.1", "::1")
ETHERNET_MSS = 1460
FIRST_FLIGHT_BYTES = 64 * 1024  # where a handshake that was not understood is given up
CLOSE = object()  # queued after the last chunk of a side that closed


COUNTERS = ("connections", "resumption_offers", "resumed_handshakes", "full_handshakes", "bytes_up", "bytes_down")


class DelayedWrites:
    """One direction of a relayed connection: chunks wait, in order, until they
    are due, then go to the transport (once there is one)."""

    def __init__(self, loop, delay):
        self.loop = loop
        self.delay = delay
        self.pending = collections.deque()  # (due time, bytes or CLOSE)
        self.transport = None
        self.timer = None

    def push(self, item):
        if not self.delay and not self.pending and self.transport is not None:
            self._write(item)
            return
        self.pending.append((self.loop.time() + self.delay, item))
        self._arm()

    def attach(self, transport):
        self.transport = transport
        self._arm()

    def _arm(self):
        if self.timer is None and self.pending and self.transport is not None:
            self.timer = self.loop.call_at(self.pending[0][0], self._write_due)

    def _write_due(self):
        self.timer = None
        now = self.loop.time()
        while self.pending and self.pending[0][0] <= now:
            self._write(self.pending.popleft()[1])
        self._arm()

    def _write(self, item):
        if item is CLOSE:
            self.transport.close()
            self.pending.clear()
        elif not self.transport.is_closing():
            self.transport.write(item)


class FirstFlight:
    """Collects the first bytes of one direction until `count` has what it needs."""

    def __init__(self, count):
        self.count = count
        self.seen = bytearray()

    def feed(self, data):
        if self.seen is None:
            return
        self.seen += data
        if self.count(self.seen) or len(self.seen) > FIRST_FLIGHT_BYTES:
            self.seen = None


class ClientSide(asyncio.Protocol):
    """A connection accepted from a client, with its connection to the server."""

    def __init__(self, relay):
        self.relay = relay
        self.loop = asyncio.get_running_loop()
        self.to_server = DelayedWrites(self.loop, relay.delay)
        self.to_client = DelayedWrites(self.loop, relay.delay)
        self.hello = FirstFlight(relay.count_offer)

    def connection_made(self, transport):
        self.relay.counters["connections"] += 1
        self.to_client.attach(transport)
        self.loop.create_task(self.connect(transport))

    async def connect(self, transport):
        try:
            upstream, _ = await self.loop.create_connection(lambda: ServerSide(self), "127.0.0.1",
                                                            self.relay.upstream_port)
        except OSError:
            transport.abort()
            return
        self.to_server.attach(upstream)

    def data_received(self, data):
        self.relay.counters["bytes_up"] += len(data)
        self.hello.feed(data)
        self.to_server.push(data)

    def connection_lost(self, exc):
        self.to_server.push(CLOSE)


class ServerSide(asyncio.Protocol):
    def __init__(self, client):
        self.client = client
        self.hello = FirstFlight(client.relay.count_handshake)

    def data_received(self, data):
        self.client.relay.counters["bytes_down"] += len(data)
        self.hello.feed(data)
        self.client.to_client.push(data)

    def connection_lost(self, exc):
        self.client.to_client.push(CLOSE)


class Relay:
    def __init__(self, upstream_port, delay_seconds):
        self.upstream_port = upstream_port
        self.delay = delay_seconds
        self.counters = dict.fromkeys(COUNTERS, 0)

    def stats_line(self):
        return " ".join("%s %d" % item for item in self.counters.items())

    # Each gives True once it has seen enough of the first bytes of its direction.

    def count_offer(self, data):
        offered = read_first_flight(client_offers_resumption, data)
        if offered is not None:
            self.counters["resumption_offers"] += offered
        return offered is not None

    def count_handshake(self, data):
        resumed = read_first_flight(server_resumed, data)
        if resumed is not None:
            self.counters["resumed_handshakes" if resumed else "full_handshakes"] += 1
        return resumed is not None


def listen_on_one_port():
    """Server sockets on 127.0.0.1 and ::1 sharing one free port."""
    for _ in range(100):
        sockets = []
        try:
            for address in LOOPBACK_ADDRESSES:
                family = socket.AF_INET6 if ":" in address else socket.AF_INET
                server_socket = socket.socket(family, socket.SOCK_STREAM)
                sockets.append(server_socket)
                server_socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                server_socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, ETHERNET_MSS)
                port = sockets[0].getsockname()[1] if len(sockets) > 1 else 0
                server_socket.bind((address, port))
                server_socket.listen(512)
            return sockets
        except OSError:
            for server_socket in sockets:
                server_socket.close()
    raise SystemExit("delay_relay: found no port free on both 127.0.0.1 and ::1")


def answer_stats_requests(relay, loop):
    """Answers "stats" lines until standard input closes, then stops the relay."""
    for line in sys.stdin:
        if line.strip() == "stats":
            print(relay.stats_line(), flush=True)
    loop.call_soon_threadsafe(loop.stop)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--upstream", type=int, required=True, help="port on 127.0.0.1 to forward to")
    parser.add_argument("--delay-ms", type=float, default=25, help="delay of each chunk, each way")
    args = parser.parse_args()

    relay = Relay(args.upstream, args.delay_ms / 1000)
    loop = asyncio.new_event_loop()
    sockets = listen_on_one_port()
    for server_socket in sockets:
        loop.run_until_complete(loop.create_server(lambda: ClientSide(relay), sock=server_socket))
    print(sockets[0].getsockname()[1], flush=True)
    threading.Thread(target=answer_stats_requests, args=(relay, loop), daemon=True).start()
    loop.run_forever()


if __name__ == "__main__":
    main()
