#!/usr/bin/env python3
"""Whole-table benchmark: `reporow-table` against `xargs -P 8 reporow`, over
HTTPS with a 50 ms round trip and with none.

Two HTTPS servers on 127.0.0.1 share a throwaway certificate authority, which
the commands trust through SSL_CERT_FILE:
- nghttpd (Debian's nghttp2-server), which speaks HTTP/2, serving a folder;
- bench/keepalive_server.py, which speaks HTTP/1.1 only, with keep-alive.
Both serve the saved pages under ROWS different paths /owner-N/repo-N, cycling
through the pages. In front of each runs bench/delay_relay.py, which delays
every chunk by DELAY each way (25 ms: a 50 ms round trip), then by nothing.

For each server and delay, the list of addresses (https://localhost:PORT/...)
goes to three commands (and --table-vs at both -j), run in turn in a rotating
order, RUNS times:
- `reporow-table -j 8 -progress=false LIST`
- `reporow-table -j 32 -progress=false LIST`
- `xargs -P 8 -L 1 reporow`, one run per address (the first with -isFirst);
- `curl -Z --parallel-max 8` and `... 32`, fetching the same list to
  /dev/null: what the fetching alone takes, the peer of reporow-table -j J.
Each run is measured by bench/measured_run.py, a small launcher of its own:
wall time; CPU time (user + system) of the command and every process it
waited for, without the servers and relays; its peak resident set (for xargs,
that of the largest process). Ratios are medians of the ratios within each
round, against the xargs run of that round. The relay counts the connections
each run opens and their TLS handshakes, full or resumed.

The output is checked too: before the timed runs, the usual parallel recipe
that keeps the order (xargs -P 8 running reporow into numbered files, joined
in order) makes the reference table, and every run of `reporow-table` must
print it byte for byte; every run of the plain xargs baseline must print the
same lines, in whatever order.

Usage: bench/table_bench.py --reporow build-bench/src/reporow
                            [--table build-bench/src/reporow-table]
                            [--table-vs OTHER/src/reporow-table]
                            [--pages DIR] [--rows 500] [--runs 5] [--delay-ms 25]
                            [--sweep-rows 100,250,1000 [--sweep-runs 3]]
                            [--results FILE] [--jobs 8,32]
Without --table only the baseline runs. --table-vs adds a second build of
`reporow-table` (another branch's, say) at the same -j to the same rounds, and
prints each round's ratio of --table's run to its run. Prints Markdown
tables. --sweep-rows
measures the same commands on lists of those lengths too (the first N
addresses of the list), for the chart of wall time against rows, and
--results writes every measured condition's medians to a tab-separated FILE
that bench/charts.py draws.
"""

import argparse
import contextlib
import datetime
import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
from servers import (Certificates, clean_environment, unused_port,  # noqa: E402  (shared with the tests)
                     wait_until_listening)

HOST = "localhost"  # a name in the throwaway certificate
TABLE_JOBS = (8, 32)  # --jobs replaces them
# The peer that only fetches: curl fetching the same list, J at a time, to /dev/null.
CURL_PEER = "curl -Z --parallel-max %d"
CURL_PEER_LABEL = "curl -Z --parallel-max J"
XARGS_JOBS = 8
BASELINE = "xargs -P %d reporow" % XARGS_JOBS
TABLE_NAME = "reporow-table -j %d"
VS_NAME = "reporow-table (--table-vs) -j %d"
MIB = 1024 * 1024
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

# The parallel shell recipe that keeps the input order, reading the list named
# by $1 and writing the table to standard output.
ORDERED_XARGS_RECIPE = r"""
rows=$(mktemp -d)
awk '{ printf "%06d %s\n", NR, $0 }' "$1" |
  ROWS="$rows" xargs -P 8 -L 1 sh -c '
    if [ "$0" = 000001 ]; then first=-isFirst; else first=; fi
    reporow $first -url="$1" > "$ROWS/$0.md"'
cat "$rows"/*.md && rm -r "$rows"
"""


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--reporow", required=True, help="the built reporow")
    parser.add_argument("--table", help="the built reporow-table (without it, only the baseline runs)")
    parser.add_argument("--table-vs", help="another build of reporow-table, run in the same rounds to compare")
    parser.add_argument("--pages", default=str(HERE.parent.parent / "shared" / "pages"),
                        help="folder of saved pages (*.html)")
    parser.add_argument("--rows", type=int, default=500, help="addresses in the list")
    parser.add_argument("--runs", type=int, default=5, help="timed rounds for each server and delay")
    parser.add_argument("--delay-ms", type=float, default=25, help="the relay's delay each way")
    parser.add_argument("--nghttpd", default="nghttpd")
    parser.add_argument("--sweep-rows", type=row_counts, default=[],
                        help="further list lengths, comma-separated, measured for the chart")
    parser.add_argument("--sweep-runs", type=int, default=3, help="timed rounds at each of those lengths")
    parser.add_argument("--results", help="tab-separated file of every condition's medians")
    parser.add_argument("--jobs", type=row_counts, default=list(TABLE_JOBS),
                        help="the J of reporow-table -j J and its curl peer, comma-separated (default 8,32)")
    return parser.parse_args()


def row_counts(text):
    counts = [int(word) for word in text.split(",") if word.strip()]
    if any(count < 1 for count in counts):
        raise argparse.ArgumentTypeError("each count is at least 1: %r" % text)
    return counts


# --- helper processes: servers and relays ---

def tail_of(log):
    log.flush()
    return pathlib.Path(log.name).read_text(errors="replace")[-2000:]


class Helper:
    """A process beside the measured commands. Either it prints its port on its
    first line, or it is given one and is waited for until it listens there."""

    def __init__(self, argv, log, port=None):
        self.name = pathlib.Path(argv[1] if argv[0] == sys.executable else argv[0]).name
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log,
                                        text=True, start_new_session=True)
        if port is None:
            line = self.process.stdout.readline()
            if not line:
                raise SystemExit("table_bench: %s did not start:\n%s" % (self.name, tail_of(log)))
            port = int(line)
        elif not wait_until_listening(port, timeout=10, process=self.process):
            raise SystemExit("table_bench: %s is not listening on port %d:\n%s" % (self.name, port, tail_of(log)))
        self.port = port

    def ask(self, request):
        """Sends one line and gives the line that answers it."""
        self.process.stdin.write(request + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline()

    def cpu_seconds(self):
        """User + system time so far of all processes and threads of the helper
        (it leads a process group of its own)."""
        ticks = 0
        for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
            with contextlib.suppress(OSError):
                fields = stat.read_text().rsplit(")", 1)[1].split()
                if int(fields[2]) == self.process.pid:  # its process group
                    ticks += int(fields[11]) + int(fields[12])
        return ticks / CLOCK_TICKS

    def close(self):
        self.process.stdin.close()
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait()


class Relay(Helper):
    def __init__(self, upstream_port, delay_ms, log):
        super().__init__([sys.executable, str(HERE / "delay_relay.py"), "--upstream", str(upstream_port),
                          "--delay-ms", str(delay_ms)], log)

    def counters(self):
        words = self.ask("stats").split()
        return {key: int(value) for key, value in zip(words[::2], words[1::2])}


def serve_paths(pages, rows, root):
    """Links root/owner-N/repo-N to the pages in turn; gives the paths."""
    paths = []
    for n in range(1, rows + 1):
        path = "/owner-%d/repo-%d" % (n, n)
        link = root / path[1:]
        link.parent.mkdir(parents=True, exist_ok=True)
        link.symlink_to(pages[(n - 1) % len(pages)])
        paths.append(path)
    return paths


def start_servers(args, root, certificates, stack, log):
    """[(label, Helper)] for the servers that can run here."""
    servers = []
    nghttpd = shutil.which(args.nghttpd)
    if nghttpd:
        port = unused_port()
        servers.append(("HTTP/2 (nghttpd)", stack.enter_context(contextlib.closing(Helper(
            [nghttpd, "-a", "127.0.0.1", "-n", "4", "-d", str(root), str(port), certificates.key_file,
             certificates.cert_file], log, port=port)))))
    else:
        print("table_bench: no %s here (Debian package nghttp2-server): the HTTP/2 server is skipped\n"
              % args.nghttpd)
    servers.append(("HTTP/1.1 keep-alive (Python)", stack.enter_context(contextlib.closing(Helper(
        [sys.executable, str(HERE / "keepalive_server.py"), "--root", str(root), "--cert", certificates.cert_file,
         "--key", certificates.key_file], log)))))
    return servers


# --- measured runs ---

class Run:
    def __init__(self, line, output, errors):
        wall, user, system, peak_kib, status = line.split()
        self.wall = float(wall)
        self.cpu = float(user) + float(system)
        self.peak = int(peak_kib) * 1024
        self.status = int(status)
        self.output = output
        self.errors = errors


def measured_run(argv, environment, work):
    out, err = work / "run.out", work / "run.err"
    line = subprocess.run([sys.executable, "-S", "-I", str(HERE / "measured_run.py"), str(out), str(err), *argv],
                          env=environment, stdout=subprocess.PIPE, text=True, check=True).stdout
    return Run(line, out.read_bytes(), err.read_text(errors="replace"))


class Figures:
    """What the runs of one command under one condition gave."""

    def __init__(self):
        self.walls, self.cpus, self.peaks = [], [], []
        self.wall_ratios, self.cpu_ratios = [], []
        self.vs_wall_ratios, self.vs_cpu_ratios = [], []  # against the --table-vs run of the round
        self.connections, self.full_handshakes, self.resumed_handshakes = [], [], []
        self.server_cpus, self.relay_cpus = [], []
        self.bad_outputs = 0
        self.failures = []

    def add(self, run, counters, server_cpu, relay_cpu, output_ok):
        self.walls.append(run.wall)
        self.cpus.append(run.cpu)
        self.peaks.append(run.peak)
        self.connections.append(counters["connections"])
        self.full_handshakes.append(counters["full_handshakes"])
        self.resumed_handshakes.append(counters["resumed_handshakes"])
        self.server_cpus.append(server_cpu)
        self.relay_cpus.append(relay_cpu)
        self.bad_outputs += not output_ok
        if run.status != 0:
            self.failures.append("exit %d: %s" % (run.status, run.errors.strip()[:300]))


def sorted_lines(data):
    return sorted(data.splitlines(keepends=True))


def measure_condition(args, label, commands, reference, relay, server, environment, work):
    """Runs the commands in turn, rotating their order; gives {name: Figures}."""
    figures = {name: Figures() for name in commands}
    names = list(commands)
    for name in names:  # warm caches, the servers and the relay
        measured_run(commands[name], environment, work)
    for round_number in range(args.runs):
        order = names[round_number % len(names):] + names[:round_number % len(names)]
        runs = {}
        for name in order:
            before, server_before, relay_before = relay.counters(), server.cpu_seconds(), relay.cpu_seconds()
            run = measured_run(commands[name], environment, work)
            after = relay.counters()
            counters = {key: after[key] - before[key] for key in after}
            if name == BASELINE:
                output_ok = sorted_lines(run.output) == sorted_lines(reference)
            elif name.startswith("curl"):
                output_ok = run.output == b""  # every page went to /dev/null
            else:
                output_ok = run.output == reference
            figures[name].add(run, counters, server.cpu_seconds() - server_before,
                              relay.cpu_seconds() - relay_before, output_ok)
            runs[name] = run
        for name, run in runs.items():
            figures[name].wall_ratios.append(run.wall / runs[BASELINE].wall)
            figures[name].cpu_ratios.append(run.cpu / runs[BASELINE].cpu)
        for jobs in TABLE_JOBS:
            name, other = TABLE_NAME % jobs, VS_NAME % jobs
            if name in runs and other in runs:
                figures[name].vs_wall_ratios.append(runs[name].wall / runs[other].wall)
                figures[name].vs_cpu_ratios.append(runs[name].cpu / runs[other].cpu)
        print("table_bench: %s, round %d of %d: %s" % (
            label, round_number + 1, args.runs,
            ", ".join("%s %.2f s" % (name, runs[name].wall) for name in names)), file=sys.stderr, flush=True)
    return figures


def reference_table(reporow, list_file, environment, rows):
    """The table that the ordered xargs recipe makes."""
    environment = dict(environment, PATH=str(pathlib.Path(reporow).parent) + os.pathsep + environment["PATH"])
    result = subprocess.run(["sh", "-c", ORDERED_XARGS_RECIPE, "sh", str(list_file)], env=environment,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0 or result.stdout.count(b"\n") != rows + 2:
        raise SystemExit("table_bench: the ordered xargs recipe gave %d lines (status %d), not %d:\n%s" % (
            result.stdout.count(b"\n"), result.returncode, rows + 2, result.stderr.decode(errors="replace")[:2000]))
    return result.stdout


def measure_behind_relay(args, label, paths, server, relay, environment, work):
    """Writes the lists of addresses through the relay, makes the reference
    table, and measures the commands."""
    addresses = ["https://%s:%d%s" % (HOST, relay.port, path) for path in paths]
    list_file, xargs_file = work / "list.txt", work / "xargs-arguments.txt"
    list_file.write_text("".join(address + "\n" for address in addresses))
    xargs_file.write_text("-isFirst -url=%s\n" % addresses[0]
                          + "".join("-url=%s\n" % address for address in addresses[1:]))
    reference = reference_table(args.reporow, list_file, environment, args.rows)
    curl_file = work / "curl-config.txt"
    curl_file.write_text("".join('url = "%s"\noutput = "/dev/null"\n' % address for address in addresses))
    commands = commands_for(args, list_file, xargs_file)
    commands.update(curl_peer_commands(args, curl_file, environment))
    return measure_condition(args, label, commands, reference, relay, server, environment, work)


def commands_for(args, list_file, xargs_file):
    commands = {BASELINE: ["xargs", "-P", str(XARGS_JOBS), "-L", "1", "-a", str(xargs_file), args.reporow]}
    for binary, name in ((args.table, TABLE_NAME), (args.table_vs, VS_NAME)):
        if binary:
            for jobs in TABLE_JOBS:
                commands[name % jobs] = [binary, "-j", str(jobs), "-progress=false", str(list_file)]
    return commands


def curl_peer_commands(args, config_file, environment):
    """curl fetching the same list, J at a time (multiplexed over HTTP/2 as
    the server allows), each page to /dev/null: what fetching alone costs."""
    if not args.table:
        return {}
    return {CURL_PEER % jobs: ["curl", "-s", "-Z", "--parallel-max", str(jobs), "--cacert",
                               environment["SSL_CERT_FILE"], "-K", str(config_file)] for jobs in TABLE_JOBS}


# --- report ---

def median(values):
    return statistics.median(values) if values else float("nan")


def outcome(figure):
    if figure.failures:
        return "FAILED %d runs (%s)" % (len(figure.failures), figure.failures[0])
    if figure.bad_outputs:
        return "DIFFERS in %d runs" % figure.bad_outputs
    return "same bytes"


def print_condition_table(results, rows, delay_label):
    print("| server | command | wall s | wall / xargs | CPU ms per row | CPU / xargs | peak MiB "
          "| connections | full TLS handshakes | resumed | output | server CPU ms per row | relay busy |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|")
    for (server_label, delay), figures in results.items():
        if delay != delay_label:
            continue
        for name, figure in figures.items():
            def ratio(values):
                return "1" if name == BASELINE else "%.2fx" % median(values)
            output = outcome(figure)
            if name == BASELINE and output == "same bytes":
                output = "rows as the recipe's"
            elif name.startswith("curl") and output == "same bytes":
                output = "pages to /dev/null"
            print("| %s | `%s` | %.2f | %s | %.2f | %s | %.1f | %d | %d | %d | %s | %.2f | %.0f%% |" % (
                server_label, name, median(figure.walls), ratio(figure.wall_ratios),
                median(figure.cpus) * 1e3 / rows, ratio(figure.cpu_ratios), max(figure.peaks) / MIB,
                median(figure.connections), median(figure.full_handshakes), median(figure.resumed_handshakes),
                output, median(figure.server_cpus) * 1e3 / rows,
                100 * median([cpu / wall for cpu, wall in zip(figure.relay_cpus, figure.walls)])))
    print()


def print_vs_table(results, delay_label):
    """--table against --table-vs: medians of each round's ratio."""
    print("`reporow-table` against the `--table-vs` build, medians of each round's ratio:\n")
    print("| server | -j | wall / vs | CPU / vs |")
    print("|---|---:|---:|---:|")
    for (server_label, delay), figures in results.items():
        if delay != delay_label:
            continue
        for jobs in TABLE_JOBS:
            figure = figures.get(TABLE_NAME % jobs)
            if figure and figure.vs_wall_ratios:
                print("| %s | %d | %.2fx | %.2fx |" % (server_label, jobs, median(figure.vs_wall_ratios),
                                                       median(figure.vs_cpu_ratios)))
    print()


def print_targets(results, delay_label, verdicts):
    """The targets' figures for each server; verdicts = ("met", "NOT met") for
    the round trip the targets are set for, other words for other delays."""
    targets = [
        ("wall time at -j 8 <= 0.5x of %s" % BASELINE, "reporow-table -j 8",
         lambda f: median(f.wall_ratios), lambda v: "%.2fx" % v, lambda v: v <= 0.5),
        ("CPU time per row at -j 8 <= 0.2x of %s" % BASELINE, "reporow-table -j 8",
         lambda f: median(f.cpu_ratios), lambda v: "%.2fx" % v, lambda v: v <= 0.2),
        ("CPU time per row at -j 32 <= 0.2x of %s" % BASELINE, "reporow-table -j 32",
         lambda f: median(f.cpu_ratios), lambda v: "%.2fx" % v, lambda v: v <= 0.2),
        ("peak memory at -j 32 < 64 MiB", "reporow-table -j 32",
         lambda f: max(f.peaks) / MIB, lambda v: "%.1f MiB" % v, lambda v: v < 64),
    ]
    servers = [key for key in results if key[1] == delay_label]
    first_column = "target" if verdicts[0] == "met" else "bound"
    print("| %s | %s | |" % (first_column, " | ".join(label for label, _ in servers)))
    print("|---|" + "---:|" * len(servers) + "---|")
    for label, name, figure_of, shown, met in targets:
        values = [figure_of(results[key][name]) for key in servers if name in results[key]]
        if len(values) != len(servers):
            continue
        verdict = verdicts[0] if all(met(value) for value in values) else verdicts[1]
        print("| %s | %s | %s |" % (label, " | ".join(shown(value) for value in values), verdict))
    print()


def measure_sweep(args, server_label, delay_label, paths, server, relay, environment, work):
    """{(server, delay, rows): {name: Figures}} for each --sweep-rows length:
    the same commands on the list's first rows addresses."""
    swept = {}
    for rows in args.sweep_rows:
        if rows == args.rows:
            continue
        sweep_args = argparse.Namespace(**dict(vars(args), rows=rows, runs=args.sweep_runs))
        swept[(server_label, delay_label, rows)] = measure_behind_relay(
            sweep_args, "%s, %s, %d rows" % (server_label, delay_label, rows), paths[:rows], server, relay,
            environment, work)
    return swept


def print_sweep_table(args, delays, results, swept):
    """Median wall times against the list's length, a column per length."""
    lengths = sorted({args.rows} | {rows for _, _, rows in swept})
    print("### Wall time against rows (medians, s; %d rounds at %d rows, %d at the others)\n"
          % (args.runs, args.rows, args.sweep_runs))
    print("| server | delay each way | command | %s |" % " | ".join("%d rows" % rows for rows in lengths))
    print("|---|---:|---|" + "---:|" * len(lengths))
    for (server, delay), figures in results.items():
        for name in figures:
            walls = []
            for rows in lengths:
                condition = figures if rows == args.rows else swept.get((server, delay, rows), {})
                walls.append("%.2f" % median(condition[name].walls) if name in condition else "-")
            print("| %s | %g ms | `%s` | %s |" % (server, delays[delay], name, " | ".join(walls)))
    print()


def write_results(args, delays, results, swept):
    """One line per server, delay, list length and command: the medians over
    its rounds, tab-separated under a header line."""
    conditions = {(server, delay, args.rows, args.runs): figures for (server, delay), figures in results.items()}
    conditions.update({(server, delay, rows, args.sweep_runs): figures
                       for (server, delay, rows), figures in swept.items()})
    with open(args.results, "w") as out:
        out.write("server\tdelay_ms_each_way\trows\tcommand\truns\twall_s\tcpu_ms_per_row\tpeak_mib\toutput\n")
        for (server, delay, rows, runs), figures in sorted(conditions.items(), key=lambda item: item[0][:3]):
            for name, figure in figures.items():
                out.write("%s\t%g\t%d\t%s\t%d\t%.4f\t%.3f\t%.1f\t%s\n" % (
                    server, delays[delay], rows, name, runs, median(figure.walls),
                    median(figure.cpus) * 1e3 / rows, max(figure.peaks) / MIB, outcome(figure)))


def print_curl_peer_table(results, rows):
    """reporow-table -j J against curl -Z --parallel-max J, by server and delay."""
    print("| server | delay | J | `reporow-table -j J` wall s | `%s` wall s | wall ratio | CPU ms per row "
          "| curl CPU ms per row | CPU ratio | curl connections |" % CURL_PEER_LABEL)
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for (server_label, delay), figures in results.items():
        for jobs in TABLE_JOBS:
            table, curl = figures.get("reporow-table -j %d" % jobs), figures.get(CURL_PEER % jobs)
            if table is None or curl is None:
                continue
            wall = median([t / c for t, c in zip(table.walls, curl.walls)])
            cpu = median([t / c for t, c in zip(table.cpus, curl.cpus)])
            print("| %s | %s | %d | %.2f | %.2f | %.2fx | %.2f | %.2f | %.2fx | %d |" % (
                server_label, delay, jobs, median(table.walls), median(curl.walls), wall,
                median(table.cpus) * 1e3 / rows, median(curl.cpus) * 1e3 / rows, cpu, median(curl.connections)))
    print("\nRatios are medians of each round's ratio (the two ran in the same round). curl offers TLS 1.3 "
          "where reporow offers 1.0 to 1.2, so its new connections take one round trip less.\n")


def launcher_floor(environment, work):
    """The peak that the launcher itself puts into every measured process."""
    return measured_run(["true"], environment, work).peak


def main():
    args = parse_args()
    global TABLE_JOBS
    TABLE_JOBS = tuple(args.jobs)
    # Stopped from outside, still stop the servers (each in a session of its own).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("table_bench: terminated"))
    pages = sorted(pathlib.Path(args.pages).glob("*.html"))
    if not pages:
        print("table_bench: skipped: no saved pages (*.html) in %s; set REPOROW_SHARED_DIR or --pages" % args.pages)
        return
    args.reporow = str(pathlib.Path(args.reporow).resolve())
    if args.table and not os.access(args.table, os.X_OK):
        print("table_bench: no reporow-table at %s: only the baseline runs\n" % args.table)
        args.table = None
    elif args.table:
        args.table = str(pathlib.Path(args.table).resolve())
    if args.table_vs:
        if not args.table or not os.access(args.table_vs, os.X_OK):
            raise SystemExit("table_bench: --table-vs needs --table and a reporow-table at %s" % args.table_vs)
        args.table_vs = str(pathlib.Path(args.table_vs).resolve())

    with tempfile.TemporaryDirectory(prefix="reporow-table-bench-") as work_name, contextlib.ExitStack() as stack:
        work = pathlib.Path(work_name)
        log = stack.enter_context(open(work / "helpers.log", "w"))
        certificates = Certificates(names=(HOST,))
        stack.callback(certificates.remove)
        environment = clean_environment(SSL_CERT_FILE=certificates.ca_file)
        root = work / "htdocs"
        paths = serve_paths(pages, max([args.rows] + args.sweep_rows), root)
        servers = start_servers(args, root, certificates, stack, log)

        delays = {"%g ms each way" % args.delay_ms: args.delay_ms, "no delay": 0}
        results = {}
        swept = {}
        for server_label, server in servers:
            for delay_label, delay_ms in delays.items():
                with contextlib.closing(Relay(server.port, delay_ms, log)) as relay:
                    results[(server_label, delay_label)] = measure_behind_relay(
                        args, "%s, %s" % (server_label, delay_label), paths[:args.rows], server, relay,
                        environment, work)
                    swept.update(measure_sweep(args, server_label, delay_label, paths, server, relay,
                                               environment, work))
        floor = launcher_floor(environment, work)
        if args.results:
            write_results(args, delays, results, swept)

    print("## Whole table: %d rows over HTTPS from loopback servers, `reporow-table` against `%s`\n"
          % (args.rows, BASELINE))
    print("%s; %d logical CPUs, load average %.1f at the end. Medians of %d rounds (the commands in turn, "
          "rotating); ratios are medians of each round's ratio to its `%s` run. CPU = user + system time of "
          "the command and every process it started (servers and relays not counted); peak = the largest "
          "resident set of any of its processes, the largest over the rounds (the launcher alone makes %.1f MiB). "
          "Connections and TLS handshakes (full, or resuming a session) are counted at the relay, per run "
          "(medians); the relay is one thread, and its busy share of the wall time shows whether it held "
          "the run back.\n" % (
              datetime.date.today().isoformat(), os.cpu_count(), os.getloadavg()[0], args.runs, BASELINE,
              floor / MIB))
    for delay_label, delay_ms in delays.items():
        if delay_ms:
            print("### Round trip %g ms (the relay delays each chunk %g ms each way)\n" % (2 * delay_ms, delay_ms))
        else:
            print("### No delay (the relay forwards at once)\n")
        print_condition_table(results, args.rows, delay_label)
        if args.table_vs:
            print_vs_table(results, delay_label)
        if args.table and delay_ms:
            print_targets(results, delay_label, ("met", "NOT met"))
        elif args.table:
            print("The same figures against the same bounds (the targets are set for the %g ms round trip):\n"
                  % (2 * args.delay_ms))
            print_targets(results, delay_label, ("within", "outside"))
    if swept:
        print_sweep_table(args, delays, results, swept)
    if args.table:
        print("### `reporow-table -j J` against `%s`, fetching the same list to /dev/null\n"
              % CURL_PEER_LABEL)
        print_curl_peer_table(results, args.rows)


if __name__ == "__main__":
    main()
