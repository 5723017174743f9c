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

Only the standard library: the PNGs are read and written with zlib."""
import json
import os
import struct
import subprocess
import sys
import zlib

CLICK = (160, 120)
CLICKED_ROWS = (120, 119, 121)  # the replay script's clicks at x = 160, in its order
EDGE_Y = 120  # the square's near edge on screen at the default view (docs/picking.md)


def read_png(path):
    """An 8-bit RGB PNG as (width, height, rows of bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("picking-pictures.py: %s is not a PNG" % path)
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if (depth, colour) != (8, 2):
                sys.exit("picking-pictures.py: %s is not 8-bit RGB" % path)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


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
