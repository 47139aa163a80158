#!/usr/bin/env python3
"""Writes the BMP files of the sample document's image page into samples/."""
import os
import struct
import sys


def bmp(path, width, height, bits, rows, palette=(), compression=0, top_down=False, data=None):
    """rows: list of bytes per stored row (already padded), bottom row first
    unless top_down; data: the compressed stream instead of rows."""
    pixels = data if data is not None else b"".join(rows)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    off = 14 + 40 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", off + len(pixels), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, compression,
                       len(pixels), 2835, 2835, len(palette), 0)
    with open(path, "wb") as f:
        f.write(header + info + pal + pixels)


def pad(row):
    return row + b"\0" * ((4 - len(row) % 4) % 4)


def main(folder):
    # 64 x 48, 24 bits, bottom-up: a colour ramp (stored blue, green, red).
    w, h = 64, 48
    rows = []
    for y in reversed(range(h)):
        row = b"".join(struct.pack("<BBB", (x * 4) & 255, (y * 5) & 255, 255 - x * 4) for x in range(w))
        rows.append(pad(row))
    bmp(os.path.join(folder, "ramp24.bmp"), w, h, 24, rows)
    # 32 x 32, 8 bits, top-down: 16 colour bands of a palette.
    palette = [((i * 16) & 255, 255 - i * 12, (i * 40) & 255) for i in range(16)]
    rows = [pad(bytes(((x + y) // 4) % 16 for x in range(32))) for y in range(32)]
    bmp(os.path.join(folder, "bands8.bmp"), 32, 32, 8, rows, palette, top_down=True)
    # 32 x 16, 1 bit, black and white: a checkerboard of 4-pixel squares.
    rows = []
    for y in reversed(range(16)):
        bits = 0
        row = bytearray()
        for x in range(32):
            bits = (bits << 1) | (((x // 4) + (y // 4)) & 1)
            if x % 8 == 7:
                row.append(bits)
                bits = 0
        rows.append(pad(bytes(row)))
    bmp(os.path.join(folder, "checks1.bmp"), 32, 16, 1, rows, [(0, 0, 0), (255, 255, 255)])
    # 32 x 16, RLE8: stripes, each row a run of two colours.
    stream = bytearray()
    for y in range(16):  # bottom row first
        stream += bytes([16, y % 4, 16, 3 - y % 4, 0, 0])
    stream += bytes([0, 1])
    bmp(os.path.join(folder, "stripes8.bmp"), 32, 16, 8, [], [(255, 255, 255), (200, 0, 0), (0, 160, 0),
                                                             (0, 0, 0)], compression=1, data=bytes(stream))
    # 8 x 8, 1 bit: a red and white brush pattern (a small diamond).
    rows = []
    for y in reversed(range(8)):
        v = 0
        for x in range(8):
            v = (v << 1) | (1 if abs(x - 3.5) + abs(y - 3.5) < 3 else 0)
        rows.append(pad(bytes([v])))
    bmp(os.path.join(folder, "diamond1.bmp"), 8, 8, 1, rows, [(255, 255, 255), (220, 0, 0)])


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "samples"))
