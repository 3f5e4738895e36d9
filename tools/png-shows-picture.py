#!/usr/bin/env python3
"""Passes when a PNG file shows a picture, not one flat colour.

    python3 tools/png-shows-picture.py FILE.png [MIN_COLOURS]

Reads the file with the standard library alone (8-bit grey, RGB or RGBA,
not interlaced: what Qt writes), samples a grid of 32 x 18 points and
passes when at least MIN_COLOURS (default 8) different colours are among
them. A blank or black picture, or a file that is not such a PNG, fails
with a line that says why.
"""
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 6: 4}


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos = 8
    header = None
    idat = []
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in CHANNELS or interlace:
        raise ValueError("unsupported PNG (depth %d, colour type %d, interlace %d)" % (depth, colour, interlace))
    return width, height, CHANNELS[colour], zlib.decompress(b"".join(idat))


def unfilter(width, height, bpp, raw):
    stride = width * bpp
    rows = []
    previous = bytearray(stride)
    pos = 0
    for _ in range(height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + previous[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = previous[i]
                c = previous[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        elif kind != 0:
            raise ValueError("bad filter type %d" % kind)
        rows.append(line)
        previous = line
    return rows


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip())
        return 2
    path = sys.argv[1]
    wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    try:
        width, height, bpp, raw = read_png(path)
        rows = unfilter(width, height, bpp, raw)
    except (OSError, ValueError, zlib.error) as error:
        print("%s: cannot read: %s" % (path, error))
        return 1
    colours = set()
    for y in range(18):
        row = rows[(2 * y + 1) * height // 36]
        for x in range(32):
            i = ((2 * x + 1) * width // 64) * bpp
            colours.add(bytes(row[i:i + min(bpp, 3)]))
    if len(colours) < wanted:
        print("%s: %dx%d, only %d colours among 576 points: no picture" % (path, width, height, len(colours)))
        return 1
    print("%s: %dx%d, %d colours among 576 points" % (path, width, height, len(colours)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
