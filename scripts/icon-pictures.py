#!/usr/bin/env python3
"""Makes the application icon from the program itself (`make demo` runs it):
replays tools/replay/demo/icon.replay with quorvalene-replay, which draws the
window as it opens at each size the hicolor icon theme asks for, and puts

  ICON_DIR/hicolor/NxN/apps/APP_ID.png   each frame as drawn
  ICON_DIR/hicolor/scalable/apps/APP_ID.svg
                                         the 512 frame traced: the blue
                                         background and the square's four
                                         corners, so it stays sharp at any size

    scripts/icon-pictures.py REPLAY_TOOL REPLAY_SCRIPT APP_ID ICON_DIR

Exit status 0 on success; 1 with one line on standard error when the tool
fails or a frame is not the picture expected (no square in it); 2 for a bad
command line. Only the standard library (png_rgb.py)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from png_rgb import read_png

TRACED_SIZE = 512


def square_corners(frame, background):
    """The four corners of the convex shape the pixels unlike `background`
    make, in pixel-edge coordinates: the extremes of x + y and x - y, which
    for the square's trapezoid are its corners. None when there is none."""
    width, height, rows = frame
    best = {}
    for y in range(height):
        row = rows[y]
        for x in range(width):
            if tuple(row[3 * x:3 * x + 3]) == background:
                continue
            for key, value in (("tl", -(x + y)), ("br", x + y), ("bl", y - x), ("tr", x - y)):
                if key not in best or value > best[key][0]:
                    best[key] = (value, x, y)
    if not best:
        return None
    # A corner pixel's outer edge: right and bottom edges are one further.
    edge = {"tl": (0, 0), "tr": (1, 0), "br": (1, 1), "bl": (0, 1)}
    return [(best[k][1] + edge[k][0], best[k][2] + edge[k][1]) for k in ("tl", "tr", "br", "bl")]


def colour_at(frame, x, y):
    row = frame[2][y]
    return tuple(row[3 * x:3 * x + 3])


def svg(frame):
    """The frame as a vector picture: its background and the square."""
    width, height, _ = frame
    background = colour_at(frame, 0, 0)
    corners = square_corners(frame, background)
    if corners is None:
        return None
    cx = sum(x for x, _ in corners) // 4
    cy = sum(y for _, y in corners) // 4
    fill = colour_at(frame, min(cx, width - 1), min(cy, height - 1))
    hexes = ["#%02x%02x%02x" % c for c in (background, fill)]
    points = " ".join("%d,%d" % p for p in corners)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
            '  <rect width="%d" height="%d" fill="%s"/>\n'
            '  <polygon points="%s" fill="%s"/>\n'
            '</svg>\n') % (width, height, width, height, width, height, hexes[0], points, hexes[1])


def main(argv):
    if argv[1:] in (["-h"], ["--help"]):
        print(__doc__)
        return 0
    if len(argv) != 5:
        print("usage: scripts/icon-pictures.py REPLAY_TOOL REPLAY_SCRIPT APP_ID ICON_DIR", file=sys.stderr)
        return 2
    tool, script, app_id, icon_dir = argv[1:]
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run([tool, "--out", out, script], stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            print("icon-pictures.py: %s failed: %s" % (tool, run.stderr.strip()), file=sys.stderr)
            return 1
        sizes = sorted(int(m.group(1)) for m in (re.fullmatch(r"(\d+)\.png", n) for n in os.listdir(out)) if m)
        if TRACED_SIZE not in sizes:
            print("icon-pictures.py: %s wrote no %d.png" % (script, TRACED_SIZE), file=sys.stderr)
            return 1
        for size in sizes:
            folder = os.path.join(icon_dir, "hicolor", "%dx%d" % (size, size), "apps")
            os.makedirs(folder, exist_ok=True)
            shutil.copyfile(os.path.join(out, "%d.png" % size), os.path.join(folder, app_id + ".png"))
        picture = svg(read_png(os.path.join(out, "%d.png" % TRACED_SIZE)))
        if picture is None:
            print("icon-pictures.py: the %d frame shows no square" % TRACED_SIZE, file=sys.stderr)
            return 1
        folder = os.path.join(icon_dir, "hicolor", "scalable", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, app_id + ".svg"), "w") as f:
            f.write(picture)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
