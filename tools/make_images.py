#!/usr/bin/env python3
"""Draws the program's icon and bitmap and writes them as resource files.

    make_images.py OUTDIR   -> OUTDIR/sfx.ico, OUTDIR/white.bmp

The icon shows a brown parcel with a green arrow pointing down into it
(unpacking), in the standard 16-colour palette at 32x32 and 16x16 pixels,
4 bits per pixel. The bitmap is the 64x64 all-white picture the resource
script carries, in the same palette, run-length encoded. Both are plain
files committed under res/; run this again only to change the pictures.
"""
import struct
import sys

# The standard 16-colour VGA palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_RED, DARK_GREEN, OLIVE, GREY, GREEN, YELLOW, WHITE = 0, 1, 2, 3, 8, 10, 11, 15
TRANSPARENT = None


def parcel(size):
    """Pixel rows (top first) of the icon at the given size; None is transparent."""
    s = size / 32.0
    px = [[TRANSPARENT] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                px[y][x] = colour

    rect(4, 14, 28, 30, BLACK)          # outline of the box
    rect(5, 15, 27, 29, OLIVE)          # box body
    rect(5, 15, 27, 18, YELLOW)         # lid edge catching the light
    rect(14, 15, 18, 29, DARK_RED)      # tape across the box
    rect(13, 2, 19, 11, BLACK)          # arrow shaft outline
    rect(14, 2, 18, 11, GREEN)
    for row in range(6):                # arrow head, widest at the top
        y = 10 + row
        rect(8 + row, y, 24 - row, y + 1, BLACK)
        rect(9 + row, y, 23 - row, y + 1, GREEN if row < 5 else BLACK)
    return px


def dib_start(w, h, compression, image_size):
    """The header and the palette of a 4-bit DIB."""
    header = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 4, compression, image_size, 0, 0, 16, 0)
    return header + b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)


def dib_4bpp(rows, with_mask):
    """A bottom-up 4-bit DIB (header, palette, pixels[, AND mask]) of the rows."""
    h = len(rows)
    w = len(rows[0])
    stride = ((w * 4 + 31) // 32) * 4
    mask_stride = ((w + 31) // 32) * 4
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        bits = bytearray(mask_stride)
        for x, colour in enumerate(row):
            value = 0 if colour is None else colour
            line[x // 2] |= value << (4 if x % 2 == 0 else 0)
            if colour is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        pixels += line
        mask += bits
    # An icon's header states twice the height: colour rows plus mask rows.
    start = dib_start(w, h * 2 if with_mask else h, 0, len(pixels) + (len(mask) if with_mask else 0))
    return start + bytes(pixels) + (bytes(mask) if with_mask else b'')


def write_icon(path):
    images = [(32, dib_4bpp(parcel(32), True)), (16, dib_4bpp(parcel(16), True))]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    open(path, 'wb').write(out)


def rle4(rows):
    """The rows bottom-up in run-length encoded 4-bit form (BI_RLE4): each run
    of one colour as a count and the colour twice, each row closed by an
    end of line, the whole by an end of bitmap."""
    out = bytearray()
    for row in reversed(rows):
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            out += bytes([run, row[x] << 4 | row[x]])
            x += run
        out += b'\x00\x00'
    out += b'\x00\x01'
    return bytes(out)


def write_bitmap(path):
    # 16 colours, 4 bits per pixel, run-length encoded: a white picture
    # takes a few hundred bytes instead of two kilobytes.
    pixels = rle4([[WHITE] * 64 for _ in range(64)])
    dib = dib_start(64, 64, 2, len(pixels)) + pixels
    file_header = struct.pack('<2sIHHI', b'BM', 14 + len(dib), 0, 0, 14 + 40 + 64)
    open(path, 'wb').write(file_header + dib)


if __name__ == '__main__':
    outdir = sys.argv[1] if len(sys.argv) > 1 else '.'
    write_icon(outdir + '/sfx.ico')
    write_bitmap(outdir + '/white.bmp')
