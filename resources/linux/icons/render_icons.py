#!/usr/bin/env python3
"""Draw the Tavrin Billing application icon.

The icon is a rounded square with a teal-to-indigo gradient carrying a white
receipt (torn bottom edge, item lines) and, at 32 px and up, a small check
badge. Every size is drawn procedurally from one set of shapes described on a
256-unit design grid, anti-aliased by supersampling, and written as an RGBA
PNG with the standard library only (zlib + struct). The same shapes are also
written out as the vector master tavrin-billing.svg.

Smaller sizes use a simpler layout (fewer lines, fewer and deeper teeth, no
badge) and snap edges to the pixel grid so they stay crisp.

Output is deterministic. Run from anywhere:

    python3 resources/linux/icons/render_icons.py

The PNGs and the SVG are committed; the build does not run this script.
"""

import math
import os
import struct
import zlib

APP_ID = "quelb-tavrin-billing"
SIZES = (16, 20, 24, 32, 40, 48, 64, 128, 256)
GRID = 256.0  # design units per icon edge

# Colours (sRGB).
TEAL = (0x12, 0xA5, 0x94)
INDIGO = (0x39, 0x46, 0xA6)
PAPER = (0xFF, 0xFF, 0xFF)
INK = (0x33, 0x3D, 0x7A)
INK_SOFT = (0x8A, 0x93, 0xC4)
BADGE = (0x0E, 0x9C, 0x7E)


# --------------------------------------------------------------------------
# Layout: one description per level of detail, in design units.
# --------------------------------------------------------------------------

def layout(size):
    """Return the shape description used for an icon of `size` pixels."""
    if size <= 20:
        return {
            "margin": 0.0, "radius": 56.0,
            "paper": (64.0, 32.0, 192.0), "paper_radius": 0.0,
            "teeth": 2, "tooth_base": 192.0, "tooth_depth": 32.0,
            "lines": [(96.0, 80.0, 160.0, 16.0, INK),
                      (96.0, 128.0, 144.0, 16.0, INK)],
            "shadow": False, "badge": None, "round_caps": False,
        }
    if size <= 24:
        return {
            "margin": 0.0, "radius": 56.0,
            "paper": (64.0, 30.0, 192.0), "paper_radius": 0.0,
            "teeth": 3, "tooth_base": 192.0, "tooth_depth": 24.0,
            "lines": [(94.0, 72.0, 162.0, 12.0, INK),
                      (94.0, 104.0, 146.0, 12.0, INK),
                      (94.0, 136.0, 162.0, 12.0, INK)],
            "shadow": False, "badge": None, "round_caps": False,
        }
    if size <= 48:
        return {
            "margin": 6.0, "radius": 52.0,
            "paper": (64.0, 34.0, 184.0), "paper_radius": 8.0,
            "teeth": 4, "tooth_base": 190.0, "tooth_depth": 18.0,
            "lines": [(88.0, 72.0, 160.0, 12.0, INK),
                      (88.0, 102.0, 140.0, 12.0, INK),
                      (88.0, 132.0, 160.0, 12.0, INK)],
            "shadow": size >= 40,
            "badge": (180.0, 184.0, 44.0, 34.0, 10.0),
            "round_caps": False,
        }
    return {
        "margin": 12.0, "radius": 52.0,
        "paper": (70.0, 40.0, 180.0), "paper_radius": 10.0,
        "teeth": 5, "tooth_base": 196.0, "tooth_depth": 12.0,
        "lines": [(92.0, 74.0, 158.0, 10.0, INK),
                  (92.0, 100.0, 140.0, 10.0, INK_SOFT),
                  (92.0, 126.0, 150.0, 10.0, INK_SOFT),
                  (92.0, 156.0, 128.0, 12.0, INK)],
        "shadow": True,
        "badge": (178.0, 184.0, 40.0, 31.0, 9.0),
        "round_caps": True,
    }


# --------------------------------------------------------------------------
# Shapes. Each shape answers "is this design-space point inside?" and has a
# bounding box so that most samples skip it quickly.
# --------------------------------------------------------------------------

class Shape:
    def __init__(self, bbox, inside, colour, alpha=1.0):
        self.bbox = bbox          # (x0, y0, x1, y1)
        self.inside = inside      # f(x, y) -> bool
        self.colour = colour      # (r, g, b) or f(x, y) -> (r, g, b)
        self.alpha = alpha


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        dx, dy = x - cx, y - cy
        return dx * dx + dy * dy <= r * r
    return inside


def torn_paper(x0, y0, x1, r, teeth, base, depth):
    """A sheet with rounded top corners and a zigzag bottom edge whose
    points reach `base + depth` and whose notches rise to `base`."""
    width = x1 - x0
    tooth = width / teeth

    def bottom(x):
        f = ((x - x0) / tooth) % 1.0
        return base + depth * abs(2.0 * f - 1.0)

    def inside(x, y):
        if x < x0 or x > x1 or y < y0:
            return False
        if y > bottom(x):
            return False
        if r > 0 and y < y0 + r:
            cx = min(max(x, x0 + r), x1 - r)
            dx, dy = x - cx, y - (y0 + r)
            return dx * dx + dy * dy <= r * r
        return True
    return inside


def circle(cx, cy, r):
    def inside(x, y):
        dx, dy = x - cx, y - cy
        return dx * dx + dy * dy <= r * r
    return inside


def polyline(points, half_width):
    """A stroked polyline with round caps and joins."""
    segs = list(zip(points, points[1:]))
    hw2 = half_width * half_width

    def inside(x, y):
        for (ax, ay), (bx, by) in segs:
            vx, vy = bx - ax, by - ay
            t = ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)
            t = min(max(t, 0.0), 1.0)
            dx, dy = x - (ax + t * vx), y - (ay + t * vy)
            if dx * dx + dy * dy <= hw2:
                return True
        return False
    return inside


def checkmark_points(cx, cy, r):
    """Check mark inside a badge of radius r centred on (cx, cy)."""
    s = r / 31.0
    return [(cx - 13.0 * s, cy + 1.0 * s),
            (cx - 4.0 * s, cy + 10.0 * s),
            (cx + 14.0 * s, cy - 9.0 * s)]


# --------------------------------------------------------------------------
# Scene construction.
# --------------------------------------------------------------------------

def snapper(size):
    """Round a design coordinate to the nearest pixel edge at `size`."""
    scale = size / GRID

    def snap(v):
        return math.floor(v * scale + 0.5) / scale
    return snap


def gradient(x0, y0, x1, y1):
    span = (x1 - x0) + (y1 - y0)

    def colour(x, y):
        t = ((x - x0) + (y - y0)) / span
        t = min(max(t, 0.0), 1.0)
        return tuple(a + (b - a) * t for a, b in zip(TEAL, INDIGO))
    return colour


def scene(size):
    L = layout(size)
    snap = snapper(size)
    px = GRID / size                      # one output pixel in design units
    shapes = []

    # Background badge.
    m = snap(L["margin"])
    bg = (m, m, GRID - m, GRID - m)
    shapes.append(Shape(bg, rounded_rect(*bg, L["radius"]),
                        gradient(*bg)))

    # Receipt paper (and its shadow).
    x0, y0, x1 = (snap(v) for v in L["paper"])
    base = snap(L["tooth_base"])
    depth = max(snap(L["tooth_depth"]), px)
    paper_box = (x0, y0, x1, base + depth)
    paper = torn_paper(x0, y0, x1, L["paper_radius"], L["teeth"], base, depth)
    if L["shadow"]:
        off = 6.0

        def shadow(x, y, _p=paper):
            return _p(x, y - off)
        shapes.append(Shape((x0, y0 + off, x1, base + depth + off),
                            shadow, (0x10, 0x18, 0x40), 0.22))
    shapes.append(Shape(paper_box, paper, PAPER))

    # Item lines.
    for lx0, ly, lx1, th, ink in L["lines"]:
        lx0, lx1 = snap(lx0), snap(lx1)
        # Whole pixels of thickness, so equal lines stay equal when snapped.
        thick = max(math.floor(th / px + 0.5), 1) * px
        top = snap(ly - thick / 2.0)
        bot = top + thick
        if L["round_caps"]:
            r = (bot - top) / 2.0
            inside = rounded_rect(lx0, top, lx1, bot, r)
        else:
            inside = rounded_rect(lx0, top, lx1, bot, 0.0)
        shapes.append(Shape((lx0, top, lx1, bot), inside, ink))

    # Check badge.
    if L["badge"]:
        cx, cy, r_out, r_in, stroke = L["badge"]
        shapes.append(Shape((cx - r_out, cy - r_out, cx + r_out, cy + r_out),
                            circle(cx, cy, r_out), PAPER))
        shapes.append(Shape((cx - r_in, cy - r_in, cx + r_in, cy + r_in),
                            circle(cx, cy, r_in), BADGE))
        pts = checkmark_points(cx, cy, r_in)
        hw = max(stroke / 2.0, 0.75 * px)
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        shapes.append(Shape((min(xs) - hw, min(ys) - hw,
                             max(xs) + hw, max(ys) + hw),
                            polyline(pts, hw), PAPER))
    return shapes


# --------------------------------------------------------------------------
# Rasterising.
# --------------------------------------------------------------------------

def supersampling(size):
    if size <= 24:
        return 12
    if size <= 64:
        return 8
    return 5


def render(size):
    """Return rows of RGBA bytes for the icon at `size` pixels."""
    shapes = scene(size)
    ss = supersampling(size)
    px = GRID / size
    offsets = [(i + 0.5) / ss * px for i in range(ss)]
    n = float(ss * ss)
    rows = []
    for j in range(size):
        row = bytearray()
        py0 = j * px
        row_shapes = [s for s in shapes
                      if s.bbox[1] <= py0 + px and s.bbox[3] >= py0]
        for i in range(size):
            px0 = i * px
            live = [s for s in row_shapes
                    if s.bbox[0] <= px0 + px and s.bbox[2] >= px0]
            ar = ag = ab = aa = 0.0       # premultiplied accumulators
            if live:
                for oy in offsets:
                    y = py0 + oy
                    for ox in offsets:
                        x = px0 + ox
                        r = g = b = a = 0.0
                        for s in live:
                            if not s.inside(x, y):
                                continue
                            c = s.colour(x, y) if callable(s.colour) \
                                else s.colour
                            k = s.alpha
                            # "over" with premultiplied colour
                            r = c[0] * k + r * (1.0 - k)
                            g = c[1] * k + g * (1.0 - k)
                            b = c[2] * k + b * (1.0 - k)
                            a = k + a * (1.0 - k)
                        ar += r
                        ag += g
                        ab += b
                        aa += a
            a = aa / n
            if a <= 0.0:
                row += b"\x00\x00\x00\x00"
                continue
            out = (ar / n / a, ag / n / a, ab / n / a)
            row += bytes(min(255, max(0, int(v + 0.5))) for v in out)
            row.append(min(255, max(0, int(a * 255.0 + 0.5))))
        rows.append(bytes(row))
    return rows


def write_png(path, size, rows):
    def chunk(tag, data):
        body = tag + data
        return (struct.pack(">I", len(data)) + body
                + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))

    raw = b"".join(b"\x00" + r for r in rows)    # filter type 0 on each row
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


# --------------------------------------------------------------------------
# Vector master (the large layout, unsnapped).
# --------------------------------------------------------------------------

def hexcol(c):
    return "#%02x%02x%02x" % tuple(int(v) for v in c)


def fmt(v):
    s = ("%.2f" % v).rstrip("0").rstrip(".")
    return s if s != "-0" else "0"


def svg_text():
    L = layout(256)
    m = L["margin"]
    x0, y0, x1 = L["paper"]
    r = L["paper_radius"]
    base, depth, teeth = L["tooth_base"], L["tooth_depth"], L["teeth"]
    tooth = (x1 - x0) / teeth

    d = ["M%s,%s" % (fmt(x0), fmt(y0 + r)),
         "A%s,%s 0 0 1 %s,%s" % (fmt(r), fmt(r), fmt(x0 + r), fmt(y0)),
         "H%s" % fmt(x1 - r),
         "A%s,%s 0 0 1 %s,%s" % (fmt(r), fmt(r), fmt(x1), fmt(y0 + r)),
         "V%s" % fmt(base + depth)]
    for k in range(teeth, 0, -1):
        d.append("L%s,%s" % (fmt(x0 + (k - 0.5) * tooth), fmt(base)))
        d.append("L%s,%s" % (fmt(x0 + (k - 1) * tooth), fmt(base + depth)))
    d.append("Z")
    paper = " ".join(d)

    out = []
    out.append('<?xml version="1.0" encoding="UTF-8"?>')
    out.append('<svg xmlns="http://www.w3.org/2000/svg" width="256" '
               'height="256" viewBox="0 0 256 256">')
    out.append('  <title>Tavrin Billing</title>')
    out.append('  <defs>')
    out.append('    <linearGradient id="bg" x1="%s" y1="%s" x2="%s" y2="%s" '
               'gradientUnits="userSpaceOnUse">'
               % (fmt(m), fmt(m), fmt(GRID - m), fmt(GRID - m)))
    out.append('      <stop offset="0" stop-color="%s"/>' % hexcol(TEAL))
    out.append('      <stop offset="1" stop-color="%s"/>' % hexcol(INDIGO))
    out.append('    </linearGradient>')
    out.append('  </defs>')
    out.append('  <rect x="%s" y="%s" width="%s" height="%s" rx="%s" '
               'fill="url(#bg)"/>'
               % (fmt(m), fmt(m), fmt(GRID - 2 * m), fmt(GRID - 2 * m),
                  fmt(L["radius"])))
    out.append('  <path d="%s" fill="#101840" fill-opacity="0.22" '
               'transform="translate(0 6)"/>' % paper)
    out.append('  <path d="%s" fill="%s"/>' % (paper, hexcol(PAPER)))
    for lx0, ly, lx1, th, ink in L["lines"]:
        out.append('  <rect x="%s" y="%s" width="%s" height="%s" rx="%s" '
                   'fill="%s"/>'
                   % (fmt(lx0), fmt(ly - th / 2), fmt(lx1 - lx0), fmt(th),
                      fmt(th / 2), hexcol(ink)))
    cx, cy, r_out, r_in, stroke = L["badge"]
    out.append('  <circle cx="%s" cy="%s" r="%s" fill="%s"/>'
               % (fmt(cx), fmt(cy), fmt(r_out), hexcol(PAPER)))
    out.append('  <circle cx="%s" cy="%s" r="%s" fill="%s"/>'
               % (fmt(cx), fmt(cy), fmt(r_in), hexcol(BADGE)))
    pts = " ".join("%s,%s" % (fmt(x), fmt(y))
                   for x, y in checkmark_points(cx, cy, r_in))
    out.append('  <polyline points="%s" fill="none" stroke="%s" '
               'stroke-width="%s" stroke-linecap="round" '
               'stroke-linejoin="round"/>' % (pts, hexcol(PAPER), fmt(stroke)))
    out.append('</svg>')
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "tavrin-billing.svg"), "w",
              encoding="utf-8", newline="\n") as f:
        f.write(svg_text())
    for size in SIZES:
        path = os.path.join(here, "hicolor", "%dx%d" % (size, size), "apps",
                            APP_ID + ".png")
        write_png(path, size, render(size))
        print(os.path.relpath(path, here))


if __name__ == "__main__":
    main()
