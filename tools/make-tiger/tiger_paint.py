"""The coat: colour of a surface point from its position, normal, occlusion and paint group.

The device lights the model with ambient light only, so everything that makes the shape
read is painted here: the pattern (orange coat, black stripes, cream belly and face),
then a baked sky-and-key light and the occlusion computed from the field. Colours are
linear 0..1 floats; the atlas writer turns them into bytes.
"""

import math

from tiger_shape import SPINE_Y, head_local

ORANGE = (0.90, 0.50, 0.13)
ORANGE_DEEP = (0.78, 0.36, 0.07)
CREAM = (0.97, 0.92, 0.80)
WHITE = (0.98, 0.97, 0.94)
BLACK = (0.07, 0.05, 0.04)

# Eye and ear positions are filled in by the generator once it has placed them.
FEATURES = {"eyes": [], "ears": []}


def _hash(i, j, seed):
    """Integer hash of a lattice point to [0, 1]."""
    h = (i * 73856093) ^ (j * 19349663) ^ (seed * 83492791)
    h &= 0xFFFFFFFF
    h ^= h >> 16
    h = (h * 0x7FEB352D) & 0xFFFFFFFF
    h ^= h >> 15
    h = (h * 0x846CA68B) & 0xFFFFFFFF
    h ^= h >> 16
    return h / 4294967295.0


def noise2(x, y, seed):
    """Smooth value noise in [0, 1]."""
    ix = math.floor(x)
    iy = math.floor(y)
    fx = x - ix
    fy = y - iy
    ux = fx * fx * (3 - 2 * fx)
    uy = fy * fy * (3 - 2 * fy)
    a = _hash(ix, iy, seed)
    b = _hash(ix + 1, iy, seed)
    c = _hash(ix, iy + 1, seed)
    d = _hash(ix + 1, iy + 1, seed)
    return a + (b - a) * ux + (c - a) * uy + (a - b - c + d) * ux * uy


def _mix(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t)


def _smooth(e0, e1, x):
    """Smoothstep from 0 at e0 to 1 at e1 (e0 > e1 gives a falling step)."""
    t = (x - e0) / (e1 - e0)
    if t <= 0.0:
        return 0.0
    if t >= 1.0:
        return 1.0
    return t * t * (3 - 2 * t)


def _band(q, width, soft=0.04):
    """1 inside a band of the given width (in period units) around each integer of q."""
    d = abs(q - math.floor(q + 0.5))
    return 1.0 - _smooth(width * 0.5 - soft, width * 0.5 + soft, d)


def _body_stripes(x, y, z):
    """Dark amount of the flank stripes: bands across the spine, tapering down the sides.

    Width and course are the same on both sides so the bands meet on the spine; how far
    down a band runs and whether it forks differ from side to side."""
    th = math.atan2(abs(x), y - SPINE_Y)  # 0 on the spine, pi under the belly
    side = 1 if x >= 0 else 2
    zz = z - 0.10 * th + 0.05 * (noise2(z * 4.0, th * 2.0, 7) - 0.5)
    spacing = 0.145
    q = zz / spacing
    i = math.floor(q + 0.5)
    d = abs(q - i)
    reach = 1.25 + 0.85 * _hash(i, side, 11)        # how far down the flank it runs
    width = 0.30 + 0.16 * _hash(i, 0, 12)
    taper = _smooth(reach, reach - 0.55, th)
    if taper <= 0.0:
        return 0.0
    w = width * (0.25 + 0.75 * taper)
    wob = (0.08 * (noise2(z * 9.0, th * 4.0, 21) - 0.5)
           + 0.06 * (noise2(z * 9.0, th * 4.0, 22 + side) - 0.5) * _smooth(0.0, 0.6, th))
    # Some stripes fork low on the flank into two thinner ones.
    if _hash(i, side, 13) > 0.55:
        split = _smooth(0.45 * reach, 0.75 * reach, th)
        d = abs(d - 0.15 * split)
        w *= 1.0 - 0.4 * split
    return 1.0 - _smooth(w * 0.5 - 0.035, w * 0.5 + 0.035, d + wob)


def _thigh_stripes(x, y, z):
    """Broken arcs over the haunch, the way a tiger's thigh stripes curl."""
    cy, cz = 0.02, 0.56
    r = math.sqrt((y - cy) ** 2 + (z - cz) ** 2)
    a = math.atan2(y - cy, z - cz)
    side = 1 if x >= 0 else 2
    q = (r + 0.03 * math.sin(a * 3.0) + 0.04 * (noise2(a * 3.0, r * 6.0, 31 + side) - 0.5)) / 0.095
    ring = math.floor(q + 0.5)
    if ring < 1 or ring > 3:
        return 0.0
    # Each ring is cut into a few arcs.
    keep = noise2(a * 2.2, ring * 3.7, 35 + side)
    s = _band(q, 0.36, 0.06) * _smooth(0.36, 0.46, keep)
    # Fade toward the inner thigh and the belly.
    return s * _smooth(0.06, 0.16, abs(x))


def _belly(x, y, z, n):
    """Cream amount: belly, inner legs, chest and throat."""
    th = math.atan2(abs(x), y - SPINE_Y)
    lim = 2.05 + 0.12 * (noise2(z * 5.0, 3.0, 41) - 0.5)
    if z < -0.45:
        lim -= min(0.6, (-0.45 - z) * 1.2)  # the white runs up the chest to the throat
    c = _smooth(lim - 0.12, lim + 0.12, th)
    return c


def _leg(x, y, z, n, front):
    side = 1 if x >= 0 else 2
    outer = n[0] * (1.0 if x >= 0 else -1.0)
    inner = _smooth(-0.1, -0.55, outer)
    q = (y + 0.035 * (noise2(z * 8.0, y * 6.0, 51 + side) - 0.5)) / (0.13 if front else 0.11)
    reach = 0.0 if front else 0.2
    stripes = _band(q, 0.28 if front else 0.34, 0.05)
    # Front legs carry stripes on the back and sides only; both fade to plain paws.
    if front:
        stripes *= _smooth(-0.6, 0.1, n[2])
    stripes *= _smooth(-0.72 + reach, -0.50 + reach, y) * (1.0 - inner)
    base = _mix(ORANGE, CREAM, max(inner, 0.55 * _smooth(-0.5, -0.8, y)))
    return _mix(base, BLACK, stripes)


def _dist(p, c):
    return math.sqrt((p[0] - c[0]) ** 2 + (p[1] - c[1]) ** 2 + (p[2] - c[2]) ** 2)


def _head(p, n, group):
    """Face and head markings, worked out in head units around the skull centre."""
    hp = head_local(p)
    x, y, z = hp
    hx = abs(x)
    hy = y
    hz = z
    col = ORANGE
    # Cheeks, jaw and the lower face are white.
    white = _smooth(0.03, -0.04, hy + 0.25 * max(0.0, 0.20 - hx) - 0.35 * max(0.0, -hz - 0.15))
    white = max(white, _smooth(0.10, 0.16, hx) * _smooth(0.0, -0.06, hy))
    if group == "muzzle":
        white = 1.0
        if n[1] > 0.35 and hy > -0.12:
            white = _smooth(0.04, 0.07, hx)  # orange bridge of the nose
    eyes = [head_local(e) for e in FEATURES["eyes"] if (e[0] >= 0) == (p[0] >= 0)]
    for e in eyes:
        # White spots above and below the eye.
        above = _dist(hp, (e[0] * 0.95, e[1] + 0.065, e[2] + 0.01))
        white = max(white, _smooth(0.04, 0.026, above))
    col = _mix(col, WHITE, white)
    dark = 0.0
    # Forehead: short bars in the middle and arcs over the brows.
    if hy > 0.05 and hz < 0.12:
        q = (hy + 1.2 * hx * hx + 0.02 * (noise2(hx * 20.0, hy * 10.0, 61) - 0.5)) / 0.05
        arcs = _band(q, 0.30, 0.03) * _smooth(0.02, 0.05, hx) * _smooth(0.2, 0.14, hx)
        bars = _band(hx / 0.045, 0.28, 0.06) * _smooth(0.09, 0.15, hy) * _smooth(0.09, 0.06, hx)
        dark = max(dark, arcs * _smooth(-0.22, -0.14, hz) * _smooth(0.02, -0.12, hz + 0.1 * hy),
                   bars * _smooth(-0.25, -0.17, hz))
        # Stripes across the crown continue the neck bands.
        cq = (hz + 0.4 * hx) / 0.08
        crown = (_band(cq, 0.26, 0.05) * _smooth(-0.02, 0.05, hz) * _smooth(0.05, 0.12, hy)
                 * (1.0 if math.floor(cq + 0.5) <= 2 else 0.0))
        dark = max(dark, crown)
    # Cheek stripes running back and down from behind the eye.
    if hx > 0.12 and hz > -0.12:
        q = (hy + 0.9 * hz + 0.02 * (noise2(hy * 15.0, hz * 15.0, 67) - 0.5)) / 0.085
        band = math.floor(q + 0.5)
        if -1 <= band <= 0:
            cheek = _band(q, 0.38, 0.06) * _smooth(0.15, 0.21, hx) * _smooth(0.06, -0.03, hy)
            dark = max(dark, cheek * _smooth(-0.12, -0.04, hz))
    # Eye liner around each eye and a line back from its outer corner.
    for e in eyes:
        de = _dist(hp, e)
        dark = max(dark, _smooth(0.030, 0.037, de) * _smooth(0.052, 0.045, de))
        if hx > abs(e[0]):
            ly = abs(hy - (e[1] - 0.2 * (hx - abs(e[0]))))
            dark = max(dark, _smooth(0.012, 0.007, ly) * _smooth(0.13, 0.10, de))
    if group == "muzzle":
        # Lip line under the pads, the cleft under the nose and the whisker spots.
        lip = _smooth(0.012, 0.004, abs(hy + 0.15 - 0.25 * hx * hx)) * _smooth(-0.02, 0.02, -hz - 0.16)
        cleft = _smooth(0.008, 0.003, hx) * _smooth(-0.06, -0.08, hy) * _smooth(-0.16, -0.14, hy)
        dots = 0.0
        if n[2] < -0.2 and 0.035 < hx < 0.12 and -0.14 < hy < -0.05:
            gx = (hx - 0.035) / 0.022
            gy = (hy + 0.14) / 0.025
            fx = gx - math.floor(gx) - 0.5
            fy = gy - math.floor(gy) - 0.5
            dots = _smooth(0.25, 0.12, math.sqrt(fx * fx + fy * fy)) * 0.8
        dark = max(dark, lip, cleft, dots)
    if group == "ear":
        return _ear(hp, n)
    return _mix(col, BLACK, dark)


def _ear(hp, n):
    """Ear in head units: black back with a white spot, pale front with a dark rim."""
    for c, w in FEATURES["ears"]:
        c = head_local(c)
        if (c[0] >= 0) == (hp[0] >= 0):
            facing = n[0] * w[0] + n[1] * w[1] + n[2] * w[2]
            d = _dist(hp, c)
            if facing < 0.0:
                spot = _smooth(0.04, 0.028, _dist(hp, (c[0] - w[0] * 0.02, c[1] - 0.005, c[2] - w[2] * 0.02)))
                return _mix(BLACK, WHITE, spot)
            rim = _smooth(0.055, 0.07, d)
            return _mix(_mix(CREAM, ORANGE, 0.25), BLACK, rim)
    return ORANGE


def _tail(s, phi, n):
    under = _smooth(0.2, 0.9, -math.cos(phi))
    base = _mix(ORANGE, CREAM, 0.6 * under)
    if s > 0.86:
        return BLACK
    q = s * 11.0 + 0.06 * math.sin(phi * 2.0)
    ring = _band(q, 0.32 + 0.25 * s, 0.05) * _smooth(0.10, 0.18, s)
    return _mix(base, BLACK, ring)


def coat_colour(p, n, ao, group, tail_param):
    """Painted colour (r, g, b) in 0..1 of a coat point."""
    x, y, z = p
    if tail_param is not None:
        col = _tail(tail_param[0], tail_param[1], n)
    elif group in ("head", "muzzle", "ear"):
        col = _head(p, n, group)
    elif group == "fleg":
        col = _leg(x, y, z, n, True)
    elif group == "rleg":
        col = _leg(x, y, z, n, False)
    elif group == "paw":
        col = _mix(CREAM, ORANGE, 0.3)
    else:
        belly = _belly(x, y, z, n)
        col = _mix(ORANGE_DEEP, ORANGE, _smooth(0.0, 1.4, math.atan2(abs(x), y - SPINE_Y)))
        col = _mix(col, CREAM, belly)
        dark = _thigh_stripes(x, y, z) if group == "thigh" else _body_stripes(x, y, z)
        if z > 0.3:
            dark *= _smooth(0.8, 0.5, n[2])  # bands along z would ring the rump end
        col = _mix(col, BLACK, dark * (1.0 - 0.6 * belly))
    return shade(col, n, ao)


# Baked light: a sky term from above plus a key from the front, above and to one side.
_KEY = (0.35, 0.75, -0.55)
_KN = math.sqrt(sum(c * c for c in _KEY))
_KEY = tuple(c / _KN for c in _KEY)


def shade(col, n, ao):
    sky = 0.5 + 0.5 * n[1]
    key = max(0.0, n[0] * _KEY[0] + n[1] * _KEY[1] + n[2] * _KEY[2])
    light = (0.38 + 0.42 * sky + 0.30 * key) * (0.35 + 0.65 * ao)
    return (min(1.0, col[0] * light), min(1.0, col[1] * light), min(1.0, col[2] * light))
