#!/usr/bin/env python3
"""The standalone application's window on a virtual screen against the editor that tumbrix-cli
snapshot paints: the window must show the 940 x 700 editor, pixel for pixel, where its frame puts it.

The screen is the frame buffer Xvfb keeps in a file (-fbdir), an XWD image; the window's place and
size come from xwininfo. The editor fills the window below the title bar, inside a thin border.
The parts compared are those that do not move or depend on the session: the header left of the
standalone's own controls (the test sound, the tempo; the snapshot's processor has none) and of the
sign-up panel, the dice, readout and knobs across the whole width, and the bottom rows. Pixels may
differ by 2 in a channel, for the logo's alpha blended onto an opaque window instead of into a
transparent picture.
Usage: window_check.py SCREEN SNAPSHOT.png X Y WIDTH HEIGHT [TIMEOUT]"""

import struct
import sys
import time
import zlib

EDITOR_WIDTH, EDITOR_HEIGHT = 940, 700
# (x, y, width, height) in the editor.
STEADY_PARTS = [(0, 0, 316, 80), (316, 70, 204, 10), (0, 80, EDITOR_WIDTH, 160), (0, 660, EDITOR_WIDTH, 40)]
TOLERANCE = 2


def read_png(path):
    """An 8-bit RGB or RGBA PNG, not interlaced, as rows of (r, g, b) bytes and its size."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is not a PNG")
    position, compressed = 8, b""
    while position < len(data):
        (length,) = struct.unpack(">I", data[position:position + 4])
        kind = data[position + 4:position + 8]
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("%s: only 8-bit RGB or RGBA without interlace is read here" % path)
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(compressed)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - up_left
                near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - up_left), 2, up_left))
                line[i] = (line[i] + near[2]) & 255
        rgb = bytearray()
        for x in range(width):
            rgb += line[x * channels:x * channels + 3]
        rows.append(bytes(rgb))
        previous = line
    return width, height, rows


class Screen:
    """An XWD image of 24 or 32 bits a pixel, TrueColor."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        header = struct.unpack(">25I", data[:100])
        self.width, self.height = header[4], header[5]
        byte_order, bits_per_pixel, self.stride = header[7], header[11], header[12]
        if bits_per_pixel != 32:
            raise ValueError("%s: %d bits a pixel, 32 expected" % (path, bits_per_pixel))
        self.order = "<" if byte_order == 0 else ">"
        self.masks = header[14:17]
        self.data = data
        self.pixels_at = header[0] + header[19] * 12

    def row(self, x, y, width):
        """The (r, g, b) bytes of width pixels from (x, y)."""
        start = self.pixels_at + y * self.stride + x * 4
        values = struct.unpack(self.order + "%dI" % width, self.data[start:start + 4 * width])
        out = bytearray()
        for value in values:
            for mask in self.masks:
                shift = (mask & -mask).bit_length() - 1
                out.append((value & mask) >> shift)
        return bytes(out)


def differences(screen, rows, left, top):
    count, first = 0, None
    for x0, y0, width, height in STEADY_PARTS:
        for y in range(y0, y0 + height):
            shown = screen.row(left + x0, top + y, width)
            painted = rows[y][x0 * 3:(x0 + width) * 3]
            for i in range(0, 3 * width, 3):
                if max(abs(shown[i + c] - painted[i + c]) for c in range(3)) > TOLERANCE:
                    count += 1
                    if first is None:
                        first = (x0 + i // 3, y, tuple(shown[i:i + 3]), tuple(painted[i:i + 3]))
    return count, first


def main():
    screen_path, snapshot_path = sys.argv[1:3]
    x, y, width, height = (int(value) for value in sys.argv[3:7])
    timeout = float(sys.argv[7]) if len(sys.argv) > 7 else 20.0

    snapshot_width, snapshot_height, rows = read_png(snapshot_path)
    if (snapshot_width, snapshot_height) != (EDITOR_WIDTH, EDITOR_HEIGHT):
        sys.exit("window-check: the snapshot is %d x %d" % (snapshot_width, snapshot_height))
    border = (width - EDITOR_WIDTH) // 2
    if width != EDITOR_WIDTH + 2 * border or not 0 <= border <= 8:
        sys.exit("window-check: the window is %d wide, not a 940 wide editor in a border" % width)
    if not EDITOR_HEIGHT + border < height <= EDITOR_HEIGHT + border + 60:
        sys.exit("window-check: the window is %d high, not a 700 high editor below a title bar" % height)
    left, top = x + border, y + height - border - EDITOR_HEIGHT

    # The first paint may come a moment after the window is mapped.
    end = time.monotonic() + timeout
    while True:
        screen = Screen(screen_path)
        if left + EDITOR_WIDTH > screen.width or top + EDITOR_HEIGHT > screen.height:
            sys.exit("window-check: the editor at (%d, %d) does not fit on the %d x %d screen"
                     % (left, top, screen.width, screen.height))
        count, first = differences(screen, rows, left, top)
        if count == 0:
            print("window-check: the %d x %d window shows the 940 x 700 editor at (%d, %d) as the snapshot paints it"
                  % (width, height, left - x, top - y))
            return
        if time.monotonic() > end:
            sys.exit("window-check: %d pixels differ from the snapshot; the first at (%d, %d) in the editor, "
                     "shown %s, painted %s" % ((count,) + first))
        time.sleep(0.5)


if __name__ == "__main__":
    try:
        main()
    except (OSError, ValueError, struct.error, zlib.error) as error:
        sys.exit("window-check: %s" % error)
