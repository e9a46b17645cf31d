#!/usr/bin/env python3
"""Writes the game's SVG art into assets/images/. Run again after changing a picture.

One look for everything: bright flat colours, soft gradients, rounded shapes and a round,
friendly cast. Only SVG features the built-in loader of SDL2_image draws are used: shapes,
paths, linear and radial gradients, opacity and transforms (no text, filters or clipping).
"""
import json
import math
import os
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "images")

_gid = [0]


def gid(prefix="g"):
    _gid[0] += 1
    return f"{prefix}{_gid[0]}"


def svg(w, h, body, defs=""):
    d = f"<defs>{defs}</defs>" if defs else ""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">{d}{body}</svg>\n')


def lin(id_, stops, x1=0, y1=0, x2=0, y2=1):
    s = "".join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in stops)
    # Percentages: the SVG loader scales only those to the shape's bounding box.
    return (f'<linearGradient id="{id_}" x1="{x1 * 100:g}%" y1="{y1 * 100:g}%" '
            f'x2="{x2 * 100:g}%" y2="{y2 * 100:g}%">{s}</linearGradient>')


def rad(id_, stops, cx=0.5, cy=0.5, r=0.5, fx=None, fy=None):
    fx = cx if fx is None else fx
    fy = cy if fy is None else fy
    s = "".join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in stops)
    return (f'<radialGradient id="{id_}" cx="{cx * 100:g}%" cy="{cy * 100:g}%" r="{r * 100:g}%" '
            f'fx="{fx * 100:g}%" fy="{fy * 100:g}%">{s}</radialGradient>')


def shade(hexc, f):
    """Lighter (f > 0) or darker (f < 0) version of a colour."""
    hexc = hexc.lstrip("#")
    r, g, b = (int(hexc[i:i + 2], 16) for i in (0, 2, 4))
    if f >= 0:
        r, g, b = (int(c + (255 - c) * f) for c in (r, g, b))
    else:
        r, g, b = (int(c * (1 + f)) for c in (r, g, b))
    return f"#{r:02x}{g:02x}{b:02x}"


def star_points(cx, cy, ro, ri, n=5, rot=-90):
    pts = []
    for i in range(2 * n):
        r = ro if i % 2 == 0 else ri
        a = math.radians(rot + i * 180 / n)
        pts.append(f"{cx + r * math.cos(a):.2f},{cy + r * math.sin(a):.2f}")
    return " ".join(pts)


def heart_path(cx, cy, s):
    # A plump heart of width about 2*s, centred on (cx, cy).
    return (f"M{cx:.1f},{cy + 0.85 * s:.1f} "
            f"C{cx - 0.2 * s:.1f},{cy + 0.65 * s:.1f} {cx - 1.05 * s:.1f},{cy + 0.15 * s:.1f} "
            f"{cx - 1.0 * s:.1f},{cy - 0.35 * s:.1f} "
            f"C{cx - 0.95 * s:.1f},{cy - 0.85 * s:.1f} {cx - 0.3 * s:.1f},{cy - 1.0 * s:.1f} "
            f"{cx:.1f},{cy - 0.5 * s:.1f} "
            f"C{cx + 0.3 * s:.1f},{cy - 1.0 * s:.1f} {cx + 0.95 * s:.1f},{cy - 0.85 * s:.1f} "
            f"{cx + 1.0 * s:.1f},{cy - 0.35 * s:.1f} "
            f"C{cx + 1.05 * s:.1f},{cy + 0.15 * s:.1f} {cx + 0.2 * s:.1f},{cy + 0.65 * s:.1f} "
            f"{cx:.1f},{cy + 0.85 * s:.1f} Z")


def heart(cx, cy, s, fill="#ff4d6d", empty=False):
    if empty:
        return (f'<path d="{heart_path(cx, cy + 2, s)}" fill="#000" opacity="0.18"/>'
                f'<path d="{heart_path(cx, cy, s)}" fill="#ffffff" fill-opacity="0.35" '
                f'stroke="#ffffff" stroke-width="{s * 0.16:.1f}"/>')
    g = gid("h")
    d = rad(g, [(0, shade(fill, 0.45), 1), (0.6, fill, 1), (1, shade(fill, -0.2), 1)],
            cx=0.35, cy=0.3, r=0.8)
    return (f'<defs>{d}</defs>'
            f'<path d="{heart_path(cx, cy + 2, s)}" fill="#000" opacity="0.18"/>'
            f'<path d="{heart_path(cx, cy, s)}" fill="url(#{g})" stroke="{shade(fill, -0.35)}" '
            f'stroke-width="{s * 0.08:.1f}"/>'
            f'<ellipse cx="{cx - 0.45 * s:.1f}" cy="{cy - 0.45 * s:.1f}" rx="{0.22 * s:.1f}" '
            f'ry="{0.14 * s:.1f}" fill="#fff" opacity="0.8" '
            f'transform="rotate(-35 {cx - 0.45 * s:.1f} {cy - 0.45 * s:.1f})"/>')


def gem_shape(cx, cy, s, c1="#5ee7ff", c2="#1a8cff"):
    """A cut gem, s is its half width."""
    g = gid("gm")
    top = cy - 0.62 * s
    mid = cy - 0.15 * s
    bot = cy + 0.95 * s
    d = lin(g, [(0, shade(c1, 0.4), 1), (1, c2, 1)])
    return (f'<defs>{d}</defs>'
            f'<polygon points="{cx - 0.55 * s:.1f},{top:.1f} {cx + 0.55 * s:.1f},{top:.1f} '
            f'{cx + s:.1f},{mid:.1f} {cx:.1f},{bot:.1f} {cx - s:.1f},{mid:.1f}" fill="url(#{g})" '
            f'stroke="{shade(c2, -0.35)}" stroke-width="{0.06 * s:.1f}" stroke-linejoin="round"/>'
            f'<polygon points="{cx - 0.55 * s:.1f},{top:.1f} {cx - 0.2 * s:.1f},{mid:.1f} '
            f'{cx - s:.1f},{mid:.1f}" fill="#fff" opacity="0.45"/>'
            f'<polygon points="{cx - 0.2 * s:.1f},{mid:.1f} {cx + 0.2 * s:.1f},{mid:.1f} '
            f'{cx:.1f},{bot:.1f}" fill="#fff" opacity="0.25"/>'
            f'<polygon points="{cx + 0.2 * s:.1f},{mid:.1f} {cx + s:.1f},{mid:.1f} {cx:.1f},{bot:.1f}" '
            f'fill="{shade(c2, -0.2)}" opacity="0.35"/>'
            f'<polygon points="{cx - 0.2 * s:.1f},{top:.1f} {cx + 0.2 * s:.1f},{top:.1f} '
            f'{cx + 0.2 * s:.1f},{mid:.1f} {cx - 0.2 * s:.1f},{mid:.1f}" fill="#fff" opacity="0.3"/>'
            f'<line x1="{cx - s:.1f}" y1="{mid:.1f}" x2="{cx + s:.1f}" y2="{mid:.1f}" '
            f'stroke="#fff" stroke-opacity="0.6" stroke-width="{0.04 * s:.1f}"/>')


def coin(cx, cy, r, c="#ffc629"):
    g = gid("cn")
    d = rad(g, [(0, shade(c, 0.6), 1), (0.55, c, 1), (1, shade(c, -0.15), 1)], cx=0.38, cy=0.32,
            r=0.75)
    sw = r * 0.13
    # An S with a bar: the token's mark, drawn as strokes.
    s = (f'M{cx + 0.32 * r:.1f},{cy - 0.3 * r:.1f} C{cx + 0.2 * r:.1f},{cy - 0.5 * r:.1f} '
         f'{cx - 0.45 * r:.1f},{cy - 0.48 * r:.1f} {cx - 0.38 * r:.1f},{cy - 0.18 * r:.1f} '
         f'C{cx - 0.3 * r:.1f},{cy + 0.05 * r:.1f} {cx + 0.38 * r:.1f},{cy - 0.02 * r:.1f} '
         f'{cx + 0.38 * r:.1f},{cy + 0.22 * r:.1f} C{cx + 0.4 * r:.1f},{cy + 0.5 * r:.1f} '
         f'{cx - 0.25 * r:.1f},{cy + 0.52 * r:.1f} {cx - 0.36 * r:.1f},{cy + 0.3 * r:.1f}')
    return (f'<defs>{d}</defs>'
            f'<circle cx="{cx}" cy="{cy + r * 0.08:.1f}" r="{r}" fill="{shade(c, -0.45)}"/>'
            f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="url(#{g})" stroke="{shade(c, -0.35)}" '
            f'stroke-width="{r * 0.06:.1f}"/>'
            f'<circle cx="{cx}" cy="{cy}" r="{r * 0.74:.1f}" fill="none" stroke="{shade(c, -0.25)}" '
            f'stroke-width="{r * 0.06:.1f}" stroke-opacity="0.7"/>'
            f'<path d="{s}" fill="none" stroke="{shade(c, -0.4)}" stroke-width="{sw:.1f}" '
            f'stroke-linecap="round"/>'
            f'<line x1="{cx}" y1="{cy - 0.62 * r:.1f}" x2="{cx}" y2="{cy + 0.62 * r:.1f}" '
            f'stroke="{shade(c, -0.4)}" stroke-width="{sw * 0.7:.1f}" stroke-linecap="round"/>'
            f'<ellipse cx="{cx - 0.38 * r:.1f}" cy="{cy - 0.45 * r:.1f}" rx="{0.22 * r:.1f}" '
            f'ry="{0.12 * r:.1f}" fill="#fff" opacity="0.75" '
            f'transform="rotate(-40 {cx - 0.38 * r:.1f} {cy - 0.45 * r:.1f})"/>')


# ---- characters ---------------------------------------------------------------------------

CHARS = {
    "pobo": "#ffc43d",
    "lola": "#ff8ccf",
    "rick": "#5fd35f",
    "nina": "#a78bfa",
    "bucky": "#4fa8ff",
    "jaja": "#ff5d5d",
    "kinko": "#2ed3b7",
    "ice": "#bdefff",
}


def accessory(name, c):
    dark = shade(c, -0.35)
    if name == "pobo":  # a little sprout
        return ('<path d="M100,36 C100,26 101,20 104,14" stroke="#3aa845" stroke-width="5" '
                'fill="none" stroke-linecap="round"/>'
                '<path d="M104,16 C112,4 128,6 130,12 C122,20 110,22 104,16 Z" fill="#5fd35f" '
                'stroke="#3aa845" stroke-width="3"/>'
                '<path d="M102,20 C94,10 80,12 79,18 C87,24 97,25 102,20 Z" fill="#7fe07f" '
                'stroke="#3aa845" stroke-width="3"/>')
    if name == "lola":  # a bow
        return ('<path d="M100,34 L74,20 C66,16 62,40 72,44 Z" fill="#ff3d7f" stroke="#c2185b" '
                'stroke-width="3" stroke-linejoin="round"/>'
                '<path d="M100,34 L126,20 C134,16 138,40 128,44 Z" fill="#ff3d7f" stroke="#c2185b" '
                'stroke-width="3" stroke-linejoin="round"/>'
                '<circle cx="100" cy="34" r="8" fill="#ff5c93" stroke="#c2185b" stroke-width="3"/>')
    if name == "rick":  # a cap
        return ('<path d="M46,70 C50,30 150,30 154,70 Z" fill="#2f6fff" stroke="#1a44b8" '
                'stroke-width="4" stroke-linejoin="round"/>'
                '<path d="M120,62 C150,58 176,64 178,72 C160,76 136,74 118,72 Z" fill="#1a44b8"/>'
                '<circle cx="100" cy="36" r="6" fill="#ffd23d"/>')
    if name == "nina":  # cat ears
        return (f'<path d="M44,70 L42,18 L86,42 Z" fill="{c}" stroke="{dark}" stroke-width="4" '
                f'stroke-linejoin="round"/>'
                f'<path d="M156,70 L158,18 L114,42 Z" fill="{c}" stroke="{dark}" stroke-width="4" '
                f'stroke-linejoin="round"/>'
                '<path d="M52,56 L51,32 L72,44 Z" fill="#ffc0e8"/>'
                '<path d="M148,56 L149,32 L128,44 Z" fill="#ffc0e8"/>')
    if name == "bucky":  # round ears
        return (f'<circle cx="40" cy="56" r="18" fill="{c}" stroke="{dark}" stroke-width="4"/>'
                f'<circle cx="160" cy="56" r="18" fill="{c}" stroke="{dark}" stroke-width="4"/>'
                '<circle cx="40" cy="56" r="8" fill="#bfe0ff"/>'
                '<circle cx="160" cy="56" r="8" fill="#bfe0ff"/>')
    if name == "jaja":  # spiky hair
        return (f'<path d="M64,46 L70,10 L88,36 L100,4 L112,36 L130,10 L136,46 Z" fill="{dark}" '
                f'stroke="{shade(c, -0.55)}" stroke-width="3" stroke-linejoin="round"/>')
    if name == "kinko":  # headphones
        return ('<path d="M30,100 C26,30 174,30 170,100" fill="none" stroke="#333a56" '
                'stroke-width="10" stroke-linecap="round"/>'
                '<rect x="16" y="84" width="26" height="42" rx="12" fill="#ff6b6b" stroke="#333a56" '
                'stroke-width="5"/>'
                '<rect x="158" y="84" width="26" height="42" rx="12" fill="#ff6b6b" stroke="#333a56" '
                'stroke-width="5"/>')
    if name == "ice":  # frost on top
        return ('<path d="M40,60 C50,48 60,58 70,48 C80,58 92,46 100,54 C110,44 120,58 130,48 '
                'C140,58 150,48 160,60" fill="none" stroke="#ffffff" stroke-width="7" '
                'stroke-linecap="round" stroke-linejoin="round"/>'
                f'{sparkle(150, 40, 8, "#ffffff")}{sparkle(52, 150, 6, "#ffffff")}')
    return ""


def sparkle(cx, cy, r, c="#fff", op=1.0):
    return (f'<path d="M{cx},{cy - r} Q{cx + r * 0.18},{cy - r * 0.18} {cx + r},{cy} '
            f'Q{cx + r * 0.18},{cy + r * 0.18} {cx},{cy + r} Q{cx - r * 0.18},{cy + r * 0.18} '
            f'{cx - r},{cy} Q{cx - r * 0.18},{cy - r * 0.18} {cx},{cy - r} Z" fill="{c}" '
            f'opacity="{op}"/>')


def character(name, eyes="open", scale=1.0, extra=""):
    c = CHARS[name]
    dark = shade(c, -0.35)
    g = gid("b")
    defs = rad(g, [(0, shade(c, 0.55), 1), (0.55, c, 1), (1, shade(c, -0.22), 1)], cx=0.38,
               cy=0.3, r=0.75)
    body = (f'<ellipse cx="100" cy="186" rx="58" ry="8" fill="#000" opacity="0.15"/>'
            f'<ellipse cx="72" cy="176" rx="20" ry="11" fill="{dark}"/>'
            f'<ellipse cx="128" cy="176" rx="20" ry="11" fill="{dark}"/>')
    if name == "ice":
        body += (f'<rect x="26" y="34" width="148" height="142" rx="44" fill="url(#{g})" '
                 f'stroke="{shade(c, -0.3)}" stroke-width="5"/>'
                 '<rect x="40" y="46" width="40" height="18" rx="9" fill="#fff" opacity="0.7"/>')
    else:
        body += (f'<circle cx="100" cy="106" r="76" fill="url(#{g})" stroke="{dark}" '
                 f'stroke-width="5"/>'
                 '<ellipse cx="70" cy="62" rx="20" ry="11" fill="#fff" opacity="0.55" '
                 'transform="rotate(-30 70 62)"/>')
    acc = accessory(name, c)
    # Face
    face = ('<ellipse cx="60" cy="128" rx="13" ry="8" fill="#ff6f91" opacity="0.45"/>'
            '<ellipse cx="140" cy="128" rx="13" ry="8" fill="#ff6f91" opacity="0.45"/>')
    if eyes == "open":
        for x in (74, 126):
            face += (f'<ellipse cx="{x}" cy="100" rx="15" ry="19" fill="#fff" stroke="#2b2b40" '
                     f'stroke-width="3"/>'
                     f'<circle cx="{x + 3}" cy="104" r="9" fill="#2b2b40"/>'
                     f'<circle cx="{x + 6}" cy="99" r="3.5" fill="#fff"/>')
    elif eyes == "half":
        for x in (74, 126):
            face += (f'<ellipse cx="{x}" cy="104" rx="15" ry="10" fill="#fff" stroke="#2b2b40" '
                     f'stroke-width="3"/>'
                     f'<circle cx="{x + 3}" cy="106" r="6" fill="#2b2b40"/>'
                     f'<path d="M{x - 16},{100} Q{x},{92} {x + 16},{100}" stroke="#2b2b40" '
                     f'stroke-width="4" fill="none" stroke-linecap="round"/>')
    else:  # closed
        for x in (74, 126):
            face += (f'<path d="M{x - 14},{104} Q{x},{114} {x + 14},{104}" stroke="#2b2b40" '
                     f'stroke-width="5" fill="none" stroke-linecap="round"/>')
    if name == "bucky":
        face += ('<path d="M84,134 Q100,150 116,134" stroke="#2b2b40" stroke-width="5" fill="none" '
                 'stroke-linecap="round"/>'
                 '<rect x="92" y="138" width="8" height="11" rx="2" fill="#fff" stroke="#2b2b40" '
                 'stroke-width="2"/>'
                 '<rect x="100" y="138" width="8" height="11" rx="2" fill="#fff" stroke="#2b2b40" '
                 'stroke-width="2"/>')
    else:
        face += ('<path d="M82,132 Q100,152 118,132 Q100,140 82,132 Z" fill="#2b2b40" '
                 'stroke="#2b2b40" stroke-width="4" stroke-linejoin="round"/>'
                 '<path d="M92,141 Q100,147 108,141 Q100,139 92,141 Z" fill="#ff6f91"/>')
    inner = body + acc + face
    if scale != 1.0:
        inner = (f'<g transform="translate(100 110) scale({scale}) translate(-100 -110)">{inner}'
                 f'</g>')
    return svg(200, 200, inner + extra, defs)


def puffs(items, color="#ffffff", stroke="#d9def0", op=1.0):
    out = ""
    for (x, y, r) in items:
        out += (f'<circle cx="{x}" cy="{y}" r="{r}" fill="{color}" stroke="{stroke}" '
                f'stroke-width="3" opacity="{op}"/>')
    return out


def poof(name, frame):
    c = CHARS[name]
    if frame == 1:
        ring = [(30, 60, 16), (170, 64, 14), (40, 160, 14), (164, 156, 16), (100, 24, 12)]
        return character(name, eyes="closed", scale=0.75, extra=puffs(ring))
    if frame == 2:
        cloud = [(100, 100, 56), (56, 86, 36), (144, 86, 36), (64, 134, 36), (136, 134, 36),
                 (100, 60, 34), (100, 146, 32)]
        body = puffs(cloud)
        body += puffs([(80, 92, 14), (124, 118, 12), (100, 100, 10)], color=c, stroke=shade(c, -0.3))
        body += sparkle(38, 40, 12, "#ffe066") + sparkle(166, 48, 10, "#ffe066")
        body += sparkle(162, 168, 9, "#ffffff")
        return svg(200, 200, body)
    ring = [(26, 44, 12), (176, 52, 10), (22, 150, 10), (178, 160, 12), (100, 16, 9),
            (100, 186, 9), (60, 96, 8), (142, 110, 8)]
    body = puffs(ring, op=0.55)
    body += sparkle(100, 100, 16, "#ffe066", 0.8) + sparkle(60, 150, 8, "#ffffff", 0.7)
    body += sparkle(150, 40, 8, "#ffffff", 0.7)
    return svg(200, 200, body)


# ---- stage ----------------------------------------------------------------------------------

def platform(kind="normal", frame=0):
    w, h = 200, 36
    if kind == "normal":
        top, body = "#6bd66b", "#b7794b"
    else:
        top, body = "#ffb347", "#c98a5a"
    gt, gb = gid("pt"), gid("pb")
    defs = (lin(gt, [(0, shade(top, 0.35), 1), (1, top, 1)]) +
            lin(gb, [(0, body, 1), (1, shade(body, -0.25), 1)]))

    def slab(x0, x1, dy=0.0, rot=0.0, op=1.0):
        cx = (x0 + x1) / 2
        wd = x1 - x0
        g = (f'<g transform="translate(0 {dy}) rotate({rot} {cx} 18)" opacity="{op}">'
             f'<rect x="{x0}" y="6" width="{wd}" height="28" rx="12" fill="url(#{gb})" '
             f'stroke="{shade(body, -0.4)}" stroke-width="2.5"/>'
             f'<rect x="{x0}" y="2" width="{wd}" height="16" rx="8" fill="url(#{gt})" '
             f'stroke="{shade(top, -0.3)}" stroke-width="2.5"/>')
        # bumps along the top and dots in the body
        n = max(1, int(wd // 26))
        for i in range(n):
            x = x0 + (i + 0.5) * wd / n
            g += f'<circle cx="{x:.1f}" cy="26" r="2.6" fill="{shade(body, -0.35)}" opacity="0.6"/>'
        g += (f'<rect x="{x0 + 8}" y="5" width="{max(4, wd * 0.35):.1f}" height="4" rx="2" '
              f'fill="#fff" opacity="0.6"/></g>')
        return g

    if kind == "normal":
        return svg(w, h, slab(2, 198), defs)
    cracks = ('<path d="M70,4 L78,16 L70,24 L80,34" stroke="#5b3a1e" stroke-width="3" fill="none" '
              'stroke-linejoin="round" stroke-linecap="round"/>'
              '<path d="M134,4 L126,14 L134,22 L128,34" stroke="#5b3a1e" stroke-width="3" '
              'fill="none" stroke-linejoin="round" stroke-linecap="round"/>')
    if frame == 0:
        return svg(w, h, slab(2, 198) + cracks, defs)
    if frame == 1:
        more = ('<path d="M100,3 L94,14 L104,22 L98,34" stroke="#5b3a1e" stroke-width="3.5" '
                'fill="none" stroke-linejoin="round" stroke-linecap="round"/>')
        return svg(w, h, slab(2, 198) + cracks + more, defs)
    if frame == 2:
        return svg(w, h, slab(2, 96, 1, -4) + slab(104, 198, 1, 4), defs)
    if frame == 3:
        return svg(w, h, slab(4, 66, 3, -10, 0.9) + slab(70, 132, 5, 6, 0.9) +
                   slab(136, 196, 3, 12, 0.9), defs)
    return svg(w, h, slab(10, 50, 6, -20, 0.45) + slab(80, 118, 8, 14, 0.45) +
               slab(150, 190, 6, 24, 0.45), defs)


def spikes():
    w, h = 150, 56
    g = gid("sp")
    gb = gid("spb")
    defs = (lin(g, [(0, "#ffffff", 1), (0.5, "#c9d3e8", 1), (1, "#8e9ab8", 1)], 0, 0, 1, 0) +
            lin(gb, [(0, "#7d6bd6", 1), (1, "#5643a8", 1)]))
    body = ""
    n = 6
    for i in range(n):
        x0 = 4 + i * (142 / n)
        x1 = x0 + 142 / n
        body += (f'<polygon points="{x0:.1f},40 {(x0 + x1) / 2:.1f},4 {x1:.1f},40" fill="url(#{g})" '
                 f'stroke="#56607e" stroke-width="2.5" stroke-linejoin="round"/>')
    body += (f'<rect x="2" y="34" width="146" height="20" rx="9" fill="url(#{gb})" stroke="#3d2f86" '
             f'stroke-width="2.5"/>'
             f'<rect x="10" y="37" width="50" height="4" rx="2" fill="#fff" opacity="0.5"/>')
    return svg(w, h, body, defs)


def blade():
    s = 330
    c = s / 2
    g = gid("bl")
    defs = rad(g, [(0, "#ffffff", 1), (0.5, "#d7deef", 1), (1, "#8f9bb8", 1)], cx=0.4, cy=0.35,
               r=0.7)
    teeth = []
    n = 16
    for i in range(n):
        a0 = math.radians(i * 360 / n)
        a1 = math.radians(i * 360 / n + 360 / n * 0.55)
        a2 = math.radians((i + 1) * 360 / n)
        teeth.append(f"{c + 150 * math.cos(a0):.1f},{c + 150 * math.sin(a0):.1f}")
        teeth.append(f"{c + 162 * math.cos(a1):.1f},{c + 162 * math.sin(a1):.1f}")
        teeth.append(f"{c + 128 * math.cos(a2):.1f},{c + 128 * math.sin(a2):.1f}")
    body = (f'<polygon points="{" ".join(teeth)}" fill="url(#{g})" stroke="#56607e" '
            f'stroke-width="5" stroke-linejoin="round"/>'
            f'<circle cx="{c}" cy="{c}" r="104" fill="#ff5d5d" stroke="#b83232" stroke-width="5"/>'
            f'<circle cx="{c}" cy="{c}" r="80" fill="#ff8080"/>')
    for i in range(6):
        a = math.radians(i * 60 + 15)
        body += (f'<circle cx="{c + 58 * math.cos(a):.1f}" cy="{c + 58 * math.sin(a):.1f}" r="12" '
                 f'fill="#b83232" opacity="0.6"/>')
    body += (f'<circle cx="{c}" cy="{c}" r="30" fill="#ffd23d" stroke="#b8860b" stroke-width="5"/>'
             f'<circle cx="{c}" cy="{c}" r="10" fill="#b8860b"/>'
             f'<path d="M{c - 70},{c - 50} Q{c - 40},{c - 85} {c + 5},{c - 88}" stroke="#fff" '
             f'stroke-width="10" fill="none" stroke-linecap="round" opacity="0.6"/>')
    return svg(s, s, body, defs)


def life_pickup():
    return svg(70, 70, f'<circle cx="35" cy="36" r="33" fill="#ffffff" opacity="0.35"/>'
                       f'{heart(35, 36, 24)}{sparkle(58, 12, 7, "#fff")}')


def gem_pickup():
    return svg(64, 64, f'<circle cx="32" cy="32" r="30" fill="#bff4ff" opacity="0.4"/>'
                       f'{gem_shape(32, 30, 24)}{sparkle(53, 12, 6, "#fff")}')


def cash_pickup():
    return svg(64, 64, f'<circle cx="32" cy="32" r="31" fill="#fff3b0" opacity="0.45"/>'
                       f'{coin(32, 30, 24)}')


def spike_strip(top, w=720):
    # Teeth 40 wide whatever the strip's width: the bottom strip is wider than the design so
    # that it spans square windows too.
    h = 56
    g = gid("ss")
    defs = lin(g, [(0, "#ffffff", 1), (0.5, "#c9d3e8", 1), (1, "#8e9ab8", 1)], 0, 0, 1, 0)
    n = w // 40
    body = ""
    if top:
        body += f'<rect x="0" y="0" width="{w}" height="14" fill="#4b3aa0"/>'
        for i in range(n):
            x0 = i * w / n
            x1 = x0 + w / n
            body += (f'<polygon points="{x0:.1f},10 {(x0 + x1) / 2:.1f},54 {x1:.1f},10" '
                     f'fill="url(#{g})" stroke="#56607e" stroke-width="2.5" stroke-linejoin="round"/>')
        body += f'<rect x="0" y="0" width="{w}" height="12" fill="#5a48b8"/>'
        body += f'<rect x="0" y="3" width="{w}" height="3" fill="#fff" opacity="0.3"/>'
    else:
        body += f'<rect x="0" y="42" width="{w}" height="14" fill="#4b3aa0"/>'
        for i in range(n):
            x0 = i * w / n
            x1 = x0 + w / n
            body += (f'<polygon points="{x0:.1f},46 {(x0 + x1) / 2:.1f},2 {x1:.1f},46" '
                     f'fill="url(#{g})" stroke="#56607e" stroke-width="2.5" stroke-linejoin="round"/>')
        body += f'<rect x="0" y="44" width="{w}" height="12" fill="#5a48b8"/>'
        body += f'<rect x="0" y="46" width="{w}" height="3" fill="#fff" opacity="0.3"/>'
    return svg(w, h, body, defs)


# ---- backgrounds -----------------------------------------------------------------------------

SKY = "#8fd8f8"


def cloud(x, y, s, op=0.9):
    return (f'<g opacity="{op}">'
            f'<ellipse cx="{x}" cy="{y + 6 * s}" rx="{62 * s}" ry="{20 * s}" fill="#6fc3ea" opacity="0.5"/>'
            f'<circle cx="{x - 34 * s}" cy="{y}" r="{24 * s}" fill="#fff"/>'
            f'<circle cx="{x}" cy="{y - 14 * s}" r="{32 * s}" fill="#fff"/>'
            f'<circle cx="{x + 34 * s}" cy="{y - 2 * s}" r="{26 * s}" fill="#fff"/>'
            f'<rect x="{x - 58 * s}" y="{y}" width="{116 * s}" height="{22 * s}" rx="{11 * s}" fill="#fff"/>'
            f'</g>')


def bubble(x, y, r, op=0.35):
    return (f'<circle cx="{x}" cy="{y}" r="{r}" fill="#ffffff" opacity="{op * 0.5}" stroke="#ffffff" '
            f'stroke-opacity="{op}" stroke-width="3"/>'
            f'<circle cx="{x - r * 0.35:.1f}" cy="{y - r * 0.35:.1f}" r="{r * 0.2:.1f}" fill="#fff" '
            f'opacity="{op + 0.2}"/>')


def background(variant):
    w, h = 720, 1280
    body = f'<rect x="0" y="0" width="{w}" height="{h}" fill="{SKY}"/>'
    # soft diagonal light bands that stop short of the edges top and bottom
    body += ('<path d="M-40,260 L760,120 L760,220 L-40,360 Z" fill="#ffffff" opacity="0.07"/>'
             '<path d="M-40,820 L760,680 L760,740 L-40,880 Z" fill="#ffffff" opacity="0.06"/>')
    if variant in (1, 3):  # the first and last tile match, so the loop has no seam
        items = [cloud(150, 200, 1.2), cloud(560, 430, 0.9), cloud(260, 760, 1.0),
                 cloud(600, 1040, 1.3), bubble(620, 180, 18), bubble(90, 560, 24),
                 bubble(430, 930, 14), bubble(120, 1150, 20), sparkle(380, 300, 10, "#fff", 0.8),
                 sparkle(80, 900, 8, "#fff", 0.7), sparkle(660, 720, 9, "#fff", 0.7)]
    else:
        items = [cloud(560, 170, 1.0), cloud(160, 480, 1.3), cloud(520, 800, 1.1),
                 cloud(180, 1090, 0.9), bubble(100, 230, 16), bubble(640, 600, 22),
                 bubble(330, 1000, 18), bubble(600, 1180, 14), sparkle(300, 140, 9, "#fff", 0.8),
                 sparkle(660, 420, 8, "#fff", 0.7), sparkle(80, 780, 10, "#fff", 0.7)]
    body += "".join(items)
    return svg(w, h, body)


# ---- HUD and UI -----------------------------------------------------------------------------

def lives(n):
    # Solid, in the strips' purple: the stage passes behind the lives, never shows through them.
    body = ('<rect x="2" y="2" width="176" height="52" rx="26" fill="#4b3aa0" stroke="#5a48b8" '
            'stroke-width="3"/>')
    for i in range(3):
        body += heart(36 + i * 54, 29, 17, empty=i >= n)
    return svg(180, 56, body)


def diamond(big=True):
    if big:
        return svg(128, 128, f'<circle cx="64" cy="64" r="60" fill="#bff4ff" opacity="0.35"/>'
                             f'{gem_shape(64, 60, 50)}{sparkle(104, 24, 12)}{sparkle(24, 100, 7)}')
    return svg(64, 64, gem_shape(32, 30, 27))


def cash_glow():
    g = gid("glow")
    defs = rad(g, [(0, "#fff6b0", 0.9), (0.6, "#ffd23d", 0.35), (1, "#ffd23d", 0)])
    rays = ""
    for i in range(12):
        a = math.radians(i * 30)
        a2 = math.radians(i * 30 + 12)
        rays += (f'<polygon points="64,64 {64 + 62 * math.cos(a):.1f},{64 + 62 * math.sin(a):.1f} '
                 f'{64 + 62 * math.cos(a2):.1f},{64 + 62 * math.sin(a2):.1f}" fill="#ffe680" '
                 f'opacity="0.5"/>')
    return svg(128, 128, f'<circle cx="64" cy="64" r="64" fill="url(#{g})"/>{rays}{coin(64, 62, 36)}',
               defs)


def star(kind):
    if kind == 1:
        g = gid("st")
        defs = rad(g, [(0, "#fff6b0", 1), (0.6, "#ffd23d", 1), (1, "#f5a300", 1)], cx=0.4, cy=0.35)
        return svg(100, 100, f'<polygon points="{star_points(50, 54, 46, 20)}" fill="#b87800" '
                             f'opacity="0.4"/><polygon points="{star_points(50, 50, 46, 20)}" '
                             f'fill="url(#{g})" stroke="#d48800" stroke-width="4" '
                             f'stroke-linejoin="round"/>'
                             f'<polygon points="{star_points(44, 40, 12, 5)}" fill="#fff" opacity="0.6"/>',
                   defs)
    return svg(100, 100, f'<polygon points="{star_points(50, 50, 44, 19)}" fill="#ffffff" '
                         f'fill-opacity="0.3" stroke="#ffffff" stroke-width="5" '
                         f'stroke-linejoin="round"/>')


def medal(c):
    g = gid("md")
    defs = rad(g, [(0, shade(c, 0.6), 1), (0.6, c, 1), (1, shade(c, -0.25), 1)], cx=0.38, cy=0.32)
    body = ('<polygon points="30,0 52,0 64,44 42,44" fill="#ff5d5d"/>'
            '<polygon points="70,0 48,0 36,44 58,44" fill="#4fa8ff"/>'
            f'<circle cx="50" cy="66" r="31" fill="{shade(c, -0.4)}"/>'
            f'<circle cx="50" cy="63" r="31" fill="url(#{g})" stroke="{shade(c, -0.35)}" '
            f'stroke-width="3"/>'
            f'<polygon points="{star_points(50, 64, 16, 7)}" fill="{shade(c, -0.2)}" opacity="0.8"/>'
            f'<ellipse cx="38" cy="50" rx="8" ry="4" fill="#fff" opacity="0.7" '
            f'transform="rotate(-35 38 50)"/>')
    return svg(100, 100, body, defs)


def blank():
    return svg(128, 128, '<circle cx="64" cy="64" r="62" fill="#dfe6f5"/>'
                         '<circle cx="64" cy="50" r="24" fill="#b4bfd8"/>'
                         '<path d="M22,112 C28,80 100,80 106,112 C90,126 38,126 22,112 Z" '
                         'fill="#b4bfd8"/>'
                         '<circle cx="64" cy="64" r="62" fill="none" stroke="#ffffff" '
                         'stroke-width="4"/>')


def switch(on):
    body = (f'<rect x="2" y="6" width="116" height="60" rx="30" fill="#000" opacity="0.18"/>'
            f'<rect x="2" y="2" width="116" height="60" rx="30" '
            f'fill="{"#3ccf6e" if on else "#b8bfd1"}" stroke="{"#23994c" if on else "#8e97ad"}" '
            f'stroke-width="3"/>')
    x = 88 if on else 32
    body += (f'<circle cx="{x}" cy="34" r="24" fill="#000" opacity="0.15"/>'
             f'<circle cx="{x}" cy="32" r="24" fill="#ffffff" stroke="#dde2ee" stroke-width="2"/>')
    if on:
        body += ('<path d="M22,32 L30,40 L44,24" stroke="#ffffff" stroke-width="6" fill="none" '
                 'stroke-linecap="round" stroke-linejoin="round"/>')
    else:
        body += ('<path d="M78,22 L98,42 M98,22 L78,42" stroke="#ffffff" stroke-width="6" '
                 'stroke-linecap="round"/>')
    return svg(120, 68, body)


def ready():
    return svg(100, 100, '<circle cx="50" cy="53" r="46" fill="#23994c"/>'
                         '<circle cx="50" cy="50" r="46" fill="#3ccf6e" stroke="#ffffff" '
                         'stroke-width="5"/>'
                         '<path d="M28,52 L44,68 L74,36" stroke="#ffffff" stroke-width="11" '
                         'fill="none" stroke-linecap="round" stroke-linejoin="round"/>')


def progress_bar():
    g = gid("pg")
    defs = lin(g, [(0, "#7dff9b", 1), (1, "#2fbf63", 1)])
    return svg(400, 40, f'<rect x="1" y="1" width="398" height="38" rx="19" fill="url(#{g})" '
                        f'stroke="#23994c" stroke-width="2"/>'
                        f'<rect x="14" y="7" width="300" height="8" rx="4" fill="#fff" '
                        f'opacity="0.45"/>', defs)


def button():
    g = gid("bt")
    defs = lin(g, [(0, "#6ee28f", 1), (1, "#2fbf63", 1)])
    return svg(360, 110, f'<rect x="4" y="14" width="352" height="92" rx="46" fill="#1f8a45"/>'
                         f'<rect x="4" y="4" width="352" height="92" rx="46" fill="url(#{g})" '
                         f'stroke="#1f8a45" stroke-width="3"/>'
                         f'<rect x="30" y="14" width="220" height="16" rx="8" fill="#fff" '
                         f'opacity="0.35"/>', defs)


def panel_bg():
    g = gid("pn")
    defs = lin(g, [(0, "#ffffff", 1), (1, "#eef2fb", 1)])
    return svg(600, 800, f'<rect x="4" y="14" width="592" height="782" rx="44" fill="#000" '
                         f'opacity="0.18"/>'
                         f'<rect x="4" y="4" width="592" height="782" rx="44" fill="url(#{g})" '
                         f'stroke="#d4dcef" stroke-width="5"/>', defs)


# ---- flags (3:2, rounded) -------------------------------------------------------------------

def flag(body):
    frame = ('<rect x="1.5" y="1.5" width="117" height="77" rx="12" fill="none" stroke="#ffffff" '
             'stroke-width="3"/>'
             '<rect x="0" y="0" width="120" height="40" rx="12" fill="#fff" opacity="0.12"/>')
    return svg(120, 80, body + frame)


def rounded_bands(colors, vertical):
    # Equal bands inside a rounded rectangle: the last colour fills the whole rounded shape,
    # the first band is a rounded rectangle reaching one corner radius into the second band,
    # and the middle bands are plain rectangles drawn over that overlap.
    n = len(colors)
    w, h, r = 120, 80, 12
    step = (w if vertical else h) / n
    out = f'<rect x="0" y="0" width="{w}" height="{h}" rx="{r}" fill="{colors[-1]}"/>'
    if vertical:
        out += f'<rect x="0" y="0" width="{step + r:.3f}" height="{h}" rx="{r}" fill="{colors[0]}"/>'
    else:
        out += f'<rect x="0" y="0" width="{w}" height="{step + r:.3f}" rx="{r}" fill="{colors[0]}"/>'
    for i in range(1, n - 1):
        if vertical:
            out += f'<rect x="{step * i:.3f}" y="0" width="{step:.3f}" height="{h}" fill="{colors[i]}"/>'
        else:
            out += f'<rect x="0" y="{step * i:.3f}" width="{w}" height="{step:.3f}" fill="{colors[i]}"/>'
    return out


def flags():
    f = {}
    uk = ('<rect x="0" y="0" width="120" height="80" rx="12" fill="#1f3f99"/>'
          '<path d="M6,0 L120,76 L114,80 L0,4 Z M114,0 L0,76 L6,80 L120,4 Z" fill="#ffffff"/>'
          '<path d="M0,1 L60,41 L56,41 L0,5 Z M120,79 L60,39 L64,39 L120,75 Z '
          'M120,2 L64,40 L60,40 L116,2 Z M0,78 L56,40 L60,40 L4,78 Z" fill="#d92a3a"/>'
          '<rect x="48" y="0" width="24" height="80" fill="#ffffff"/>'
          '<rect x="0" y="28" width="120" height="24" fill="#ffffff"/>'
          '<rect x="53" y="0" width="14" height="80" fill="#d92a3a"/>'
          '<rect x="0" y="33" width="120" height="14" fill="#d92a3a"/>')
    f["english"] = flag(uk)
    f["french"] = flag(rounded_bands(["#2a4fbf", "#ffffff", "#e23a46"], True))
    f["german"] = flag(rounded_bands(["#2b2b2b", "#e0202e", "#ffcc1a"], False))
    f["italian"] = flag(rounded_bands(["#1f9e4a", "#ffffff", "#e23a46"], True))
    pt = ('<rect x="0" y="0" width="120" height="80" rx="12" fill="#e0202e"/>'
          '<rect x="0" y="0" width="60" height="80" rx="12" fill="#1f8f3a"/>'
          '<rect x="40" y="0" width="20" height="80" fill="#1f8f3a"/>'
          '<circle cx="48" cy="40" r="17" fill="none" stroke="#ffcc1a" stroke-width="5"/>'
          '<rect x="40" y="30" width="16" height="20" rx="5" fill="#ffffff" stroke="#e0202e" '
          'stroke-width="3"/>')
    f["portugese"] = flag(pt)
    es = ('<rect x="0" y="0" width="120" height="80" rx="12" fill="#d9202e"/>'
          '<rect x="0" y="20" width="120" height="40" fill="#ffc61a"/>'
          '<rect x="26" y="30" width="14" height="20" rx="4" fill="#d9202e" opacity="0.8"/>')
    f["spanish"] = flag(es)
    ph = ('<rect x="0" y="0" width="120" height="80" rx="12" fill="#d9202e"/>'
          '<rect x="0" y="0" width="120" height="40" rx="12" fill="#1f3fbf"/>'
          '<rect x="0" y="28" width="120" height="12" fill="#1f3fbf"/>'
          '<path d="M0,12 Q0,0 12,0 L70,40 L12,80 Q0,80 0,68 Z" fill="#ffffff"/>'
          f'<circle cx="24" cy="40" r="9" fill="#ffcc1a"/>'
          f'<polygon points="{star_points(10, 14, 5, 2)}" fill="#ffcc1a"/>'
          f'<polygon points="{star_points(10, 66, 5, 2)}" fill="#ffcc1a"/>'
          f'<polygon points="{star_points(52, 40, 5, 2)}" fill="#ffcc1a"/>')
    for i in range(8):
        a = math.radians(i * 45)
        ph += (f'<line x1="{24 + 11 * math.cos(a):.1f}" y1="{40 + 11 * math.sin(a):.1f}" '
               f'x2="{24 + 16 * math.cos(a):.1f}" y2="{40 + 16 * math.sin(a):.1f}" stroke="#ffcc1a" '
               f'stroke-width="3" stroke-linecap="round"/>')
    f["filipino"] = flag(ph)
    mm = rounded_bands(["#ffcc1a", "#34b233", "#ea2839"], False)
    mm += f'<polygon points="{star_points(60, 44, 30, 12)}" fill="#ffffff"/>'
    f["burmese"] = flag(mm)
    return f


# ---- mascots, wheel, icons --------------------------------------------------------------------

def mascot_mask():
    # The coloured ring around a mascot that stands in for a player's photo.
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">'
            '<defs><linearGradient id="m" x1="0" y1="0" x2="1" y2="1">'
            '<stop offset="0" stop-color="#ff5fa2"/><stop offset="0.5" stop-color="#ffb020"/>'
            '<stop offset="1" stop-color="#4fa8ff"/></linearGradient></defs>'
            '<circle cx="64" cy="64" r="60" fill="url(#m)"/>'
            '<circle cx="64" cy="64" r="52" fill="#171b3b"/></svg>')


def mascot(i):
    bgs = ["#ffd166", "#8bd3ff", "#b8f28b", "#ffb3c7", "#c9b6ff", "#ffcf9e"]
    bg = bgs[i - 1]
    body = f'<circle cx="64" cy="64" r="62" fill="{bg}" stroke="#ffffff" stroke-width="4"/>'
    eye = ('<circle cx="48" cy="62" r="7" fill="#2b2b40"/><circle cx="80" cy="62" r="7" fill="#2b2b40"/>'
           '<circle cx="50" cy="60" r="2.5" fill="#fff"/><circle cx="82" cy="60" r="2.5" fill="#fff"/>')
    smile = ('<path d="M54,80 Q64,90 74,80" stroke="#2b2b40" stroke-width="4" fill="none" '
             'stroke-linecap="round"/>')
    if i == 1:  # cat
        body += ('<path d="M26,56 L30,18 L56,36 Z" fill="#ff9f43"/><path d="M102,56 L98,18 L72,36 Z" '
                 'fill="#ff9f43"/><circle cx="64" cy="68" r="40" fill="#ff9f43"/>'
                 '<ellipse cx="64" cy="80" rx="18" ry="12" fill="#ffe0c2"/>')
        body += eye + smile + '<circle cx="64" cy="74" r="4" fill="#ff6f91"/>'
    elif i == 2:  # bear
        body += ('<circle cx="32" cy="34" r="14" fill="#a0693f"/><circle cx="96" cy="34" r="14" '
                 'fill="#a0693f"/><circle cx="64" cy="68" r="40" fill="#a0693f"/>'
                 '<ellipse cx="64" cy="82" rx="20" ry="14" fill="#e8c39e"/>')
        body += eye + smile + '<ellipse cx="64" cy="75" rx="7" ry="5" fill="#2b2b40"/>'
    elif i == 3:  # frog
        body += ('<circle cx="42" cy="40" r="16" fill="#4cc46a"/><circle cx="86" cy="40" r="16" '
                 'fill="#4cc46a"/><ellipse cx="64" cy="74" rx="44" ry="34" fill="#4cc46a"/>'
                 '<circle cx="42" cy="40" r="9" fill="#fff"/><circle cx="86" cy="40" r="9" fill="#fff"/>'
                 '<circle cx="43" cy="42" r="5" fill="#2b2b40"/><circle cx="87" cy="42" r="5" fill="#2b2b40"/>'
                 '<path d="M40,80 Q64,100 88,80" stroke="#2b2b40" stroke-width="4" fill="none" '
                 'stroke-linecap="round"/>')
    elif i == 4:  # fox
        body += ('<path d="M24,60 L26,16 L58,40 Z" fill="#ff7043"/><path d="M104,60 L102,16 L70,40 Z" '
                 'fill="#ff7043"/><path d="M24,56 Q64,20 104,56 Q100,100 64,110 Q28,100 24,56 Z" '
                 'fill="#ff7043"/><path d="M40,78 Q64,70 88,78 Q80,106 64,108 Q48,106 40,78 Z" '
                 'fill="#fff"/>')
        body += eye + '<circle cx="64" cy="84" r="5" fill="#2b2b40"/>'
    elif i == 5:  # panda
        body += ('<circle cx="32" cy="34" r="14" fill="#2b2b40"/><circle cx="96" cy="34" r="14" '
                 'fill="#2b2b40"/><circle cx="64" cy="68" r="40" fill="#ffffff"/>'
                 '<ellipse cx="47" cy="62" rx="11" ry="14" fill="#2b2b40" transform="rotate(20 47 62)"/>'
                 '<ellipse cx="81" cy="62" rx="11" ry="14" fill="#2b2b40" transform="rotate(-20 81 62)"/>'
                 '<circle cx="48" cy="62" r="4" fill="#fff"/><circle cx="80" cy="62" r="4" fill="#fff"/>'
                 '<ellipse cx="64" cy="78" rx="6" ry="4" fill="#2b2b40"/>')
        body += smile
    else:  # owl
        body += ('<path d="M30,40 L44,24 L52,40 Z M98,40 L84,24 L76,40 Z" fill="#8d6e63"/>'
                 '<ellipse cx="64" cy="72" rx="40" ry="42" fill="#8d6e63"/>'
                 '<circle cx="48" cy="60" r="15" fill="#fff"/><circle cx="80" cy="60" r="15" fill="#fff"/>'
                 '<circle cx="48" cy="60" r="7" fill="#2b2b40"/><circle cx="80" cy="60" r="7" fill="#2b2b40"/>'
                 '<polygon points="58,74 70,74 64,86" fill="#ffb300"/>'
                 '<ellipse cx="64" cy="98" rx="20" ry="10" fill="#bcaaa4"/>')
    return svg(128, 128, body)


WHEEL_LAYOUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets",
                            "wheel_layout.json")

# Digits as strokes in a 10 x 16 box (SVG text is not drawn by the loader).
DIGITS = {
    "0": "M5,0 Q10,0 10,5 L10,11 Q10,16 5,16 Q0,16 0,11 L0,5 Q0,0 5,0 Z",
    "1": "M1.5,3.5 L5.5,0 L5.5,16 M1.5,16 L9.5,16",
    "2": "M0.5,3.5 Q1.5,0 5,0 Q10,0 10,4.5 Q10,7.5 0,16 L10,16",
    "3": "M0.5,2 Q2,0 5,0 Q10,0 10,4 Q10,8 5,8 Q10,8 10,12 Q10,16 5,16 Q1,16 0,14",
    "4": "M7.5,16 L7.5,0 L0,11 L10,11",
    "5": "M9.5,0 L1.5,0 L0.5,7 Q3,5.8 5.5,6 Q10,6.5 10,11 Q10,16 5,16 Q1.5,16 0,13.5",
    "6": "M9,1.5 Q7.5,0 5,0 Q0,0 0,8 L0,11 Q0,16 5,16 Q10,16 10,11 Q10,7 5,7 Q1.5,7 0,10",
    "7": "M0,0 L10,0 L3.5,16",
    "8": "M5,8 Q0,8 0,4 Q0,0 5,0 Q10,0 10,4 Q10,8 5,8 Q0,8 0,12 Q0,16 5,16 Q10,16 10,12 "
         "Q10,8 5,8 Z",
    "9": "M1,14.5 Q2.5,16 5,16 Q10,16 10,8 L10,5 Q10,0 5,0 Q0,0 0,5 Q0,9 5,9 Q8.5,9 10,6",
}


def number_strokes(text, cx, cy, scale):
    """The number centred on (cx, cy): a dark outline under white strokes."""
    advance = 13
    width = (len(text) * advance - 3) * scale
    x0, y0 = cx - width / 2, cy - 8 * scale
    paths = ""
    for i, ch in enumerate(text):
        tr = f"translate({x0 + i * advance * scale:.2f} {y0:.2f}) scale({scale})"
        paths += f'<path data-digit="{ch}" d="{DIGITS[ch]}" transform="{tr}"/>'
    out = (f'<g fill="none" stroke="#2a1f66" stroke-width="6" stroke-linecap="round" '
           f'stroke-linejoin="round">{paths}</g>')
    out += (f'<g data-label="amount" fill="none" stroke="#ffffff" stroke-width="2.8" '
            f'stroke-linecap="round" stroke-linejoin="round">{paths}</g>')
    return out


def wheel_layout():
    with open(WHEEL_LAYOUT, encoding="utf-8") as f:
        return json.load(f)


def wheel():
    """The prize wheel, drawn from assets/wheel_layout.json.

    The wheel turns counter-clockwise by z; the picture's angle phi (counter-clockwise from
    its right, y up) is under the pointer P when phi = P - z. So the segment paid for z in
    (lo, hi] is drawn over phi in [P - hi, P - lo), and each carries its prize in data-*
    attributes for the test that reads the picture back.
    """
    layout = wheel_layout()
    pointer = layout["pointerDegrees"]
    s, c, r = 400, 200, 186
    colors = ["#ff5d5d", "#ffc43d", "#5fd35f", "#4fa8ff", "#a78bfa", "#ff8ccf"] * 2

    def at(phi, radius):  # a point of the picture at angle phi (y up) and radius
        a = math.radians(phi)
        return c + radius * math.cos(a), c - radius * math.sin(a)

    body = (f'<circle cx="{c}" cy="{c + 6}" r="{r + 12}" fill="#000" opacity="0.2"/>'
            f'<circle cx="{c}" cy="{c}" r="{r + 12}" fill="#3d2f86"/>')
    lo = 0
    for i, seg in enumerate(layout["segments"]):
        hi = seg["upTo"]
        phi0, phi1 = pointer - hi, pointer - lo
        x0, y0 = at(phi1, r)
        x1, y1 = at(phi0, r)
        body += (f'<g id="segment{i}" data-from="{phi0 % 360:g}" data-span="{hi - lo:g}" '
                 f'data-prize="{seg["prize"]}" data-amount="{seg["amount"]}">')
        body += (f'<path d="M{c},{c} L{x0:.2f},{y0:.2f} A{r},{r} 0 0 1 {x1:.2f},{y1:.2f} Z" '
                 f'fill="{colors[i]}" stroke="#ffffff" stroke-width="4" stroke-linejoin="round"/>')
        # a light wedge inside the segment
        ax0, ay0 = at(phi1 - 2, r * 0.92)
        ax1, ay1 = at(phi0 + 2, r * 0.92)
        bx0, by0 = at(phi1 - 2, r * 0.5)
        bx1, by1 = at(phi0 + 2, r * 0.5)
        body += (f'<path d="M{bx0:.2f},{by0:.2f} L{ax0:.2f},{ay0:.2f} A{r * 0.92:.1f},{r * 0.92:.1f} '
                 f'0 0 1 {ax1:.2f},{ay1:.2f} L{bx1:.2f},{by1:.2f} Z" fill="#ffffff" opacity="0.14"/>')
        # the prize, upright when the segment stands under the pointer
        mid = pointer - (lo + hi) / 2
        label = ""
        if seg["prize"] == "gems":
            label += f'<g data-icon="gems">{gem_shape(c, c - r * 0.83, 15)}</g>'
        else:
            label += f'<g data-icon="cash">{coin(c, c - r * 0.83, 14)}</g>'
        label += number_strokes(str(seg["amount"]), c, c - r * 0.6, 1.25)
        body += f'<g transform="rotate({90 - mid:g} {c} {c})">{label}</g></g>'
        lo = hi
    for i in range(24):
        x, y = at(i * 15, r + 6)
        body += f'<circle cx="{x:.1f}" cy="{y:.1f}" r="4.5" fill="{"#fff6b0" if i % 2 == 0 else "#ffffff"}"/>'
    body += (f'<circle cx="{c}" cy="{c}" r="40" fill="#ffffff" stroke="#3d2f86" stroke-width="6"/>'
             f'<polygon points="{star_points(c, c, 26, 11)}" fill="#ffc43d" stroke="#d48800" '
             f'stroke-width="3" stroke-linejoin="round"/>')
    return svg(s, s, body)


def icon(size):
    g = gid("ic")
    defs = lin(g, [(0, "#7fd4ff", 1), (1, "#3d7bff", 1)])
    inner = character("pobo")
    # the character's body without its own svg wrapper
    start = inner.index(">", inner.index("<svg")) + 1
    end = inner.rindex("</svg>")
    char_body = inner[start:end]
    body = (f'<rect x="0" y="0" width="200" height="200" rx="44" fill="url(#{g})"/>'
            f'<circle cx="160" cy="40" r="40" fill="#ffffff" opacity="0.15"/>'
            f'<g transform="translate(100 106) scale(0.82) translate(-100 -106)">{char_body}</g>')
    out = svg(200, 200, body, defs)
    return out.replace('width="200" height="200" viewBox', f'width="{size}" height="{size}" viewBox', 1)


# ---- writing ---------------------------------------------------------------------------------

def all_art():
    art = {}
    art["platform"] = platform()
    art["break_platform"] = platform("break", 0)
    for i in range(1, 5):
        art[f"break{i}"] = platform("break", i)
    art["spikes"] = spikes()
    art["blade"] = blade()
    art["life"] = life_pickup()
    art["gem"] = gem_pickup()
    art["cash"] = cash_pickup()
    for name in CHARS:
        art[name] = character(name)
        art[f"{name}_blink1"] = character(name, eyes="half")
        art[f"{name}_blink2"] = character(name, eyes="closed")
        for k in (1, 2, 3):
            art[f"{name}_poof{k}"] = poof(name, k)
    for v in (1, 2, 3):
        art[f"bg{v}"] = background(v)
    art["spike_strip_top"] = spike_strip(True)
    art["spike_strip_bottom"] = spike_strip(False, 1280)
    art["0life"] = lives(0)
    art["1life"] = lives(1)
    art["2life"] = lives(2)
    art["full_life"] = lives(3)
    art["diamond"] = diamond(True)
    art["diamond_ico"] = diamond(False)
    art["cash_glow"] = cash_glow()
    art["star"] = star(1)
    art["star2"] = star(2)
    art["gold"] = medal("#ffc629")
    art["silver"] = medal("#c9d3e8")
    art["bronze"] = medal("#e0915a")
    art["blank"] = blank()
    art["on"] = switch(True)
    art["off"] = switch(False)
    art["ready"] = ready()
    art["progress_bar2"] = progress_bar()
    art["button"] = button()
    art["panel_bg"] = panel_bg()
    art.update(flags())
    for i in range(1, 7):
        art[f"mascot{i}"] = mascot(i)
    art["mascot_mask"] = mascot_mask()
    art["wheel"] = wheel()
    art["icon_small"] = icon(64)
    art["icon_big"] = icon(512)
    return art


def main():
    os.makedirs(OUT, exist_ok=True)
    art = all_art()
    for name, text in sorted(art.items()):
        with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(text)
    print(f"wrote {len(art)} pictures to {os.path.normpath(OUT)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
