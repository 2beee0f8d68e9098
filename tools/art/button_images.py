#!/usr/bin/env python3
"""Draws the two pictures of the configuration window's buttons as Windows icons.

    button_images.py <output folder>

Writes button_save.ico (a floppy disk) and button_close.ico (a red circle with a white
cross), each with 32-bit images (alpha) of 24, 30, 36 and 48 pixels: the window shows them
at 24 pixels at 96 dpi and picks the size for the monitor's DPI. Each shape is given in
a 24 x 24 unit square and sampled 4 x 4 times per pixel, so every size is drawn anew,
not scaled. Needs nothing beyond the Python standard library.
"""

import math
import os
import struct
import sys

SIZES = (24, 30, 36, 48)
SAMPLES = 4


def rounded_rect(x0, y0, x1, y1, radius, cut=0.0):
    """A rectangle with rounded corners; cut chamfers the top right corner."""
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        if cut and (x - (x1 - cut)) + (y0 + cut - y) > cut:
            return False
        # The nearest point of the rectangle shrunk by the radius.
        near_x = min(max(x, x0 + radius), x1 - radius)
        near_y = min(max(y, y0 + radius), y1 - radius)
        return math.hypot(x - near_x, y - near_y) <= radius
    return inside


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def segment(ax, ay, bx, by, width):
    """A line from a to b with round ends."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= width / 2
    return inside


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


# Each picture: shapes painted in order, later ones over earlier ones.
SAVE = [
    (rounded_rect(2.5, 2.5, 21.5, 21.5, 2.0, cut=3.0), rgb("#1d3b66")),
    (rounded_rect(3.5, 3.5, 20.5, 20.5, 1.2, cut=2.6), rgb("#3569ad")),
    (rounded_rect(7.0, 3.5, 16.5, 10.0, 0.6), rgb("#d9dee5")),
    (rounded_rect(12.8, 4.8, 15.0, 8.8, 0.3), rgb("#3569ad")),
    (rounded_rect(6.0, 13.0, 18.0, 20.5, 0.8), rgb("#f6f7f9")),
    (rounded_rect(8.0, 15.2, 16.0, 16.2, 0.3), rgb("#9aa5b4")),
    (rounded_rect(8.0, 17.6, 16.0, 18.6, 0.3), rgb("#9aa5b4")),
]

CLOSE = [
    (circle(12.0, 12.0, 10.0), rgb("#9e2b27")),
    (circle(12.0, 12.0, 9.0), rgb("#d9443f")),
    (segment(8.2, 8.2, 15.8, 15.8, 2.8), rgb("#ffffff")),
    (segment(15.8, 8.2, 8.2, 15.8, 2.8), rgb("#ffffff")),
]


def render(shapes, size):
    """Rows top to bottom of (b, g, r, a) pixels, not premultiplied."""
    scale = 24.0 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    y = (py + (sy + 0.5) / SAMPLES) * scale
                    colour = None
                    for inside, paint in shapes:
                        if inside(x, y):
                            colour = paint
                    if colour is not None:
                        covered += 1
                        for i in range(3):
                            total[i] += colour[i]
            if covered:
                r, g, b = (round(total[i] / covered) for i in range(3))
                row.append((b, g, r, round(255 * covered / (SAMPLES * SAMPLES))))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def icon_image(rows):
    """One icon image: a BITMAPINFOHEADER, the 32-bit pixels bottom up, the AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(channel for pixel in row for channel in pixel)
                      for row in reversed(rows))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def write_icon(path, shapes):
    images = [icon_image(render(shapes, size)) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open(path, "wb") as file:
        file.write(out)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: button_images.py <output folder>")
    folder = sys.argv[1]
    write_icon(os.path.join(folder, "button_save.ico"), SAVE)
    write_icon(os.path.join(folder, "button_close.ico"), CLOSE)


if __name__ == "__main__":
    main()
