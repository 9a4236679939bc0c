#!/usr/bin/env python3
"""Draws the maker's logo, resources/QuorvelLogo.png: two rounded dice in the editor's neon accents on
a transparent ground, 320 x 310 pixels with alpha.

Run from the repository root to remake it:  python3 tools/make-logo.py [OUT.png]
Only the standard library is used (zlib for the PNG); shapes are signed distance fields, so every edge
is anti-aliased analytically and the output is the same bytes on every run.
"""

import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 320, 310

ORANGE = (0xF2, 0xA3, 0x3A)
CYAN = (0x3F, 0xB7, 0xC9)
WHITE = (0xFF, 0xFF, 0xFF)
LIT_TOP, LIT_BOTTOM = (0xF7, 0xF8, 0xFA), (0xC9, 0xD0, 0xDA)
DARK_TOP, DARK_BOTTOM = (0x2C, 0x36, 0x44), (0x10, 0x15, 0x1C)

# Pip centres as fractions of the die's side, per face, measured from its top-left corner.
PIPS = {
    1: [(0.5, 0.5)],
    2: [(0.28, 0.28), (0.72, 0.72)],
    3: [(0.28, 0.72), (0.5, 0.5), (0.72, 0.28)],
    4: [(0.28, 0.28), (0.72, 0.28), (0.28, 0.72), (0.72, 0.72)],
    5: [(0.28, 0.28), (0.72, 0.28), (0.5, 0.5), (0.28, 0.72), (0.72, 0.72)],
    6: [(0.28, 0.25), (0.72, 0.25), (0.28, 0.5), (0.72, 0.5), (0.28, 0.75), (0.72, 0.75)],
}


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def coverage(distance):
    """The part of a pixel inside a shape whose edge is `distance` pixels away (negative inside)."""
    return clamp01(0.5 - distance)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


class Die:
    """One die: a rounded square turned about its centre, with a face, a body, a rim and a glow."""

    def __init__(self, cx, cy, side, degrees, face, lit, pip, rim, glow):
        self.cx, self.cy, self.half = cx, cy, side / 2.0
        self.side = side
        self.cos, self.sin = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
        self.radius = 0.2 * side
        self.pip_radius = 0.085 * side
        self.pips = [((u - 0.5) * side, (v - 0.5) * side) for u, v in PIPS[face]]
        self.lit, self.pip, self.rim, self.glow = lit, pip, rim, glow

    def local(self, x, y):
        dx, dy = x - self.cx, y - self.cy
        return dx * self.cos + dy * self.sin, -dx * self.sin + dy * self.cos

    def body_distance(self, lx, ly):
        inner = self.half - self.radius
        qx, qy = abs(lx) - inner, abs(ly) - inner
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - self.radius

    def pip_distance(self, lx, ly):
        return min(math.hypot(lx - px, ly - py) for px, py in self.pips) - self.pip_radius

    def layers(self, x, y):
        """The die's colour layers at a pixel centre, back to front, as (rgb, alpha)."""
        out = []
        lx, ly = self.local(x, y)
        d = self.body_distance(lx, ly)

        # A soft drop shadow, then the neon glow around the body.
        sx, sy = self.local(x - 4.0, y - 7.0)
        shadow = self.body_distance(sx, sy)
        out.append(((0, 0, 0), 0.45 * clamp01(1.0 - max(shadow, 0.0) / 14.0) ** 2))

        if d > 0.0:
            out.append((self.glow, 0.55 * math.exp(-d / 9.0)))

        body = coverage(d)

        if body <= 0.0:
            return out

        t = clamp01((lx + ly) / (4.0 * self.half) + 0.5)
        out.append((mix(LIT_TOP, LIT_BOTTOM, t) if self.lit else mix(DARK_TOP, DARK_BOTTOM, t), body))

        # The rim: a band just inside the edge.
        band = abs(d + 3.5) - 2.5
        out.append((self.rim, 0.9 * coverage(band) * body))

        p = self.pip_distance(lx, ly)
        out.append((self.pip, coverage(p) * body))

        # A small highlight near the top left of each pip.
        hx, hy = lx + 0.28 * 2.0 * self.pip_radius, ly + 0.36 * 2.0 * self.pip_radius
        highlight = min(math.hypot(hx - px, (hy - py) * 1.35) for px, py in self.pips) - 0.3 * self.pip_radius
        out.append((WHITE, 0.4 * coverage(highlight) * body))
        return out


def over(dst, rgb, alpha):
    """Composites a straight-alpha colour over a premultiplied pixel."""
    r, g, b, a = dst
    k = 1.0 - alpha
    return (rgb[0] * alpha + r * k, rgb[1] * alpha + g * k, rgb[2] * alpha + b * k, alpha + a * k)


def render():
    back = Die(206, 110, 146, 14, 3, False, CYAN, CYAN, CYAN)
    front = Die(120, 186, 156, -9, 5, True, ORANGE, WHITE, ORANGE)
    rows = []

    for y in range(HEIGHT):
        row = bytearray([0])  # the PNG filter type of the row: none

        for x in range(WIDTH):
            pixel = (0.0, 0.0, 0.0, 0.0)

            for die in (back, front):
                for rgb, alpha in die.layers(x + 0.5, y + 0.5):
                    if alpha > 0.0:
                        pixel = over(pixel, rgb, alpha)

            r, g, b, a = pixel

            if a > 0.0:
                row += bytes((round(r / a), round(g / a), round(b / a), round(a * 255.0)))
            else:
                row += b"\0\0\0\0"

        rows.append(bytes(row))

    return b"".join(rows)


def png(width, height, rgba_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rgba_rows, 9)) + chunk(b"IEND", b"")


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else "resources/QuorvelLogo.png"

    with open(target, "wb") as out:
        out.write(png(WIDTH, HEIGHT, render()))


if __name__ == "__main__":
    main()
