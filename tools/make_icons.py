#!/usr/bin/env python3
"""Writes the button icons of the control panel into Kinoset/qml/control/icons/.

    python3 tools/make_icons.py [output dir]

transition.png          16 x 16 RGBA: a right-pointing amber triangle, transparent ground
playing_transition.png  16 x 16 RGBA: the same triangle in green
disabled.png            16 x 16 RGBA: a red prohibition disc (red ring on white, red bar)
state.bmp               154 x 85, 24 bits per pixel, all black

Only the standard library is used; the output is the same on every run.
"""

import os
import struct
import sys
import zlib

SIZE = 16
SAMPLES = 4  # per axis, for smooth edges

AMBER = (255, 176, 0)
GREEN = (40, 190, 60)
RED = (220, 30, 30)
WHITE = (255, 255, 255)


def png(width, height, rgba_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp_black(width, height):
    row = (width * 3 + 3) & ~3
    pixels = b"\x00" * (row * height)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def render(shade):
    """shade(x, y) gives (r, g, b, a) of a point in icon units (0..16)."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    r, g, b, a = shade(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha > 0:
                colour = [round(c / acc[3]) for c in acc[:3]]
            else:
                colour = [0, 0, 0]
            row.extend(colour + [round(alpha * 255)])
        rows.append(row)
    return rows


def triangle(colour):
    # Points (3, 2), (3, 14), (14, 8).
    def shade(x, y):
        inside = x >= 3 and abs(y - 8) <= (14 - x) * 6 / 11
        return colour + (1.0,) if inside else (0, 0, 0, 0.0)
    return shade


def prohibition(x, y):
    cx = cy = 8.0
    dx, dy = x - cx, y - cy
    r = (dx * dx + dy * dy) ** 0.5
    if r > 7.5:
        return (0, 0, 0, 0.0)
    if r > 5.5:
        return RED + (1.0,)
    # Bar from top left to bottom right, 2.4 units wide.
    if abs(dx - dy) / 2 ** 0.5 <= 1.2:
        return RED + (1.0,)
    return WHITE + (1.0,)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "Kinoset", "qml", "control", "icons")
    os.makedirs(out, exist_ok=True)
    files = {
        "transition.png": png(SIZE, SIZE, render(triangle(AMBER))),
        "playing_transition.png": png(SIZE, SIZE, render(triangle(GREEN))),
        "disabled.png": png(SIZE, SIZE, render(prohibition)),
        "state.bmp": bmp_black(154, 85),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
