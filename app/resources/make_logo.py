#!/usr/bin/env python3
# Draws the program's logo (bitmap resource 131) as palvorin_logo.png: a blue chip card with a
# gold contact field and three arcs of a contactless signal. Plain Python, no image library:
#   python3 make_logo.py palvorin_logo.png
import struct
import sys
import zlib

W, H = 96, 40
WHITE = (255, 255, 255)
BLUE = (24, 78, 150)
LIGHT = (70, 130, 200)
GOLD = (214, 170, 60)
DARK_GOLD = (150, 110, 30)

img = [[WHITE for _ in range(W)] for _ in range(H)]


def rounded_rect(x0, y0, x1, y1, r, colour):
    for y in range(y0, y1):
        for x in range(x0, x1):
            cx = min(max(x, x0 + r), x1 - 1 - r)
            cy = min(max(y, y0 + r), y1 - 1 - r)
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                img[y][x] = colour


def arc(cx, cy, radius, width, colour):
    for y in range(H):
        for x in range(cx, W):
            d2 = (x - cx) ** 2 + (y - cy) ** 2
            if radius * radius <= d2 <= (radius + width) ** 2 and abs(y - cy) * 10 <= (x - cx) * 12:
                img[y][x] = colour


# the card
rounded_rect(4, 4, 64, 36, 5, BLUE)
rounded_rect(6, 6, 62, 10, 2, LIGHT)
# the contact field with its lines
rounded_rect(12, 15, 28, 28, 2, GOLD)
for y in (19, 23):
    for x in range(12, 28):
        img[y][x] = DARK_GOLD
for y in range(15, 28):
    img[y][20] = DARK_GOLD
# a signature stroke
for x in range(34, 58):
    y = 29 - (x - 34) % 6 // 2
    img[y][x] = WHITE
# the signal arcs
for i, r in enumerate((8, 14, 20)):
    arc(68, 20, r, 3, BLUE if i != 1 else LIGHT)

raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in img)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
with open(sys.argv[1], "wb") as f:
    f.write(png)
