#!/usr/bin/env python3
"""The benchmarks' chart script (bench/charts.py), run on the small results
files in tests/data/bench-results, so that it keeps working between
benchmark runs: it must exit 0 and write a well-formed SVG for each chart,
whose legend names every series of its results file. The figures themselves
are not checked.

    python3 tests/bench_charts_test.py [unittest options]

Exits 77 (skipped) without gnuplot (Debian package gnuplot-nox), except under
CI=true, where that is a failure.
"""
import csv
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHARTS = ROOT / "bench" / "charts.py"
RESULTS = ROOT / "tests" / "data" / "bench-results"
SVG = "{http://www.w3.org/2000/svg}"


def rows(name):
    with open(RESULTS / name, newline="") as results:
        return list(csv.DictReader(results, delimiter="\t"))


def texts(svg):
    root = ElementTree.parse(svg).getroot()
    if root.tag != SVG + "svg":
        raise AssertionError("%s: the root element is %s, not svg" % (svg, root.tag))
    return {"".join(element.itertext()).strip() for element in root.iter(SVG + "text")}


class ChartScript(unittest.TestCase):
    def draw(self, results):
        out = pathlib.Path(tempfile.mkdtemp(prefix="reporow-charts-"))
        self.addCleanup(shutil.rmtree, out)
        drawn = subprocess.run([sys.executable, str(CHARTS), str(results), str(out)], capture_output=True,
                               text=True, timeout=120)
        self.assertEqual(drawn.returncode, 0, drawn.stderr)
        written = sorted(pathlib.Path(line).name for line in drawn.stdout.splitlines())
        self.assertEqual(written, sorted(path.name for path in out.iterdir()))
        return out, written

    def test_every_chart_is_well_formed_svg_naming_every_series(self):
        out, written = self.draw(RESULTS)
        self.assertEqual(written, ["parse-scaling.svg", "peak-memory.svg", "table-rows-no-delay.svg",
                                   "table-rows-rtt-50ms.svg"])
        scaling = texts(out / "parse-scaling.svg")
        for row in rows("scaling.tsv"):
            self.assertIn("%s, %s" % (row["shape"], row["engine"]), scaling)
        self.assertTrue(any(text.startswith("slope 1") for text in scaling), scaling)
        memory = texts(out / "peak-memory.svg")
        for row in rows("peak-memory.tsv"):
            if row["shape"] != "empty":  # the process itself: the floor, not a series
                self.assertIn("%s, %s" % (row["shape"], row["engine"]), memory)
        for row in rows("table.tsv"):
            chart = "table-rows-rtt-%gms.svg" % (2 * float(row["delay_ms_each_way"])) \
                if float(row["delay_ms_each_way"]) else "table-rows-no-delay.svg"
            self.assertIn("%s, %s" % (row["command"], row["server"]), texts(out / chart))

    def test_a_missing_results_file_leaves_out_its_chart_only(self):
        partial = pathlib.Path(tempfile.mkdtemp(prefix="reporow-results-"))
        self.addCleanup(shutil.rmtree, partial)
        shutil.copy(RESULTS / "table.tsv", partial)
        out, written = self.draw(partial)
        self.assertEqual(written, ["table-rows-no-delay.svg", "table-rows-rtt-50ms.svg"])
        for name in written:
            texts(out / name)


if __name__ == "__main__":
    if shutil.which("gnuplot") is None:
        print("bench_charts_test: no gnuplot (Debian package gnuplot-nox)", file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") == "true" else 77)
    unittest.main()
