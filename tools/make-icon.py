#!/usr/bin/env python3
"""Makes the 256 x 256 application icon from the logo: scaled to fit with area averaging, centred on
a transparent square. Standard library only. Usage: make-icon.py [LOGO.png] [ICON.png]"""

import struct
import sys
import zlib

SIZE = 256


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise SystemExit(f"{path}: expected 8-bit RGBA without interlacing")
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


def coverage(dst, scale, src_len):
    """For destination pixel dst, the source pixels it covers and how much of each."""
    lo, hi = dst / scale, min((dst + 1) / scale, src_len)
    out, x = [], int(lo)
    while x < hi:
        w = min(hi, x + 1) - max(lo, x)
        if w > 0:
            out.append((x, w))
        x += 1
    return out


def main():
    logo = sys.argv[1] if len(sys.argv) > 1 else "resources/QuorvelLogo.png"
    icon = sys.argv[2] if len(sys.argv) > 2 else "tools/tumbrix-icon.png"
    width, height, rows = read_png(logo)
    scale = SIZE / max(width, height)
    out_w, out_h = round(width * scale), round(height * scale)
    left, top = (SIZE - out_w) // 2, (SIZE - out_h) // 2
    canvas = [bytearray(SIZE * 4) for _ in range(SIZE)]
    cols = [coverage(x, scale, width) for x in range(out_w)]
    for y in range(out_h):
        ys = coverage(y, scale, height)
        for x in range(out_w):
            # Colour averaged with alpha as weight, so transparent pixels do not darken the edges.
            acc = [0.0, 0.0, 0.0, 0.0]
            area = 0.0
            for sy, wy in ys:
                row = rows[sy]
                for sx, wx in cols[x]:
                    w = wx * wy
                    alpha = row[sx * 4 + 3] * w
                    acc[0] += row[sx * 4] * alpha
                    acc[1] += row[sx * 4 + 1] * alpha
                    acc[2] += row[sx * 4 + 2] * alpha
                    acc[3] += alpha
                    area += w
            pixel = canvas[top + y]
            i = (left + x) * 4
            if acc[3] > 0:
                pixel[i : i + 3] = bytes(min(255, round(c / acc[3])) for c in acc[:3])
            pixel[i + 3] = min(255, round(acc[3] / area))
    write_png(icon, SIZE, SIZE, canvas)


if __name__ == "__main__":
    main()
