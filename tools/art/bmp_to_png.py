#!/usr/bin/env python3
"""Turns a 24-bit BMP (as qnshot writes) into a PNG, with the standard library only.

    bmp_to_png.py <picture.bmp> <picture.png>
"""

import struct
import sys
import zlib


def convert(source, target):
    with open(source, "rb") as file:
        data = file.read()
    if data[:2] != b"BM":
        sys.exit(f"{source}: not a BMP")
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    if bits != 24:
        sys.exit(f"{source}: {bits} bits per pixel, only 24 are read")
    rows = abs(height)
    stride = (width * 3 + 3) & ~3
    lines = []
    for y in range(rows):
        # Bottom-up unless the height is negative.
        at = offset + (rows - 1 - y if height > 0 else y) * stride
        bgr = data[at:at + width * 3]
        rgb = bytearray(bgr)
        rgb[0::3], rgb[2::3] = bgr[2::3], bgr[0::3]
        lines.append(b"\x00" + bytes(rgb))  # filter type 0 for each line

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body)))

    header = struct.pack(">IIBBBBB", width, rows, 8, 2, 0, 0, 0)
    with open(target, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                   chunk(b"IDAT", zlib.compress(b"".join(lines), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: bmp_to_png.py <picture.bmp> <picture.png>")
    convert(sys.argv[1], sys.argv[2])


if __name__ == "__main__":
    main()
