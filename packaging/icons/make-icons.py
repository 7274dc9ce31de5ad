#!/usr/bin/env python3
"""Draws the desktop icon from the program's own icon, app/plugcheck.ico (32x32, 16 colours).

  make-icons.py ICO SVG          write the scalable SVG
  make-icons.py --check ICO SVG  fail when the SVG differs from what ICO gives

The SVG is the same design pixel for pixel (one square per pixel, runs of a colour merged), so it
scales without blurring on high-density screens; the build renders the PNG sizes from it
(rsvg-convert). Only the Python standard library is used.
"""
import struct
import sys


def read_icon(data):
    """Returns (width, height, rows of (r, g, b, a)) of a one-image 4-bit ICO."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1 or count < 1:
        raise ValueError("not an icon file")
    _, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6)
    header = struct.unpack_from("<IiiHHIIiiII", data, offset)
    header_size, width, double_height, _, bits = header[:5]
    height = double_height // 2
    if bits != 4:
        raise ValueError("expected a 16-colour icon, found %d bits per pixel" % bits)
    palette_at = offset + header_size
    palette = [struct.unpack_from("<BBBB", data, palette_at + 4 * i)[:3] for i in range(16)]
    xor_at = palette_at + 16 * 4
    xor_stride = ((width * 4 + 31) // 32) * 4
    and_at = xor_at + xor_stride * height
    and_stride = ((width + 31) // 32) * 4
    if and_at + and_stride * height > offset + size:
        raise ValueError("icon image is truncated")
    rows = []
    for y in range(height):
        src = height - 1 - y  # bitmaps are stored bottom-up
        row = []
        for x in range(width):
            byte = data[xor_at + src * xor_stride + x // 2]
            index = byte >> 4 if x % 2 == 0 else byte & 0x0F
            transparent = data[and_at + src * and_stride + x // 8] >> (7 - x % 8) & 1
            b, g, r = palette[index]
            row.append((r, g, b, 0 if transparent else 255))
        rows.append(row)
    return width, height, rows


def svg(width, height, rows):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d"'
             ' shape-rendering="crispEdges">' % (width, height, width, height)]
    for y, row in enumerate(rows):
        x = 0
        while x < width:
            r, g, b, a = row[x]
            run = 1
            while x + run < width and row[x + run] == row[x]:
                run += 1
            if a:
                lines.append('<rect x="%d" y="%d" width="%d" height="1" fill="#%02x%02x%02x"/>'
                             % (x, y, run, r, g, b))
            x += run
    lines.append("</svg>")
    return ("\n".join(lines) + "\n").encode()


def main(argv):
    check = len(argv) > 0 and argv[0] == "--check"
    if check:
        argv = argv[1:]
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    ico, svg_path = argv
    with open(ico, "rb") as f:
        content = svg(*read_icon(f.read()))
    if not check:
        with open(svg_path, "wb") as f:
            f.write(content)
        return 0
    try:
        with open(svg_path, "rb") as f:
            same = f.read() == content
    except FileNotFoundError:
        same = False
    if not same:
        sys.stderr.write("make-icons: %s no longer matches %s; run packaging/icons/make-icons.py %s %s\n"
                         % (svg_path, ico, ico, svg_path))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
