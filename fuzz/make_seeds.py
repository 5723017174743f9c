#!/usr/bin/env python3
"""Writes the hand-made seeds of fuzz/corpus/. Each harness reads its bytes
front to back (fuzz_bytes.h); the encodings below follow the op tables in
the harness sources. Inputs the fuzzers found are kept beside these seeds."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


# --- message_stream: one op byte (mod 14), then its operands.
FRAME, PUMP, CLICK, DRAG = 13, 9, 10, 11
MOVE, BUTTON, WHEEL, RESIZE, LOSE, CLOSE, SHOW, SEND, POST = 2, 3, 4, 5, 6, 7, 8, 0, 1


def coord(v):  # Coordinate(): pick >= 17 and < 240 reads U16 % 400 - 40
    return bytes([200]) + struct.pack("<H", v + 40)


def side(v):  # Side(): pick in [44, 250) reads U16 % 700
    return bytes([100]) + struct.pack("<H", v)


def side_edge(index):  # Side(): pick < 44 takes edge index % 22
    return bytes([index])


def word(v):  # Word(): pick >= 26 reads a raw U16
    return bytes([200]) + struct.pack("<H", v & 0xFFFF)


def lparam_words(lo, hi):
    return bytes([0]) + word(lo) + word(hi)


def wparam_raw(v):
    return bytes([1]) + struct.pack("<Q", v & 0xFFFFFFFFFFFFFFFF)


ms = "message_stream"
write(ms, "frames", bytes([FRAME] * 3))
write(ms, "click-square", bytes([FRAME, CLICK, 0, 0, FRAME, CLICK, 10, 250, FRAME]))
write(ms, "click-background", bytes([FRAME, CLICK, 100, 100, FRAME]))
write(ms, "drag-orbit", bytes([FRAME, DRAG]) + coord(100) + coord(100) + bytes([3]) +
      coord(140) + coord(100) + coord(180) + coord(90) + coord(220) + coord(80) +
      coord(220) + coord(80) + bytes([FRAME, CLICK, 0, 0, FRAME]))
write(ms, "wheel-through-zero", bytes([FRAME] + [WHEEL, 0, *word(120)] * 6 + [FRAME, CLICK, 0, 0, FRAME]))
write(ms, "resize-edges", bytes([FRAME]) +
      bytes([RESIZE]) + side_edge(0) + side_edge(0) + bytes([0, FRAME]) +       # 0 x 0
      bytes([RESIZE]) + side_edge(1) + side_edge(1) + bytes([0, FRAME]) +       # 1 x 1
      bytes([RESIZE]) + side(333) + side(111) + bytes([0, FRAME]) +             # odd
      bytes([RESIZE]) + side_edge(10) + side_edge(11) + bytes([2, FRAME]) +     # 3840 x 2160
      bytes([RESIZE]) + side_edge(14) + side_edge(1) + bytes([0, FRAME]) +      # 16385 x 1
      bytes([RESIZE]) + side_edge(15) + side_edge(15) + bytes([0, FRAME]) +     # 32767 x 32767
      bytes([RESIZE]) + side(320) + side(240) + bytes([0, FRAME, CLICK, 0, 0, FRAME]))
write(ms, "minimise-restore", bytes([FRAME, SHOW, 6, FRAME, CLICK, 0, 0, SHOW, 9, FRAME, CLICK, 0, 0, FRAME]))
write(ms, "capture-lost-mid-drag", bytes([BUTTON, 2]) + coord(100) + coord(100) + bytes([LOSE, MOVE]) +
      coord(200) + coord(150) + bytes([PUMP, FRAME, BUTTON, 3]) + coord(200) + coord(150) + bytes([FRAME]))
write(ms, "size-message-signed-words", bytes([SEND, 2]) + wparam_raw(0) + lparam_words(0x8000, 0x7FFF) +
      bytes([FRAME, SEND, 2]) + wparam_raw(0) + lparam_words(0xFFFF, 0xFFFF) + bytes([FRAME, SEND, 2]) +
      wparam_raw(0) + lparam_words(200, 150) + bytes([FRAME, CLICK, 0, 0, FRAME]))
write(ms, "wheel-message-extremes", bytes([SEND, 18]) + wparam_raw(0x80000000) + lparam_words(0, 0) +
      bytes([POST, 18]) + wparam_raw(0x7FFF0000) + lparam_words(0x7FFF, 0x8000) + bytes([PUMP, FRAME]))
write(ms, "user-messages", bytes([POST, 250, 0, 0]) + wparam_raw(-1) + bytes([1]) + struct.pack("<q", -1) +
      bytes([SEND, 255, 0xFF, 0x7B]) + wparam_raw(7) + lparam_words(1, 2) + bytes([PUMP, FRAME]))
write(ms, "close", bytes([FRAME, CLOSE, PUMP, FRAME]))
write(ms, "close-message-then-input", bytes([SEND, 7]) + wparam_raw(0) + lparam_words(0, 0) +
      bytes([FRAME, CLICK, 0, 0, MOVE]) + coord(5) + coord(5))

# --- raster: per draw a header (format, sizes, depth, matrices, viewport,
# states, layout, primitive, vertices), then the clears.
def f(pick):  # Bytes::Float() special-value index
    return bytes([pick])


def identity():
    return bytes([0])


def triangle_draw(fmt, w, h, depth_kind, z_on, verts, prim_strip=0, vp=(0, 0, None, None)):
    out = bytes([fmt, w - 1, h - 1, 0, 7, depth_kind])
    if depth_kind == 2:
        out += bytes([w - 2 if w > 2 else 0, h - 2 if h > 2 else 0])
    out += bytes([0, 9]) + identity() * 3
    vx, vy, vw, vh = vp
    out += bytes([vx, vy, 180 if vw is None else vw, 180 if vh is None else vh])
    out += bytes([1, 1])  # minZ 0, maxZ 1
    out += bytes([(1 if z_on else 0) | 2, 3, 0]) + struct.pack("<I", 0)
    out += bytes([1, 1, 0])  # layout: XYZ|DIFFUSE, stride as decoded
    out += bytes([prim_strip, len(verts), 1, len(verts) // 3 if not prim_strip else len(verts) - 2])
    for (x, y, z, c) in verts:
        out += f(x) + f(y) + f(z) + struct.pack("<I", c)
    return out


def clears(n_rects, argb, z_pick):
    out = bytes([n_rects])
    for i in range(n_rects):
        out += bytes([i, i, 10 + i, 12 + i])
    return out + struct.pack("<I", argb) + f(z_pick)


# Float picks: 0 -> 0, 2 -> 1, 3 -> -1, 4 -> 0.5, 14 -> NaN, 12 -> +inf, 8 -> 1e38.
tri = [(3, 3, 0, 0xFFFFFFFF), (2, 3, 4, 0xFFFF0000), (3, 2, 2, 0xFF00FF00)]
write("raster", "triangle-32bit", triangle_draw(0, 24, 16, 1, True, tri) + clears(2, 0xFF0000FF, 2))
write("raster", "triangle-565-small-depth", triangle_draw(2, 9, 7, 2, True, tri) + clears(0, 0x12345678, 4))
write("raster", "strip-nan-inf", triangle_draw(1, 16, 16, 0, False,
      [(14, 3, 0, 1), (2, 12, 4, 2), (3, 2, 8, 3), (4, 4, 4, 4)], prim_strip=1) + clears(3, 0, 14))
write("raster", "viewport-corner", triangle_draw(0, 30, 20, 1, True, tri, vp=(25, 15, 5, 5)) + clears(1, 7, 12))

# --- device: window size, creation parameters, then op bytes (mod 15).
def dev_params():
    return bytes([0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0])


write("device", "clear-present", bytes([64, 48]) + dev_params() + bytes([1, 1]) +
      bytes([9, 8, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 10, 11, 0]))
write("device", "buffer-draw", bytes([40, 30]) + dev_params() + bytes([1, 1]) +
      bytes([4, 48, 1, 0, 0, 0]) + bytes([2, 3, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 3, 2, 0, 0] * 3) +
      bytes([3, 0, 6, 1, 0, 16, 9, 7, 5, 0, 1, 10, 11, 0]))
write("device", "reset-sizes", bytes([30, 30]) + dev_params() + bytes([1, 1]) +
      bytes([12, 7, 8, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 11, 0, 12, 7, 0, 0]))

# --- script: replay script text.
write("script", "click-and-shot", "size 320 240\nframe\nldown 160 100\nlup 160 100\nframe 3\nshot out/click.png\nstate\n")
write("script", "drag-gif", "gif-start drag.gif 4\nrdown 100 100\nmove 150 100 # orbit\nrup 150 100\nframe 10\ngif-end\n")
write("script", "edges", "size 0 0\r\nsize 16384 1\nmove -32768 32767\nwheel -120\ncapture-lost\n\t# only a comment\n\nframe 100000\n")
write("script", "refused-size", "size 16385 1\n")
write("script", "refused-path", "shot ../outside.png\n")
write("script", "refused-word", "frame 1\nbogus \x01\xff arguments\n")
write("script", "unbalanced-gif", "gif-end\n")
write("script", "recording", "# recorded\nmove 10 20\nafter 0 move 11 21\nafter 2 rdown 11 21\nmdown 5 5\nmup 5 5\nframe 2\nafter 1 size 0 0\n")
write("script", "refused-after", "after 0 frame 2\n")
