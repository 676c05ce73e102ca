#!/usr/bin/env python3
"""Draws the icons (1-8) and bitmaps (50-53) of PLOTRES as .ico and .bmp files.

Run from this folder; the files it writes are checked in beside it."""
import struct

def bmp_rows(pixels, w, h):
    # 24-bit rows, bottom-up, padded to 4 bytes.
    out = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = pixels[y][x]
            row += bytes((b, g, r))
        while len(row) % 4:
            row.append(0)
        out += row
    return bytes(out)

def write_bmp(name, pixels):
    h, w = len(pixels), len(pixels[0])
    data = bmp_rows(pixels, w, h)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(data), 0, 0, 14 + len(info))
    open(name, 'wb').write(header + info + data)

def icon_image(pixels, mask):
    h, w = len(pixels), len(pixels[0])
    xor = bmp_rows(pixels, w, h)
    andbits = bytearray()
    stride = ((w + 31) // 32) * 4
    for y in range(h - 1, -1, -1):
        row = bytearray(stride)
        for x in range(w):
            if mask[y][x]:
                row[x // 8] |= 0x80 >> (x % 8)
        andbits += row
    info = struct.pack('<IiiHHIIiiII', 40, w, 2 * h, 1, 24, 0, len(xor) + len(andbits), 0, 0, 0, 0)
    return info + xor + bytes(andbits)

def write_ico(name, images):
    count = len(images)
    head = struct.pack('<HHH', 0, 1, count)
    entries, blobs = b'', b''
    offset = 6 + 16 * count
    for pixels, mask in images:
        blob = icon_image(pixels, mask)
        w = len(pixels[0])
        entries += struct.pack('<BBBBHHII', w % 256, len(pixels) % 256, 0, 0, 1, 24, len(blob), offset)
        blobs += blob
        offset += len(blob)
    open(name, 'wb').write(head + entries + blobs)

WHITE, BLACK, GREY, BLUE, RED = (255, 255, 255), (0, 0, 0), (128, 128, 128), (0, 64, 192), (200, 0, 0)

def canvas(w, h, c=WHITE):
    return [[c] * w for _ in range(h)]

def rect(p, x0, y0, x1, y1, c, fill=False):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if fill or x in (x0, x1) or y in (y0, y1):
                p[y][x] = c

def arrow(p, x0, y0, x1, y1, c):
    if y0 == y1:
        for x in range(x0, x1 + 1):
            p[y0][x] = c
        for d in range(1, 3):
            p[y0 - d][x0 + d] = p[y0 + d][x0 + d] = c
            p[y0 - d][x1 - d] = p[y0 + d][x1 - d] = c
    else:
        for y in range(y0, y1 + 1):
            p[y][x0] = c
        for d in range(1, 3):
            p[y0 + d][x0 - d] = p[y0 + d][x0 + d] = c
            p[y1 - d][x0 - d] = p[y1 - d][x0 + d] = c

def page(size, landscape, mark=None):
    s = size
    p = canvas(s, s)
    mask = [[True] * s for _ in range(s)]
    if landscape:
        x0, y0, x1, y1 = 1, s // 5, s - 2, s - 1 - s // 5
    else:
        x0, y0, x1, y1 = s // 5, 1, s - 1 - s // 5, s - 2
    rect(p, x0, y0, x1, y1, WHITE, fill=True)
    rect(p, x0, y0, x1, y1, BLACK)
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            mask[y][x] = False
    if s >= 32:
        for k in range(y0 + 4, y1 - 3, 3):  # lines of text
            for x in range(x0 + 3, x1 - 3):
                p[k][x] = GREY
    if mark == 'width':
        arrow(p, x0 + 2, (y0 + y1) // 2, x1 - 2, (y0 + y1) // 2, RED)
    elif mark == 'length':
        arrow(p, (x0 + x1) // 2, y0 + 2, (x0 + x1) // 2, y1 - 2, RED)
    return p, mask

icons = {
    1: [page(32, True), page(16, True)],                       # landscape
    2: [page(32, True, 'length'), page(16, True, 'length')],   # landscape, length
    3: [page(32, True, 'width'), page(16, True, 'width')],     # landscape, width
    4: [page(32, False), page(16, False)],                     # portrait
    5: [page(32, False, 'length')],                            # portrait, length
    6: [page(32, False, 'width')],                             # portrait, width
    7: [page(32, False)],
    8: [page(32, True)],
}
for number, images in icons.items():
    write_ico('icon%d.ico' % number, images)

# 50: the small mark every template carries.
small = canvas(24, 24, (212, 208, 200))
rect(small, 2, 6, 21, 17, BLUE, fill=True)
for x in range(4, 20):
    small[11][x] = WHITE
write_bmp('bitmap50.bmp', small)
# 51-53: the pictures of the About dialog: a plotter, a roll, a drawing.
plotter = canvas(96, 64)
rect(plotter, 4, 16, 91, 40, GREY, fill=True)
rect(plotter, 10, 40, 14, 60, BLACK, fill=True)
rect(plotter, 81, 40, 85, 60, BLACK, fill=True)
rect(plotter, 8, 10, 87, 16, BLUE, fill=True)
write_bmp('bitmap51.bmp', plotter)
roll = canvas(64, 64)
for y in range(64):
    for x in range(64):
        if (x - 32) ** 2 + (y - 32) ** 2 <= 26 ** 2:
            roll[y][x] = BLUE if (x - 32) ** 2 + (y - 32) ** 2 > 8 ** 2 else WHITE
write_bmp('bitmap52.bmp', roll)
drawing = canvas(96, 64)
rect(drawing, 2, 2, 93, 61, BLACK)
for k in range(0, 80, 8):
    for t in range(40):
        x, y = 8 + k + t // 4, 50 - t
        if x < 92 and 2 < y < 61:
            drawing[y][x] = RED
write_bmp('bitmap53.bmp', drawing)
