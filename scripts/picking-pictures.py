#!/usr/bin/env python3
"""Makes the pictures of docs/picking.md from the program itself (`make demo`
runs it): replays tools/replay/demo/picking.replay with quorvalene-replay,
which writes the frames before and after a click on (160, 120) and reports
what each click hit, then draws from those frames

  near-edge-zoom.png  the pixels around (160, 120), 16 times, before and
                      after the click, the clicked pixel outlined in yellow
  near-edge.svg       the same pixels as a diagram: pixel centres, the
                      square's near edge on row 120, what each row gives

    scripts/picking-pictures.py REPLAY_TOOL REPLAY_SCRIPT OUT_DIR

Only the standard library: the PNGs are read and written with zlib
(png_rgb.py)."""
import json
import os
import subprocess
import sys

from png_rgb import read_png, write_png

CLICK = (160, 120)
CLICKED_ROWS = (120, 119, 121)  # the replay script's clicks at x = 160, in its order
EDGE_Y = 120  # the square's near edge on screen at the default view (docs/picking.md)


def rgb(frame, x, y):
    row = frame[2][y]
    return tuple(row[3 * x:3 * x + 3])


def zoom(path, before, after):
    """Both frames around the click, each pixel a 16 x 16 block."""
    x0, y0, w, h, scale, gap = CLICK[0] - 10, CLICK[1] - 6, 21, 13, 16, 12
    mark, grid, paper = (255, 200, 0), (128, 128, 128), (235, 235, 235)
    panel = w * scale

    def pixel(px, py):
        if panel <= px < panel + gap:
            return paper
        frame = before if px < panel else after
        lx = px if px < panel else px - panel - gap
        cx, cy = x0 + lx // scale, y0 + py // scale
        ix, iy = lx % scale, py % scale
        if (cx, cy) == CLICK and (ix < 2 or iy < 2 or ix >= scale - 2 or iy >= scale - 2):
            return mark
        if ix == 0 or iy == 0:
            return grid
        if 7 <= ix <= 8 and 7 <= iy <= 8:  # the pixel centre, where the rasterizer samples
            return grid
        return rgb(frame, cx, cy)

    write_png(path, 2 * panel + gap, h * scale, pixel)


def diagram(path, before, states):
    """The pixels next to the click as an SVG: centres, the edge, the rows."""
    cols = range(CLICK[0] - 4, CLICK[0] + 5)
    rows = range(EDGE_Y - 3, EDGE_Y + 4)
    cell, left, top = 48, 60, 40
    width = left + cell * len(cols) + 420
    height = top + cell * len(rows) + 50
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
           'font-family="sans-serif" font-size="13">' % (width, height, width, height),
           '<rect width="%d" height="%d" fill="#ffffff"/>' % (width, height)]
    for j, y in enumerate(rows):
        for i, x in enumerate(cols):
            r, g, b = rgb(before, x, y)
            out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="#%02x%02x%02x" stroke="#888888"/>' %
                       (left + i * cell, top + j * cell, cell, cell, r, g, b))
            dot = "#444444" if (r, g, b) == (255, 255, 255) else "#ffffff"
            out.append('<circle cx="%d" cy="%d" r="3" fill="%s"/>' %
                       (left + i * cell + cell // 2, top + j * cell + cell // 2, dot))
        out.append('<text x="%d" y="%d" text-anchor="end">%d</text>' % (left - 8, top + j * cell + cell // 2 + 5, y))
    for i, x in enumerate(cols):
        out.append('<text x="%d" y="%d" text-anchor="middle">%d</text>' % (left + i * cell + cell // 2, top - 8, x))
    # The edge runs through the centres of its row: y = 120 exactly.
    edge = top + (EDGE_Y - rows[0]) * cell + cell // 2
    right = left + cell * len(cols)
    out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#ff8c00" stroke-width="3"/>' %
               (left - 4, edge, right + 4, edge))
    i = list(cols).index(CLICK[0])
    out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#ffc800" stroke-width="3"/>' %
               (left + i * cell + 2, edge - cell // 2 + 2, cell - 4, cell - 4))
    notes = {}
    background = rgb(before, 0, 0)
    for y in CLICKED_ROWS:
        s = states[y]["click"]
        drawn = rgb(before, CLICK[0], y) != background
        hit = "a click hits, z = %.4g" % s["point"]["z"] if s["hit"] else "a click misses"
        notes[y] = ("drawn" if drawn else "not drawn") + "; " + hit
    labels = {
        EDGE_Y - 1: ["row 119: centres inside the square", notes[119]],
        EDGE_Y: ["row 120: centres on the near edge (y = 120.0)", "the top-left rule leaves a bottom edge out: " +
                 notes[120].split(";")[0], "the ray test counts an edge:" + notes[120].split(";")[1]],
        EDGE_Y + 1: ["row 121: centres outside", notes[121]],
    }
    for y, lines in labels.items():
        base = top + (y - rows[0]) * cell + cell // 2 - 7 * (len(lines) - 1) + 5
        for k, text in enumerate(lines):
            out.append('<text x="%d" y="%d">%s</text>' % (right + 16, base + 15 * k, text))
    out.append('<text x="%d" y="%d" fill="#ff8c00">the square\'s near edge, (0, 0, 0) to (1, 0, 0)</text>' %
               (left, top + cell * len(rows) + 22))
    out.append('<text x="%d" y="%d">the square lies above the edge; the outlined pixel is the click (160, 120)</text>' %
               (left, top + cell * len(rows) + 40))
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: scripts/picking-pictures.py REPLAY_TOOL REPLAY_SCRIPT OUT_DIR")
    tool, script, out = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    run = subprocess.run([tool, "--log", "--out", out, script], stdout=subprocess.PIPE, check=True, text=True)
    lines = [json.loads(line) for line in run.stdout.splitlines() if line.strip()]
    if len(lines) != 3:
        sys.exit("picking-pictures.py: %s gave %d states, not 3" % (script, len(lines)))
    states = dict(zip(CLICKED_ROWS, lines))
    before = read_png(os.path.join(out, "frame-before.png"))
    after = read_png(os.path.join(out, "frame-after.png"))
    zoom(os.path.join(out, "near-edge-zoom.png"), before, after)
    diagram(os.path.join(out, "near-edge.svg"), before, states)


main()
