#!/usr/bin/env python3
"""Writes the program's pictures from the drawings below.

Run it after changing a drawing and commit what it writes next to it:
  program_icon.xpm   32 x 32, 16 colours: a film clapperboard showing 3 2 1
  program_icon.svg   the same clapperboard as a scalable drawing (desktop icon)
  lirovane.ico       the clapperboard as a 16-colour Windows icon (lirovane.rc)
  speaker.xpm        32 x 32, 256-colour palette: a yellow loudspeaker sending out sound lines
  hand_cursor.xpm    32 x 32 monochrome pointing hand, hot spot column 5, row 0

Only the Python standard library is used; the build itself never runs this script.
"""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 32
NONE = None  # transparent pixel

# The 16 colours of the classic VGA palette; the clapperboard uses some of them.
VGA = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, GREY, SILVER, WHITE, RED = VGA[0], VGA[8], VGA[7], VGA[15], VGA[9]


def blank():
    return [[NONE] * SIZE for _ in range(SIZE)]


# ---------------------------------------------------------------- clapperboard
# Board body and the fixed striped band on top of it (pixel rectangles, inclusive).
BODY = (2, 16, 29, 30)          # left, top, right, bottom
BAND = (2, 11, 29, 15)
# The open clapper stick: hinged at the band's top left corner, tilted up.
HINGE = (2.0, 11.0)             # bottom left corner of the stick, in pixel edges
STICK_ANGLE = 12.0              # degrees above the horizontal
STICK_LENGTH = 27.0
STICK_WIDTH = 5.0
STRIPE = 4.0                    # width of one black or white stripe along the bars
# Digits 3 2 1, 6 x 10 pixels each, chalk-white on the body.
DIGITS = {
    "3": ["######",
          "######",
          "....##",
          "....##",
          ".#####",
          ".#####",
          "....##",
          "....##",
          "######",
          "######"],
    "2": ["######",
          "######",
          "....##",
          "....##",
          "######",
          "######",
          "##....",
          "##....",
          "######",
          "######"],
    "1": ["...##.",
          "..###.",
          ".####.",
          "...##.",
          "...##.",
          "...##.",
          "...##.",
          "...##.",
          ".#####",
          ".#####"],
}
DIGIT_PLACES = [("3", 5, 19), ("2", 13, 19), ("1", 21, 19)]  # digit, left, top


def stick_frame(px, py):
    """A point in the stick's own coordinates: along the stick and up from its lower edge."""
    a = math.radians(STICK_ANGLE)
    dx, dy = px - HINGE[0], py - HINGE[1]
    along = dx * math.cos(a) - dy * math.sin(a)
    up = -dx * math.sin(a) - dy * math.cos(a)
    return along, up


def stripe_colour(along, up):
    # Slanted stripes: the stripe index runs along the bar, leaning with the height.
    return WHITE if int(math.floor((along + up) / STRIPE)) % 2 == 0 else BLACK


def clapperboard():
    img = blank()
    inside_stick = [[False] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            along, up = stick_frame(x + 0.5, y + 0.5)
            if 0 <= along <= STICK_LENGTH and 0 <= up <= STICK_WIDTH:
                inside_stick[y][x] = True
                img[y][x] = stripe_colour(along, up)
    # The stick's outline, so that its white stripes stand out from a light background.
    for y in range(SIZE):
        for x in range(SIZE):
            if inside_stick[y][x]:
                edge = any(not (0 <= x + ox < SIZE and 0 <= y + oy < SIZE)
                           or not inside_stick[y + oy][x + ox]
                           for ox, oy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                if edge:
                    img[y][x] = BLACK
    l, t, r, b = BAND
    for y in range(t, b + 1):
        for x in range(l, r + 1):
            outline = x in (l, r) or y in (t, b)
            img[y][x] = BLACK if outline else stripe_colour(x + 0.5 - l, b + 0.5 - y)
    l, t, r, b = BODY
    for y in range(t, b + 1):
        for x in range(l, r + 1):
            img[y][x] = BLACK
    for y in range(t + 1, b):  # a grey rim gives the slate an edge on dark backgrounds
        img[y][l] = img[y][r] = GREY
    for x in range(l, r + 1):
        img[b][x] = GREY
    for digit, left, top in DIGIT_PLACES:
        for row, line in enumerate(DIGITS[digit]):
            for col, ch in enumerate(line):
                if ch == "#":
                    img[top + row][left + col] = WHITE
    # The hinge pin.
    for x, y in ((2, 10), (3, 10), (2, 11), (3, 11)):
        img[y][x] = SILVER
    img[11][2] = RED
    return img


def clapperboard_svg():
    def rect(x, y, w, h, fill):
        return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{fill}"/>'

    def hexc(c):
        return "#%02x%02x%02x" % c

    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32">',
           '<title>Lirovane</title>']

    def clip(points, x0, y0, x1, y1):
        # Sutherland-Hodgman against the bar's rectangle, so no renderer needs clip paths.
        def cut(pts, inside, cross):
            res = []
            for i, p in enumerate(pts):
                q = pts[i - 1]
                if inside(p):
                    if not inside(q):
                        res.append(cross(q, p))
                    res.append(p)
                elif inside(q):
                    res.append(cross(q, p))
            return res

        def at_x(x):
            return lambda q, p: (x, q[1] + (p[1] - q[1]) * (x - q[0]) / (p[0] - q[0]))

        def at_y(y):
            return lambda q, p: (q[0] + (p[0] - q[0]) * (y - q[1]) / (p[1] - q[1]), y)

        for inside, cross in ((lambda p: p[0] >= x0, at_x(x0)), (lambda p: p[0] <= x1, at_x(x1)),
                              (lambda p: p[1] >= y0, at_y(y0)), (lambda p: p[1] <= y1, at_y(y1))):
            points = cut(points, inside, cross)
            if not points:
                break
        return points

    def stripes(x0, y0, length, height):
        # Black parallelograms over white, leaning like the pixel drawing's stripes.
        parts = [rect(x0, y0, length, height, hexc(WHITE))]
        k = 1
        while (k - 1) * STRIPE < length + height:
            s = k * STRIPE
            pts = [(x0 + s, y0 + height), (x0 + s + STRIPE, y0 + height),
                   (x0 + s + STRIPE - height, y0), (x0 + s - height, y0)]
            pts = clip(pts, x0, y0, x0 + length, y0 + height)
            if len(pts) >= 3:
                parts.append('<polygon points="%s" fill="%s"/>'
                             % (" ".join("%.3f,%.3f" % p for p in pts), hexc(BLACK)))
            k += 2
        return parts

    # Band: stripes measured from its lower left corner, as in the pixel drawing.
    l, t, r, b = BAND
    out += stripes(l, t, r - l + 1, b - t + 1)
    out.append(f'<rect x="{l + 0.5}" y="{t + 0.5}" width="{r - l}" height="{b - t}" '
               f'fill="none" stroke="{hexc(BLACK)}" stroke-width="1"/>')
    # Stick: drawn lying on the x axis above its lower edge, then turned about the hinge.
    out.append(f'<g transform="translate({HINGE[0]} {HINGE[1]}) rotate({-STICK_ANGLE})">')
    out += stripes(0, -STICK_WIDTH, STICK_LENGTH, STICK_WIDTH)
    out.append(f'<rect x="0.5" y="{-STICK_WIDTH + 0.5}" width="{STICK_LENGTH - 1}" '
               f'height="{STICK_WIDTH - 1}" fill="none" stroke="{hexc(BLACK)}" stroke-width="1"/>')
    out.append('</g>')
    l, t, r, b = BODY
    out.append(f'<rect x="{l}" y="{t}" width="{r - l + 1}" height="{b - t + 1}" fill="{hexc(BLACK)}"/>')
    out.append(f'<rect x="{l + 0.5}" y="{t}" width="{r - l}" height="{b - t + 0.5}" '
               f'fill="none" stroke="{hexc(GREY)}" stroke-width="1"/>')
    for digit, left, top in DIGIT_PLACES:
        for row, line in enumerate(DIGITS[digit]):
            col = 0
            while col < len(line):
                if line[col] == "#":
                    end = col
                    while end < len(line) and line[end] == "#":
                        end += 1
                    out.append(rect(left + col, top + row, end - col, 1, hexc(WHITE)))
                    col = end
                else:
                    col += 1
    out.append(f'<circle cx="3" cy="11" r="1" fill="{hexc(SILVER)}"/>')
    out.append(f'<circle cx="3" cy="11" r="0.5" fill="{hexc(RED)}"/>')
    out.append('</svg>')
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- loudspeaker
def lerp(c1, c2, f):
    return tuple(int(round(a + (b - a) * f)) for a, b in zip(c1, c2))


SPEAKER_OUTLINE = (0x60, 0x40, 0x00)
SPEAKER_LIGHT = (0xFF, 0xFF, 0xA0)
SPEAKER_DARK = (0xC8, 0x96, 0x00)
SOUND_LINE = (0xE0, 0xA0, 0x00)


def speaker():
    img = blank()

    def shade(y, top, bottom):
        # Lit from above: pale yellow at the top, deep gold at the bottom, in 16 steps.
        f = (y - top) / max(1, bottom - top)
        return lerp(SPEAKER_LIGHT, SPEAKER_DARK, round(f * 15) / 15)

    # Magnet box: columns 3..9, rows 12..19.
    for y in range(12, 20):
        for x in range(3, 10):
            edge = x in (3, 9) or y in (12, 19)
            img[y][x] = SPEAKER_OUTLINE if edge else shade(y, 12, 19)
    # Cone: widens from the box (rows 12..19 at column 9) to the mouth (rows 4..27 at 17).
    for x in range(9, 18):
        f = (x - 9) / 8
        top = round(12 - 8 * f)
        bottom = round(19 + 8 * f)
        for y in range(top, bottom + 1):
            edge = y in (top, bottom) or x == 17
            img[y][x] = SPEAKER_OUTLINE if edge else shade(y, 4, 27)
    # Sound lines: three arcs about a point inside the cone.
    cx, cy = 14.0, 15.5
    for radius in (7.0, 11.0, 15.0):
        for y in range(SIZE):
            for x in range(19, SIZE):
                dx, dy = x + 0.5 - cx, y + 0.5 - cy
                d = math.hypot(dx, dy)
                if abs(d - radius) <= 0.9 and abs(math.degrees(math.atan2(dy, dx))) <= 42:
                    img[y][x] = SOUND_LINE
    return img


# ---------------------------------------------------------------- hand cursor
# '#' black, 'o' white, ' ' transparent. The tip of the index finger is column 5, row 0.
HAND = [
    "     ##",
    "    #oo#",
    "    #oo#",
    "    #oo#",
    "    #oo#",
    "    #oo###",
    "    #oo#oo###",
    "    #oo#oo#oo##",
    "    #oo#oo#oo#o#",
    " ## #oo#oo#oo#o#",
    "#oo##oooooooo#o#",
    "#ooo#ooooooooooo#",
    " #oooooooooooooo#",
    "  #ooooooooooooo#",
    "  #ooooooooooooo#",
    "   #oooooooooooo#",
    "   #ooooooooooo#",
    "    #oooooooooo#",
    "    #oooooooooo#",
    "     #oooooooo#",
    "     #oooooooo#",
    "     ##########",
]
HAND_HOT_SPOT = (5, 0)


def hand_cursor():
    img = blank()
    for y, line in enumerate(HAND):
        for x, ch in enumerate(line):
            if ch == "#":
                img[y][x] = BLACK
            elif ch == "o":
                img[y][x] = WHITE
    return img


# ---------------------------------------------------------------- writers
XPM_CHARS = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@$%&*=-;:>,<'!~^/()[]{}|"


def write_xpm(name, img, hot_spot=None, max_colours=256):
    colours = []
    for row in img:
        for c in row:
            if c is not NONE and c not in colours:
                colours.append(c)
    assert len(colours) <= max_colours, (name, len(colours))
    assert len(colours) < len(XPM_CHARS)
    key = {NONE: " "}
    for i, c in enumerate(colours):
        key[c] = XPM_CHARS[i]
    header = f"{SIZE} {SIZE} {len(colours) + 1} 1"
    if hot_spot:
        header += f" {hot_spot[0]} {hot_spot[1]}"
    lines = ["/* XPM */", f"static const char *const {name}[] = {{", f'"{header}",',
             '"  c None",']
    lines += [f'"{key[c]} c #{c[0]:02X}{c[1]:02X}{c[2]:02X}",' for c in colours]
    rows = ['"' + "".join(key[c] for c in row) + '"' for row in img]
    lines += [r + "," for r in rows[:-1]] + [rows[-1], "};"]
    with open(os.path.join(HERE, name + ".xpm"), "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


def write_ico(path, img):
    """A 32 x 32, 4 bits per pixel Windows icon with the VGA palette and a transparency mask."""
    xor = bytearray()
    mask = bytearray()
    for row in reversed(img):  # bitmaps are stored bottom-up
        nibbles = [0 if c is NONE else VGA.index(c) for c in row]
        xor += bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, SIZE, 2))
        bits = 0
        for c in row:
            bits = (bits << 1) | (1 if c is NONE else 0)
        mask += struct.pack(">I", bits)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in VGA)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask),
                       0, 0, 16, 0)
    image = info + palette + bytes(xor) + bytes(mask)
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(header + entry + image)


def main():
    icon = clapperboard()
    for row in icon:
        assert all(c is NONE or c in VGA for c in row)
    write_xpm("program_icon", icon, max_colours=16)
    write_ico(os.path.join(HERE, "lirovane.ico"), icon)
    with open(os.path.join(HERE, "program_icon.svg"), "w", encoding="utf-8") as f:
        f.write(clapperboard_svg())
    write_xpm("speaker", speaker(), max_colours=256)
    write_xpm("hand_cursor", hand_cursor(), hot_spot=HAND_HOT_SPOT, max_colours=2)


if __name__ == "__main__":
    main()
