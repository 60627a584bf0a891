#!/usr/bin/env python3
# Draws the program's icons as PNG files: the program icon (resource 128) and the state icons
# 1001 to 1009 of lists, views and message boxes. Simple shapes, anti-aliased by 4 x 4
# sub-samples per pixel. Plain Python, no image library:
#   python3 make_icons.py OUTPUT_DIR        writes icon_<id>.png for every id
import math
import os
import struct
import sys
import zlib

SUB = 4

GREEN = (30, 150, 60)
RED = (200, 30, 30)
WHITE = (255, 255, 255)
BLUE = (24, 78, 150)
LIGHT_BLUE = (70, 130, 200)
GOLD = (214, 170, 60)
DARK_GOLD = (150, 110, 30)
GREY = (110, 110, 110)
DARK = (40, 40, 40)


# ---- shapes: functions of a point (x, y) in pixel units ----

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width, keep=lambda dx, dy: True):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        return r - width / 2 <= d <= r + width / 2 and keep(x - cx, y - cy)
    return inside


def segment(x0, y0, x1, y1, width):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2
    return inside


def polyline(points, width):
    parts = [segment(*points[i], *points[i + 1], width) for i in range(len(points) - 1)]
    return lambda x, y: any(p(x, y) for p in parts)


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def rect(x0, y0, x1, y1, r=0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


# ---- glyphs, drawn in a box with top-left (x, y) and the given height ----

def tick(x, y, size, width):
    return polyline([(x, y + size * 0.55), (x + size * 0.38, y + size * 0.9), (x + size, y + size * 0.1)], width)


def exclamation(cx, top, height, width):
    bar = segment(cx, top + width / 2, cx, top + height * 0.62, width)
    dot = circle(cx, top + height - width / 2, width / 2 + 0.2)
    return lambda x, y: bar(x, y) or dot(x, y)


# ---- the icons: a size and shapes painted in order ----

def program_icon():
    return 32, [
        (rect(2, 6, 30, 26, 3.5), BLUE),
        (rect(3.5, 7.5, 28.5, 10, 1.2), LIGHT_BLUE),
        (rect(6, 13, 14.5, 21, 1.5), GOLD),
        (segment(6, 17, 14.5, 17, 0.8), DARK_GOLD),
        (segment(10.25, 13, 10.25, 21, 0.8), DARK_GOLD),
        (polyline([(17, 21), (19, 19), (21, 21), (23, 19), (25, 21), (27, 19)], 1.3), WHITE),
    ]


def green_tick():
    return 32, [(tick(4, 5, 24, 5), GREEN)]


def warning_triangle():
    return 32, [
        (polygon([(16, 2), (31, 29), (1, 29)]), RED),
        (exclamation(16, 10, 16, 3.4), WHITE),
    ]


def check_passed():
    return 32, [(circle(16, 16, 15), GREEN), (tick(8, 9, 16, 3.6), WHITE)]


def tick_with_exclamation():
    return 32, [(tick(2, 7, 20, 4.5), GREEN), (exclamation(27, 3, 26, 4.2), RED)]


def section_sign():
    # An upper arc that opens to the lower right, a loop in the middle, and the same upper arc
    # turned round below.
    top = ring(16, 10, 5, 2.8, keep=lambda dx, dy: not (dx > 0 and dy > -1.5))
    middle = ring(16, 16, 4.3, 2.8)
    bottom = ring(16, 22, 5, 2.8, keep=lambda dx, dy: not (dx < 0 and dy < 1.5))
    return 32, [(lambda x, y: top(x, y) or middle(x, y) or bottom(x, y), BLUE)]


def information():
    return 32, [
        (circle(16, 16, 15), BLUE),
        (circle(16, 8.5, 2.4), WHITE),
        (rect(13.8, 13, 18.2, 25, 0.8), WHITE),
    ]


def padlock():
    return 32, [
        (ring(16, 12, 7, 3, keep=lambda dx, dy: dy <= 0), GREY),
        (segment(9, 12, 9, 15, 3), GREY),
        (segment(23, 12, 23, 15, 3), GREY),
        (rect(5, 15, 27, 30, 2), GOLD),
        (circle(16, 21, 2.4), DARK),
        (rect(15.1, 21, 16.9, 26), DARK),
    ]


def small_card():
    return 32, [
        (rect(2, 7, 30, 25, 3), GREEN),
        (rect(6, 12, 14, 19.5, 1.5), GOLD),
        (segment(6, 15.75, 14, 15.75, 0.8), DARK_GOLD),
    ]


ICONS = {
    128: program_icon,
    1001: green_tick,
    1002: warning_triangle,
    1003: check_passed,
    1004: warning_triangle,  # warnings, questions before a change, a failed check
    1005: tick_with_exclamation,
    1006: section_sign,
    1007: information,
    1008: padlock,
    1009: small_card,
}


def render(size, shapes):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    colour = None
                    for inside, c in shapes:
                        if inside(x, y):
                            colour = c
                    if colour:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            n = SUB * SUB
            if a:
                row += bytes((r // a, g // a, b // a, 255 * a // n))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    for ident, draw in ICONS.items():
        size, shapes = draw()
        with open(os.path.join(out, "icon_%d.png" % ident), "wb") as f:
            f.write(png(size, render(size, shapes)))


if __name__ == "__main__":
    main()
