#!/usr/bin/env python3
"""Draws the window's pictures (logo, header picture, check marks, compatibility icons) as
BMP and ICO files. Run it again after changing a picture; the files it writes are committed."""
import math
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent


def bmp_rows(width, height, pixel):
    """Bottom-up rows of 32-bit BGRA pixels; pixel(x, y) gives (r, g, b, a) with y from the top."""
    rows = bytearray()
    for y in reversed(range(height)):
        for x in range(width):
            r, g, b, a = pixel(x, y)
            rows += bytes((b, g, r, a))
    return bytes(rows)


def write_bmp(name, width, height, pixel):
    rows = bytearray()
    stride = (width * 3 + 3) & ~3
    for y in reversed(range(height)):
        line = bytearray()
        for x in range(width):
            r, g, b, _ = pixel(x, y)
            line += bytes((b, g, r))
        rows += line + bytes(stride - len(line))
    header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    file_header = struct.pack('<2sIHHI', b'BM', 14 + len(header) + len(rows), 0, 0, 14 + len(header))
    (HERE / name).write_bytes(file_header + header + rows)


def write_ico(name, size, pixel):
    colour = bmp_rows(size, size, pixel)
    mask = bytes(((size + 31) // 32) * 4 * size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    image = header + colour + mask
    directory = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(image), 22)
    (HERE / name).write_bytes(directory + image)


def disc(cx, cy, radius, inside, outside):
    def pixel(x, y):
        return inside if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius else outside
    return pixel


def near_segment(x, y, a, b, width):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy) <= width


def mark(colour, strokes):
    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        if any(near_segment(px, py, a, b, 2.5) for a, b in strokes):
            return (255, 255, 255, 255)
        return colour if math.hypot(px - 16, py - 16) <= 14 else (0, 0, 0, 0)
    return pixel


TEAL = (0, 190, 190, 255)
DARK = (49, 49, 49, 255)
GREEN = (60, 180, 80, 255)
RED = (220, 60, 60, 255)
CLEAR = (0, 0, 0, 0)

write_bmp('logo.bmp', 117, 39, lambda x, y: TEAL if (y in range(8, 31) and (x % 20) < 14) else DARK)
write_bmp('header.bmp', 36, 36, disc(18, 18, 16, TEAL, (255, 255, 255, 255)))
check = [((9, 17), (14, 22)), ((14, 22), (23, 11))]
cross = [((10, 10), (22, 22)), ((22, 10), (10, 22))]
# The marks are painted on the panel's fill: they carry it as their background.
write_bmp('passed.bmp', 32, 32, lambda x, y: mark(GREEN, check)(x, y) if mark(GREEN, check)(x, y)[3] else (218, 248, 223, 255))
write_bmp('failed.bmp', 32, 32, lambda x, y: mark(RED, cross)(x, y) if mark(RED, cross)(x, y)[3] else (249, 218, 218, 255))
write_ico('compatibility.ico', 32, disc(16, 16, 14, (150, 150, 150, 255), CLEAR))
write_ico('compatibility_passed.ico', 32, mark(GREEN, check))
write_ico('compatibility_failed.ico', 32, mark(RED, cross))
