#!/usr/bin/env python3
"""End-to-end benchmark: the built command against `curl -s -o /dev/null`.

A loopback HTTP server (a child process of this script) serves each saved page
and each generated page. Every input is fetched by both programs, alternating,
over repeated runs; each run is timed as a whole process. Peak memory is the
maximum resident set as GNU time (/usr/bin/time) reports it for a separate run:
a tiny parent, because a child's maximum resident set counts the size of the
process it was forked from. Also times the command's start-up
with no options (its usage screen) against `curl --version`, two gzip
bodies that expand to 2 GiB each, one of zeros (a run of U+0000 NULL) and one
of letters, against each other, and gzip bodies that expand to 256 MiB of one
hostile shape each (a settled head title then nested elements; huge comments,
attribute values, doctype fields, bogus comments and tag names, with the title
after them) against 256 MiB of body text.

Usage: bench/e2e.py --command build-bench/src/reporow [--pages DIR] [--generated DIR]
                    [--runs N] [--startup-runs N] [--bomb-runs N] [--hostile-runs N]
Prints Markdown tables.
"""

import argparse
import gzip
import http.server
import os
import pathlib
import socketserver
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
GNU_TIME = "/usr/bin/time"


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--command", required=True, help="the built reporow executable")
    parser.add_argument("--pages", default=str(HERE.parent.parent / "shared" / "pages"),
                        help="folder of saved pages (*.html)")
    parser.add_argument("--generated", help="folder of generated pages (parser_bench --write-inputs=DIR)")
    parser.add_argument("--runs", type=int, default=21, help="timed runs per program and input")
    parser.add_argument("--startup-runs", type=int, default=101, help="timed runs for the start-up figure")
    parser.add_argument("--bomb-runs", type=int, default=3,
                        help="alternating runs of the two 2 GiB gzip bodies (0: skip them)")
    parser.add_argument("--hostile-runs", type=int, default=3,
                        help="alternating runs of each 256 MiB hostile body and the body text (0: skip them)")
    parser.add_argument("--curl", default="curl")
    parser.add_argument("--serve", help=argparse.SUPPRESS)  # internal: run the server over this list file
    return parser.parse_args()


# --- the server (runs in its own process, so it never shares the timer's GIL) ---

def serve(list_file):
    """Serves each listed file at /bench/<file name>, from memory; prints the port."""
    files = {}
    for line in pathlib.Path(list_file).read_text().splitlines():
        path = pathlib.Path(line)
        files["/bench/" + path.name] = path.read_bytes()
    gzipped = {path for path in files if path.endswith(".gz")}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            body = files.get(self.path)
            if body is None:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            if self.path in gzipped:
                self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True

        def log_message(self, *args):
            pass

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


class LoopbackServer:
    def __init__(self, paths, work_dir):
        self.list_file = pathlib.Path(work_dir) / "served.txt"
        self.list_file.write_text("".join(str(p) + "\n" for p in paths))
        self.process = subprocess.Popen([sys.executable, __file__, "--command", "-", "--serve", str(self.list_file)],
                                        stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def url(self, path):
        return "http://127.0.0.1:%d/bench/%s" % (self.port, path.name)

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.list_file.unlink()


# --- timing ---

def timed_run(argv):
    """Runs argv once; gives (wall seconds, CPU seconds (user + system), exit status)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return seconds, usage.ru_utime + usage.ru_stime, child.returncode


def peak_memory(argv, runs=3):
    """The largest maximum resident set, in bytes, over a few runs under GNU time."""
    if not os.access(GNU_TIME, os.X_OK) or runs == 0:
        return None
    peak = 0
    for _ in range(runs):
        out = subprocess.run([GNU_TIME, "-f", "%M", "--"] + argv, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        peak = max(peak, int(out.stderr.strip().splitlines()[-1]) * 1024)
    return peak


def compare(ours, theirs, runs, peak_runs=3):
    """Alternates the two commands; gives per-command medians, peaks and the median of paired ratios."""
    for argv in (ours, theirs):  # warm caches and the server
        timed_run(argv)
    times = {"ours": [], "theirs": []}
    cpu = {"ours": [], "theirs": []}
    ratios = []
    for i in range(runs):
        order = [("ours", ours), ("theirs", theirs)]
        if i % 2:
            order.reverse()
        pair = {}
        for key, argv in order:
            seconds, cpu_seconds, status = timed_run(argv)
            if status != 0:
                raise SystemExit("%s exited with status %d" % (" ".join(argv), status))
            pair[key] = seconds
            times[key].append(seconds)
            cpu[key].append(cpu_seconds)
        ratios.append(pair["ours"] / pair["theirs"])
    return {
        "ours": statistics.median(times["ours"]),
        "theirs": statistics.median(times["theirs"]),
        "ratio": statistics.median(ratios),
        "ours_cpu": statistics.median(cpu["ours"]),
        "theirs_cpu": statistics.median(cpu["theirs"]),
        "ours_peak": peak_memory(ours, peak_runs),
        "theirs_peak": peak_memory(theirs, peak_runs),
    }


def row_of(command, url):
    out = subprocess.run([command, "--url", url], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         stdin=subprocess.DEVNULL)
    return out.returncode, out.stdout.decode("utf-8", "replace").strip(), out.stderr.decode("utf-8", "replace").strip()


BOMB_BYTES = 2 << 30
HOSTILE_BYTES = 256 << 20
LETTERS = (b"abcdefghijklmnopqrstuvwxyz" * 40330)[:1 << 20]
ZEROS = bytes(1 << 20)


def write_gzip(path, before, block, count, after):
    """A gzip body: `before`, `count` copies of `block`, `after`."""
    with gzip.open(path, "wb", compresslevel=6) as out:
        out.write(before)
        for _ in range(count):
            out.write(block)
        out.write(after)
    return path


def write_bomb(path, block):
    """A gzip body whose page holds BOMB_BYTES of `block` repeated inside its
    body, the title after them (so that the parse goes through them)."""
    return write_gzip(path, b"<!DOCTYPE html><html><head></head><body>", block, BOMB_BYTES // len(block),
                      b"<title>bomb: %d bytes</title></body></html>\n" % BOMB_BYTES)


def bombs(command, work_dir, runs):
    """Times the zeros bomb against the letters bomb, alternating; prints a table."""
    zeros = write_bomb(work_dir / "bomb-zeros.gz", ZEROS)
    letters = write_bomb(work_dir / "bomb-letters.gz", LETTERS)
    server = LoopbackServer([zeros, letters], work_dir)
    try:
        result = compare([command, "--url", server.url(zeros)], [command, "--url", server.url(letters)], runs,
                         peak_runs=1)
    finally:
        server.close()
        zeros.unlink()
        letters.unlink()
    print("\n## Gzip bodies that expand to 2 GiB: zeros (U+0000 NULL) against letters\n")
    print("Median of %d alternating runs each; ratio = median of the paired wall-time ratios." % runs)
    print()
    print("| body | reporow s | reporow CPU s | peak MiB |")
    print("|---|---:|---:|---:|")
    print("| 2 GiB of zeros | %.2f | %.2f | %s |" % (result["ours"], result["ours_cpu"], mib(result["ours_peak"])))
    print("| 2 GiB of letters | %.2f | %.2f | %s |" % (result["theirs"], result["theirs_cpu"],
                                                     mib(result["theirs_peak"])))
    print("\nZeros over letters: %.2fx (target: at most 2x)." % result["ratio"])


# The hostile bodies: (label, what comes before the 256 MiB, its 1 MiB block,
# what comes after, the description the row must show). The title follows the
# hostile part, so the parse must go through it, except in the first, whose
# title is the head's.
HOSTILE_BODIES = [
    ("a head title, then nested `<div>`", b"<html><head><title>bomb: settled</title></head><body>",
     b"<div>" * ((1 << 20) // 5), b"", b"settled"),
    ("a comment of NUL", b"<body><!--", ZEROS, b"--><title>bomb: after</title>", b"after"),
    ("a comment of letters", b"<body><!--", LETTERS, b"--><title>bomb: after</title>", b"after"),
    ("a `<p>` attribute value of NUL", b"<body><p title=\"", ZEROS, b"\"><title>bomb: after</title>",
     b"after"),
    ("a `<p>` attribute value of letters", b"<body><p title='", LETTERS, b"'><title>bomb: after</title>",
     b"after"),
    ("a doctype name", b"<!DOCTYPE ", LETTERS, b"><title>bomb: after</title>", b"after"),
    ("a doctype public identifier", b"<!DOCTYPE html PUBLIC \"", LETTERS, b"\"><title>bomb: after</title>",
     b"after"),
    ("a bogus comment (letters)", b"<body><?", LETTERS, b"><title>bomb: after</title>", b"after"),
    ("a tag name", b"<body><x", LETTERS, b"><title>bomb: after</title>", b"after"),
]


def hostile_bodies(command, curl, work_dir, runs):
    """Times each 256 MiB hostile body against 256 MiB of body text, and against
    `curl --compressed` fetching the same body (the decoding alone), alternating;
    prints a table."""
    count = HOSTILE_BYTES >> 20
    text = write_gzip(work_dir / "hostile-text.gz", b"<!DOCTYPE html><html><head></head><body>", LETTERS,
                      count, b"<title>bomb: text</title></body></html>\n")
    bodies = [(label, write_gzip(work_dir / ("hostile-%d.gz" % i), before, block, count, after), desc)
              for i, (label, before, block, after, desc) in enumerate(HOSTILE_BODIES)]
    server = LoopbackServer([text] + [path for _, path, _ in bodies], work_dir)
    results = []
    try:
        for label, path, desc in bodies:
            status, row, _ = row_of(command, server.url(path))
            printed = status == 0 and ("| " + desc.decode() + " |") in row
            result = compare([command, "--url", server.url(path)], [command, "--url", server.url(text)], runs,
                             peak_runs=1)
            decoding = compare([command, "--url", server.url(path)],
                               [curl, "-s", "--compressed", "-o", "/dev/null", server.url(path)], runs, peak_runs=0)
            result["over_curl"] = decoding["ratio"]
            result["curl"] = decoding["theirs"]
            results.append((label, path.stat().st_size, printed, result))
    finally:
        server.close()
        for path in [text] + [path for _, path, _ in bodies]:
            path.unlink()
    print("\n## Gzip bodies that expand to 256 MiB of one hostile shape, against 256 MiB of body text\n")
    print("Median of %d alternating runs each; ratios = medians of the paired wall-time ratios against the "
          "body text, and against `curl -s --compressed -o /dev/null` of the same body (which only decodes it), "
          "in the same run. The title follows the hostile part, except in the first body." % runs)
    print()
    print("| body | compressed KB | reporow s | reporow CPU s | peak MiB | time / body text | curl s "
          "| time / curl | row printed |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---|")
    text_result = None
    for label, size, printed, result in results:
        text_result = result
        print("| %s | %d | %.2f | %.2f | %s | %.2fx | %.2f | %.2fx | %s |" % (
            label, size // 1000, result["ours"], result["ours_cpu"], mib(result["ours_peak"]), result["ratio"],
            result["curl"], result["over_curl"], "yes" if printed else "NO"))
    if text_result is not None:
        print("| 256 MiB of body text (the title after it) | - | %.2f | %.2f | %s | 1 | | | yes |" % (
            text_result["theirs"], text_result["theirs_cpu"], mib(text_result["theirs_peak"])))
    peaks = [r["ours_peak"] for _, _, _, r in results if r["ours_peak"] is not None]
    worst = max(r["ratio"] for _, _, _, r in results)
    met = all(p for _, _, p, _ in results) and worst <= 2 and (not peaks or max(peaks) <= 32 << 20)
    print("\nTarget: every row printed, peak at most 32 MiB, time at most 2x the body text: "
          "worst %.2fx, largest peak %s MiB: %s. Worst time over curl decoding the same body: %.2fx." % (
              worst, mib(max(peaks)) if peaks else "-", "met" if met else "NOT met",
              max(r["over_curl"] for _, _, _, r in results)))


def mib(value):
    return "-" if value is None else "%.1f" % (value / 1048576)


def main():
    args = parse_args()
    if args.serve:
        serve(args.serve)
        return
    command = str(pathlib.Path(args.command).resolve())
    pages = sorted(pathlib.Path(args.pages).glob("*.html"))
    generated = sorted(pathlib.Path(args.generated).glob("*.html")) if args.generated else []
    inputs = [(p, "page") for p in pages] + [(p, "generated") for p in generated]
    if not inputs:
        raise SystemExit("no pages to serve")

    work_dir = pathlib.Path(os.environ.get("TMPDIR", "/tmp"))
    server = LoopbackServer([p for p, _ in inputs], work_dir)
    try:
        print("## End to end: `reporow --url URL` against `curl -s -o /dev/null URL` (loopback server)\n")
        print("Median of %d alternating runs each; ratio = median of the paired wall-time ratios;" % args.runs)
        print("CPU = the process's user + system time (median), which a busy machine disturbs less.")
        print()
        print("| input | bytes | reporow ms | curl ms | reporow / curl | reporow CPU ms | curl CPU ms "
              "| reporow peak MiB | curl peak MiB | title found |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|")
        page_ratios = []
        for path, kind in inputs:
            url = server.url(path)
            status, row, err = row_of(command, url)
            found = "yes" if status == 0 and "Fail to get HTML title" not in err else ("no title" if status == 0 else "exit %d" % status)
            result = compare([command, "--url", url], [args.curl, "-s", "-o", "/dev/null", url], args.runs)
            if kind == "page":
                page_ratios.append(result["ratio"])
            label = ("page/" if kind == "page" else "generated/") + path.name
            print("| %s | %d | %.2f | %.2f | %.2fx | %.2f | %.2f | %s | %s | %s |" % (
                label, path.stat().st_size, result["ours"] * 1e3, result["theirs"] * 1e3, result["ratio"],
                result["ours_cpu"] * 1e3, result["theirs_cpu"] * 1e3,
                mib(result["ours_peak"]), mib(result["theirs_peak"]), found), flush=True)
        if page_ratios:
            print("\nSaved pages: worst ratio %.2fx, median %.2fx." % (max(page_ratios), statistics.median(page_ratios)))
    finally:
        server.close()

    if args.bomb_runs > 0:
        bombs(command, work_dir, args.bomb_runs)
    if args.hostile_runs > 0:
        hostile_bodies(command, args.curl, work_dir, args.hostile_runs)

    startup = compare([command], [args.curl, "--version"], args.startup_runs)
    print("\n## Start-up: `reporow` (no options: the usage screen) against `curl --version`\n")
    print("Median of %d alternating runs each." % args.startup_runs)
    print()
    print("| reporow ms | curl --version ms | ratio | reporow CPU ms | curl CPU ms | reporow peak MiB | curl peak MiB |")
    print("|---:|---:|---:|---:|---:|---:|---:|")
    print("| %.2f | %.2f | %.2fx | %.2f | %.2f | %s | %s |" % (
        startup["ours"] * 1e3, startup["theirs"] * 1e3, startup["ratio"], startup["ours_cpu"] * 1e3,
        startup["theirs_cpu"] * 1e3, mib(startup["ours_peak"]), mib(startup["theirs_peak"])))


if __name__ == "__main__":
    main()
