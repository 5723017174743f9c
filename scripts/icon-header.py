#!/usr/bin/env python3
"""Writes a PNG icon as a C++ header the program builds in, for the icon its
window shows (the build runs it on data/icons' 64 x 64 PNG):

    scripts/icon-header.py ICON.png OUT.h

OUT.h defines qv::kWindowIconSize and qv::kWindowIcon, the pixels as
0xAARRGGBB, rows from the top. Exit status 0; 1 with one line on standard
error when ICON.png is not a square 8-bit RGB PNG; 2 for a bad command line.
Only the standard library (png_rgb.py)."""
import os
import sys

from png_rgb import read_png


def header(width, rows):
    words = []
    for row in rows:
        for x in range(width):
            r, g, b = row[3 * x:3 * x + 3]
            words.append("0x%08x" % (0xFF000000 | r << 16 | g << 8 | b))
    lines = [", ".join(words[i:i + 8]) + "," for i in range(0, len(words), 8)]
    return ("// Made by scripts/icon-header.py from the application icon; do not edit.\n"
            "#pragma once\n\n#include <cstdint>\n\nnamespace qv {\n\n"
            "inline constexpr int kWindowIconSize = %d;\n"
            "inline constexpr std::uint32_t kWindowIcon[] = {\n    %s\n};\n\n}  // namespace qv\n"
            % (width, "\n    ".join(lines)))


def main(argv):
    if argv[1:] in (["-h"], ["--help"]):
        print(__doc__)
        return 0
    if len(argv) != 3:
        print("usage: scripts/icon-header.py ICON.png OUT.h", file=sys.stderr)
        return 2
    width, height, rows = read_png(argv[1])
    if width != height:
        print("icon-header.py: %s is %d x %d, not square" % (argv[1], width, height), file=sys.stderr)
        return 1
    text = header(width, rows)
    temporary = argv[2] + ".tmp"
    with open(temporary, "w") as f:
        f.write(text)
    os.replace(temporary, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
