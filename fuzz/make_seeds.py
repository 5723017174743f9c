#!/usr/bin/env python3
"""Writes the hand-made seeds of fuzz/corpus/. Each harness reads its bytes
front to back (fuzz_bytes.h); the op numbers come from fuzz_ops.h, the
operand encodings below follow the harness sources. Inputs the fuzzers
found are kept beside these seeds.

    fuzz/make_seeds.py            writes the seeds
    fuzz/make_seeds.py --check    exits 1 when a seed on disk is not what
                                  this script makes (the tests run it)"""
import os
import re
import struct
import sys
from types import SimpleNamespace

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = {}  # (target, name) -> bytes


def write(target, name, data):
    SEEDS[(target, name)] = data if isinstance(data, bytes) else data.encode()


def read_ops(enum):
    """The enumerators of `enum class ENUM` in fuzz_ops.h, by name."""
    with open(os.path.join(HERE, "fuzz_ops.h")) as f:
        text = f.read()
    body = re.search(r"enum class %s\b[^{]*\{(.*?)\};" % enum, text, re.S)
    if body is None:
        sys.exit("make_seeds.py: no enum class %s in fuzz_ops.h" % enum)
    ops = {}
    for line in body.group(1).splitlines():
        line = line.split("//")[0].strip()
        if not line:
            continue
        m = re.fullmatch(r"(\w+) = (\d+),", line)
        if m is None:
            sys.exit("make_seeds.py: fuzz_ops.h, %s: not one `Name = number,` a line: %r" % (enum, line))
        ops[m.group(1)] = int(m.group(2))
    if "Count" not in ops or any(v >= ops["Count"] for k, v in ops.items() if k != "Count"):
        sys.exit("make_seeds.py: fuzz_ops.h, %s: needs a Count above every op" % enum)
    return SimpleNamespace(**ops)


# --- message_stream: one op byte (below MessageOp::Count), then its operands.
M = read_ops("MessageOp")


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
write(ms, "frames", bytes([M.Frame] * 3))
write(ms, "click-square", bytes([M.Frame, M.Click, 0, 0, M.Frame, M.Click, 10, 250, M.Frame]))
write(ms, "click-background", bytes([M.Frame, M.Click, 100, 100, M.Frame]))
write(ms, "drag-orbit", bytes([M.Frame, M.Drag]) + coord(100) + coord(100) + bytes([3]) +
      coord(140) + coord(100) + coord(180) + coord(90) + coord(220) + coord(80) +
      coord(220) + coord(80) + bytes([M.Frame, M.Click, 0, 0, M.Frame]))
write(ms, "wheel-through-zero", bytes([M.Frame] + [M.Wheel, 0, *word(120)] * 6 + [M.Frame, M.Click, 0, 0, M.Frame]))
write(ms, "resize-edges", bytes([M.Frame]) +
      bytes([M.Resize]) + side_edge(0) + side_edge(0) + bytes([0, M.Frame]) +       # 0 x 0
      bytes([M.Resize]) + side_edge(1) + side_edge(1) + bytes([0, M.Frame]) +       # 1 x 1
      bytes([M.Resize]) + side(333) + side(111) + bytes([0, M.Frame]) +             # odd
      bytes([M.Resize]) + side_edge(10) + side_edge(11) + bytes([2, M.Frame]) +     # 3840 x 2160
      bytes([M.Resize]) + side_edge(14) + side_edge(1) + bytes([0, M.Frame]) +      # 16385 x 1
      bytes([M.Resize]) + side_edge(15) + side_edge(15) + bytes([0, M.Frame]) +     # 32767 x 32767
      bytes([M.Resize]) + side(320) + side(240) + bytes([0, M.Frame, M.Click, 0, 0, M.Frame]))
write(ms, "minimise-restore", bytes([M.Frame, M.Show, 6, M.Frame, M.Click, 0, 0, M.Show, 9, M.Frame, M.Click, 0, 0, M.Frame]))
write(ms, "capture-lost-mid-drag", bytes([M.Button, 2]) + coord(100) + coord(100) + bytes([M.LoseCapture, M.Move]) +
      coord(200) + coord(150) + bytes([M.Pump, M.Frame, M.Button, 3]) + coord(200) + coord(150) + bytes([M.Frame]))
write(ms, "size-message-signed-words", bytes([M.Send, 2]) + wparam_raw(0) + lparam_words(0x8000, 0x7FFF) +
      bytes([M.Frame, M.Send, 2]) + wparam_raw(0) + lparam_words(0xFFFF, 0xFFFF) + bytes([M.Frame, M.Send, 2]) +
      wparam_raw(0) + lparam_words(200, 150) + bytes([M.Frame, M.Click, 0, 0, M.Frame]))
write(ms, "wheel-message-extremes", bytes([M.Send, 18]) + wparam_raw(0x80000000) + lparam_words(0, 0) +
      bytes([M.Post, 18]) + wparam_raw(0x7FFF0000) + lparam_words(0x7FFF, 0x8000) + bytes([M.Pump, M.Frame]))
write(ms, "user-messages", bytes([M.Post, 250, 0, 0]) + wparam_raw(-1) + bytes([1]) + struct.pack("<q", -1) +
      bytes([M.Send, 255, 0xFF, 0x7B]) + wparam_raw(7) + lparam_words(1, 2) + bytes([M.Pump, M.Frame]))
write(ms, "close", bytes([M.Frame, M.Close, M.Pump, M.Frame]))
write(ms, "close-message-then-input", bytes([M.Send, 7]) + wparam_raw(0) + lparam_words(0, 0) +
      bytes([M.Frame, M.Click, 0, 0, M.Move]) + coord(5) + coord(5))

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

# --- device: window size, creation parameters, then op bytes (below
# DeviceOp::Count) and their operands.
D = read_ops("DeviceOp")


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def back_buffer_side(n):  # BackBufferSide(): a pick p >= 36 gives 1 + p % 96
    assert 1 <= n <= 96
    return bytes([n + 95])


def dev_params(width, height):
    # X8R8G8B8, one back buffer, no multisampling, discard, the window,
    # windowed, a D16 depth buffer, immediate presents, no refresh rate.
    return back_buffer_side(width) + back_buffer_side(height) + bytes([0, 1, 1, 1, 1, 1, 1, 1, 0, 1])


def present():  # no source rect, the device's own window
    return bytes([D.Present, 1, 1])


def clear_target(argb):  # no rects, D3DCLEAR_TARGET, the colour, z 1.0, stencil 0
    return bytes([D.Clear, 0, 1, 1]) + u32(argb) + bytes([2]) + u32(0)


HAL = bytes([1, 1])  # hardware vertex processing, a HAL device

write("device", "clear-present", bytes([40, 30]) + dev_params(64, 48) + HAL +
      bytes([D.BeginScene]) + clear_target(0xFF0000FF) + bytes([D.EndScene]) + present())

# A 48-byte buffer (Small() pick 48) of three XYZ|DIFFUSE vertices, each
# three Float() picks, one ignored pick and a colour; drawn as a list.
vertices = b"".join(bytes(xyz) + bytes([0]) + u32(c) for xyz, c in
                    [((3, 3, 4), 0xFFFF0000), ((2, 3, 4), 0xFF00FF00), ((3, 2, 4), 0xFFFFFFFF)])
write("device", "buffer-draw", bytes([40, 30]) + dev_params(40, 30) + HAL +
      bytes([D.CreateVertexBuffer, 1, 48, 1, 0, 0, 1]) + vertices +
      bytes([D.SetFvf, 0, D.SetStreamSource, 1, 1, 0, 0, 16]) +
      bytes([D.BeginScene]) + clear_target(0xFF000000) +
      bytes([D.DrawPrimitive, 4, 0, 1, D.EndScene]) + present())

write("device", "reset-sizes", bytes([30, 30]) + dev_params(30, 30) + HAL +
      bytes([D.Reset]) + dev_params(7, 8) + present() +
      bytes([D.Reset]) + dev_params(1, 1) + bytes([D.BeginScene]) + clear_target(0xFF00FF00) +
      bytes([D.EndScene]) + present() +
      bytes([D.Reset]) + dev_params(96, 2) + present())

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


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] not in ([], ["--check"]):
        sys.exit("usage: fuzz/make_seeds.py [--check]")
    stale = []
    for (target, name), data in sorted(SEEDS.items()):
        path = os.path.join(HERE, "corpus", target, name)
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() == data:
                        continue
            except FileNotFoundError:
                pass
            stale.append(os.path.relpath(path, os.path.dirname(HERE)))
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    if stale:
        print("make_seeds.py: seeds that differ from what fuzz_ops.h and this script make "
              "(run fuzz/make_seeds.py):\n  " + "\n  ".join(stale), file=sys.stderr)
        sys.exit(1)


main()
