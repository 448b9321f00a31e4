#!/usr/bin/env python3
"""Draws the benchmarks' charts as SVG with gnuplot, from the results files
that tools/bench.sh has the benchmarks write:

- scaling.tsv (parser_bench --results-dir): parse time against n for the
  scaling shapes, log-log, ours and gumbo's, with a line of slope 1;
- peak-memory.tsv (the same): the peak memory that parsing each shape adds to
  the process, against n, log-log, with a line of slope 1;
- table.tsv (bench/table_bench.py --results): the whole table's wall time
  against the number of rows, one chart for each delay, a line for every
  command and server in the file, each named by its label.

    python3 bench/charts.py RESULTS_DIR OUT_DIR

A results file that is missing gives no chart; the others are still drawn.
Prints the path of every chart written. gnuplot (Debian package gnuplot-nox)
is needed; nothing else of the project is.
"""

import collections
import csv
import math
import pathlib
import shutil
import subprocess
import sys

GNUPLOT_PACKAGE = "gnuplot-nox"
# Colours that stay apart for most readers (Okabe and Ito), then a few more.
COLOURS = ["#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00", "#56b4e9", "#000000", "#8c564b",
           "#7f7f7f", "#bcbd22"]
TERMINAL = "set terminal svg size 900,640 dynamic noenhanced font 'sans,13' background rgb 'white'"


def read_rows(path):
    with open(path, newline="") as results:
        return list(csv.DictReader(results, delimiter="\t"))


def quoted(text):
    """A gnuplot string literal: single quotes take nothing but '' specially."""
    return "'" + str(text).replace("'", "''") + "'"


class Chart:
    """One chart: series of points, drawn as lines with points, and gnuplot
    settings for the axes."""

    def __init__(self, title, xlabel, ylabel, log=False):
        self.settings = [TERMINAL, "set title %s" % quoted(title),
                         "set xlabel %s . \"\\n \"" % quoted(xlabel), "set ylabel %s" % quoted(ylabel),
                         "set grid", "set key below left Left reverse box maxcols 2 height 1"]
        self.log = log
        if log:
            self.settings.append("set logscale xy")
        self.series = []  # (title, points, style)
        self.reference = None

    def add(self, title, points, colour, dashed=False):
        points = sorted((x, y) for x, y in points if not self.log or (x > 0 and y > 0))
        if points:
            style = "linespoints lw 2 pt 7 ps 0.6 lc rgb %s dt %d" % (quoted(colour), 2 if dashed else 1)
            self.series.append((title, points, style))

    def slope_one_through(self, x, y, title):
        """A line y = k x through (x, y), for reference on log-log axes."""
        self.reference = (y / x, title)

    def script(self, output):
        lines = list(self.settings)
        lines.append("set output %s" % quoted(str(output)))
        if self.log:
            lines += decade_tics(self.series)
        plots = []
        for index, (title, points, style) in enumerate(self.series):
            lines.append("$series%d << EOD" % index)
            lines += ["%r\t%r" % (x, y) for x, y in points]
            lines.append("EOD")
            plots.append("$series%d using 1:2 with %s title %s" % (index, style, quoted(title)))
        if self.reference:
            slope, title = self.reference
            plots.append("%r * x with lines lw 1.5 lc rgb '#444444' dt 3 title %s" % (slope, quoted(title)))
        lines.append("plot " + ", \\\n     ".join(plots))
        lines.append("unset output")
        return "\n".join(lines) + "\n"


def decade_tics(series):
    """Tics at each power of ten, written out in full (1,000 rather than
    1e+03), since the terminal draws no superscripts. The x axis spans the
    data, the y axis the powers of ten around it."""
    lines = []
    for axis, column in (("x", 0), ("y", 1)):
        values = [point[column] for _, points, _ in series for point in points]
        low, high = math.floor(math.log10(min(values))), math.ceil(math.log10(max(values)))
        tics = ", ".join("%s %r" % (quoted(decade_label(power)), 10.0 ** power) for power in range(low, high + 1))
        lines.append("set %stics (%s)" % (axis, tics))
        span = (min(values), max(values)) if axis == "x" else (10.0 ** low, 10.0 ** high)
        lines.append("set %srange [%r:%r]" % (axis, *span))
    return lines


def decade_label(power):
    if power >= 0:
        return "{:,}".format(10 ** power)
    return ("%.*f" % (-power, 10.0 ** power))


def colour_of(labels):
    """A colour for each label, in the order the labels first appear."""
    colours = {}
    for label in labels:
        if label not in colours:
            colours[label] = COLOURS[len(colours) % len(COLOURS)]
    return colours


def scaling_chart(rows):
    chart = Chart("Parse and title search against n (scaling shapes)", "n (copies of the shape)",
                  "CPU time, ms", log=True)
    by_series = collections.defaultdict(list)
    for row in rows:
        by_series[(row["engine"], row["shape"])].append((int(row["n"]), float(row["seconds"]) * 1e3))
    colours = colour_of(row["shape"] for row in rows)
    for (engine, shape), points in sorted(by_series.items(), key=lambda item: item[0][0] != "ours"):
        chart.add("%s, %s" % (shape, engine), points, colours[shape], dashed=engine != "ours")
    ours = [point for (engine, _), points in by_series.items() if engine == "ours" for point in points]
    if ours:
        x, y = min(ours, key=lambda point: (point[0], point[1]))
        chart.slope_one_through(x, y, "slope 1: time linear in n")
    return chart


def peak_memory_chart(rows):
    chart = Chart("Peak memory that parsing adds to the process (deep shapes, streamed)",
                  "n (copies of the shape)", "peak resident set above the empty input's, MiB", log=True)
    floor = {row["engine"]: int(row["bytes"]) for row in rows if row["shape"] == "empty"}
    by_series = collections.defaultdict(list)
    for row in rows:
        if row["shape"] != "empty":
            added = (int(row["bytes"]) - floor.get(row["engine"], 0)) / (1024 * 1024)
            by_series[(row["engine"], row["shape"])].append((int(row["n"]), added))
    colours = colour_of(shape for _, shape in by_series)
    for (engine, shape), points in by_series.items():
        chart.add("%s, %s" % (shape, engine), points, colours[shape], dashed=engine != "ours")
    largest = [max(points) for points in by_series.values() if points]
    if largest:
        x, y = min(largest, key=lambda point: point[1])
        chart.slope_one_through(x, y, "slope 1: memory linear in n")
    return chart


def table_charts(rows):
    """{file stem: Chart}, one chart for each delay in the results."""
    charts = {}
    colours = colour_of(row["command"] for row in rows)
    servers = list(dict.fromkeys(row["server"] for row in rows))
    by_delay = collections.defaultdict(lambda: collections.defaultdict(list))
    for row in rows:
        by_delay[float(row["delay_ms_each_way"])][(row["command"], row["server"])].append(
            (int(row["rows"]), float(row["wall_s"])))
    for delay, series in sorted(by_delay.items(), reverse=True):
        if delay:
            title = "Whole table over HTTPS, round trip %g ms: wall time against rows" % (2 * delay)
            stem = "table-rows-rtt-%gms" % (2 * delay)
        else:
            title = "Whole table over HTTPS, no added delay: wall time against rows"
            stem = "table-rows-no-delay"
        chart = Chart(title, "rows in the list", "wall time, s")
        chart.settings.append("set yrange [0:*]")
        for (command, server), points in series.items():
            chart.add("%s, %s" % (command, server), points, colours[command],
                      dashed=servers.index(server) % 2 == 1)
        charts[stem] = chart
    return charts


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    results, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        sys.exit("charts: no gnuplot here (Debian package %s)" % GNUPLOT_PACKAGE)
    charts = {}
    if (results / "scaling.tsv").exists():
        charts["parse-scaling"] = scaling_chart(read_rows(results / "scaling.tsv"))
    if (results / "peak-memory.tsv").exists():
        charts["peak-memory"] = peak_memory_chart(read_rows(results / "peak-memory.tsv"))
    if (results / "table.tsv").exists():
        charts.update(table_charts(read_rows(results / "table.tsv")))
    out.mkdir(parents=True, exist_ok=True)
    for stem, chart in charts.items():
        if not chart.series:
            continue
        path = out / (stem + ".svg")
        drawn = subprocess.run([gnuplot], input=chart.script(path), text=True, stderr=subprocess.PIPE)
        if drawn.returncode != 0:
            sys.exit("charts: gnuplot failed on %s:\n%s" % (path, drawn.stderr))
        print(path)


if __name__ == "__main__":
    main()
