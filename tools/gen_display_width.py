#!/usr/bin/env python3
"""Writes lib/text/src/display_width_ranges.inc: the code point ranges whose
display width is not 1, from the Unicode database of the Python running this
script. Wide and fullwidth East Asian characters (East_Asian_Width W and F)
take two columns; marks (general categories Mn, Mc and Me), format characters
(Cf), controls (Cc) and the Hangul medial and final jamo (U+1160 to U+11FF,
which join the syllable before them) take none. Unassigned code points take
two in the ranges that the Unicode standard reserves for CJK ideographs (whose
default East_Asian_Width is W) and one elsewhere; Python's database gives them
no width of their own. Everything else takes one.

    python3 tools/gen_display_width.py > lib/text/src/display_width_ranges.inc
"""
import os
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_printable_ranges import runs, write_table  # noqa: E402


# Where unassigned code points default to W (EastAsianWidth.txt).
WIDE_BY_DEFAULT = [(0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF), (0x20000, 0x2FFFD),
                   (0x30000, 0x3FFFD)]


def width(cp):
    if 0x1160 <= cp <= 0x11FF:
        return 0
    character = chr(cp)
    category = unicodedata.category(character)
    if category in ("Mn", "Mc", "Me", "Cf", "Cc"):
        return 0
    if category == "Cn":
        return 2 if any(first <= cp <= last for first, last in WIDE_BY_DEFAULT) else 1
    if unicodedata.east_asian_width(character) in ("W", "F"):
        return 2
    return 1


def main():
    write_table(sys.stdout, "tools/gen_display_width.py",
                ["Code points whose display width is 0 or 2 (all others take 1), as",
                 "sorted, disjoint, inclusive ranges with their width."],
                ["{0x%X, 0x%X, %d}" % r for r in runs(width, 1)])


if __name__ == "__main__":
    main()
