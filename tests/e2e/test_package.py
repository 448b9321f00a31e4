#!/usr/bin/env python3
"""The Debian package, built with CPack from the current build and checked as
a user would get it: its file name, file list and modes, its control fields
(Depends as dpkg-shlibdeps computed it, covering every library the binaries
link), its manual pages and copyright file, and the unpacked commands run from
a temporary root against the demo page on 127.0.0.1. Nothing is installed on
the machine: the package and its unpacked tree are in a temporary folder,
removed at the end.

    python3 tests/e2e/test_package.py CPACK BUILD_DIR VERSION [unittest options]

Exits 77 (skipped) when a packaging tool is missing, except under CI=true.
"""
import gzip
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from expected import HEADER, row, usage  # noqa: E402
from servers import clean_environment  # noqa: E402

# The commands the package ships, each with its manual page in section 1
# (a new command joins this list).
COMMANDS = ("reporow", "reporow-table")
SOURCE = pathlib.Path(__file__).resolve().parent.parent.parent
# The README and the documents beside it, in their places (so that the README's
# links hold), and the copyright file.
DOCS = ("README.md", "copyright",
        *sorted(str(path.relative_to(SOURCE)) for path in SOURCE.glob("docs/*.md")),
        *sorted(str(path.relative_to(SOURCE)) for path in SOURCE.glob("docs/charts/*.svg")))
TOOLS = ("dpkg", "dpkg-deb", "dpkg-query", "dpkg-shlibdeps", "file", "readelf")
DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo.py")

CPACK = BUILD_DIR = VERSION = None  # set from the command line


def output(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          timeout=120).stdout.decode()


def dependencies(field):
    """Depends as {package: [version relations]}; alternatives count as listed."""
    if not field.strip():
        raise AssertionError("the package has no Depends field")
    listed = {}
    for entry in field.split(","):
        for alternative in entry.split("|"):
            match = re.fullmatch(r"\s*([a-z0-9][a-z0-9+.-]+)(?::\w+)?\s*(?:\(([^)]*)\))?\s*",
                                 alternative)
            if not match:
                raise AssertionError("Depends entry does not parse: %r" % alternative)
            listed.setdefault(match.group(1), []).append(match.group(2))
    return listed


def packages_shipping(soname):
    """The installed packages that ship a file named soname."""
    result = subprocess.run(["dpkg-query", "-S", "*/" + soname], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, timeout=60)
    return {line.split(":")[0].split(",")[0] for line in result.stdout.decode().splitlines()}


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="reporow-package-")
        cls.addClassCleanup(cls.scratch.cleanup)
        out = os.path.join(cls.scratch.name, "out")
        built = subprocess.run([CPACK, "-G", "DEB", "--config",
                                os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", out],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, timeout=600)
        if built.returncode != 0:
            raise AssertionError("cpack failed:\n" + built.stdout.decode(errors="replace"))
        cls.arch = output("dpkg", "--print-architecture").strip()
        cls.debs = sorted(name for name in os.listdir(out) if name.endswith(".deb"))
        cls.deb = os.path.join(out, "reporow_%s_%s.deb" % (VERSION, cls.arch))
        cls.root = os.path.join(cls.scratch.name, "root")
        if os.path.exists(cls.deb):
            subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True, timeout=60)

    def setUp(self):
        self.assertEqual(self.debs, [os.path.basename(self.deb)])

    def field(self, name):
        return output("dpkg-deb", "-f", self.deb, name).rstrip("\n")

    def test_file_list_modes_and_owners(self):
        expected = {}
        for command in COMMANDS:
            expected["./usr/bin/" + command] = "-rwxr-xr-x"
            expected["./usr/share/man/man1/%s.1.gz" % command] = "-rw-r--r--"
        for doc in DOCS:
            expected["./usr/share/doc/reporow/" + doc] = "-rw-r--r--"
        folders = set()
        for path in expected:
            while (path := os.path.dirname(path)) != ".":
                folders.add(path + "/")
        files, listed_folders = {}, set()
        for line in output("dpkg-deb", "-c", self.deb).splitlines():
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            if mode.startswith("d"):
                self.assertEqual(mode, "drwxr-xr-x", line)
                listed_folders.add(path)
            else:
                files[path] = mode
        self.assertEqual(files, expected)
        # No folder that holds nothing of ours ("./" is the archive's own root).
        self.assertEqual(listed_folders - {"./"}, folders)

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "reporow")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), self.arch)
        self.assertRegex(self.field("Maintainer"), r"^[^<>\n]+ <[^@<>\s]+@[^@<>\s]+>$")
        self.assertEqual(self.field("Section"), "utils")
        self.assertRegex(self.field("Homepage"), r"^https://\S+$")
        summary, *body = self.field("Description").split("\n")
        self.assertTrue(summary and len(summary) <= 80 and body, summary)
        for line in body:
            self.assertTrue(line.startswith(" ") and len(line) <= 80, line)

    def test_depends_covers_every_linked_library_with_versions(self):
        listed = dependencies(self.field("Depends"))
        # dpkg-shlibdeps gives a minimum version where the library's package
        # declares one: the C library and libcurl do (a sanitizer runtime may not).
        for package in ("libc6", "libcurl4"):
            self.assertIn(package, listed)
            self.assertRegex(listed[package][0] or "", r"^>= \S+$", package)
        for command in COMMANDS:
            dynamic = output("readelf", "-d", os.path.join(self.root, "usr/bin", command))
            self.assertNotRegex(dynamic, r"\((RPATH|RUNPATH)\)", command)
            sonames = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
            self.assertIn("libcurl.so.4", sonames)
            for soname in sonames:
                shipping = packages_shipping(soname)
                self.assertTrue(shipping & listed.keys(),
                                "%s needs %s, from %s; Depends names none of them"
                                % (command, soname, sorted(shipping) or "no package"))

    def test_commands_are_stripped_executables(self):
        for command in COMMANDS:
            kind = output("file", "--brief", os.path.join(self.root, "usr/bin", command))
            self.assertRegex(kind, r"^ELF .* executable, .*, stripped$", command)

    def test_manual_pages_show_the_version(self):
        for command in COMMANDS:
            with gzip.open(os.path.join(self.root, "usr/share/man/man1/%s.1.gz" % command)) as page:
                text = page.read().decode()
            title = re.search(r"^\.TH .*$", text, re.M)
            self.assertIsNotNone(title, command)
            self.assertIn('"reporow %s"' % VERSION, title.group(0))

    def test_copyright_file_is_machine_readable(self):
        with open(os.path.join(self.root, "usr/share/doc/reporow/copyright")) as copyright:
            paragraphs = [p for p in copyright.read().split("\n\n") if p.strip()]
        fields = []
        for paragraph in paragraphs:
            names = re.findall(r"^([A-Za-z-]+):", paragraph, re.M)
            fields.append((names, paragraph))
        header_names, header = fields[0]
        self.assertTrue(header.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("Upstream-Name", header_names)
        files = [p for names, p in fields if names[0] == "Files"]
        self.assertTrue(files and re.search(r"^Files: \*$", files[0], re.M))
        texts = {re.match(r"License: (\S+)", p).group(1) for names, p in fields
                 if names[0] == "License"}
        for paragraph in files:
            self.assertRegex(paragraph, r"(?m)^Copyright: \S")
            short_name = re.search(r"(?m)^License: (\S+)$", paragraph)
            self.assertIsNotNone(short_name, paragraph)
            self.assertIn(short_name.group(1), texts, "no text for that licence")

    def test_unpacked_reporow_runs(self):
        binary = os.path.join(self.root, "usr/bin/reporow")
        plain = subprocess.run([binary], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, env=clean_environment(), timeout=60)
        self.assertEqual((plain.returncode, plain.stdout, plain.stderr), (0, b"", usage(binary)))

        demo = subprocess.run([sys.executable, DEMO, binary], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              env=clean_environment(), timeout=60)
        self.assertEqual(demo.returncode, 0, demo.stderr)
        url = re.match(rb"\$ reporow -isFirst -url=(http://127\.0\.0\.1:\d+/\S+)\n",
                       demo.stderr).group(1).decode()
        self.assertEqual(demo.stdout, HEADER + row(
            "hello-table", url, "A sample repository page, served from your own machine",
            "/demo-owner/hello-table"))


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: test_package.py CPACK BUILD_DIR VERSION [unittest options]")
    CPACK, BUILD_DIR, VERSION = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print("test_package: %s missing (Debian packages dpkg-dev, file, binutils)"
              % ", ".join(missing), file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") == "true" else 77)
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
