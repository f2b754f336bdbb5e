"""The tiger's shape: a signed distance field of blended ellipsoids and tapered capsules.

Model space is left-handed, y up, one unit is about 0.6 m; the tiger stands with its paws
on y = GROUND, head toward -z (toward the camera at rotation 0), centred on the y axis.
Distances are negative inside. Each primitive carries a paint group ("body", "head", ...)
that the texture painter uses to pick the coat pattern.
"""

import math

GROUND = -0.95


class Ellipsoid:
    """Ellipsoid with centre c, radii r along the axes of an orthonormal basis (default xyz).

    Distance is the usual first-order estimate k0 (k0 - 1) / k1 with k0 = |q/r|,
    k1 = |q/r^2|: exact on the surface, a fair bound near it.
    """

    def __init__(self, group, c, r, basis=None):
        self.group = group
        self.c = c
        self.r = r
        self.basis = basis
        self.bc = c
        self.br = max(r)

    def dist(self, x, y, z):
        dx = x - self.c[0]
        dy = y - self.c[1]
        dz = z - self.c[2]
        if self.basis is not None:
            u, v, w = self.basis
            dx, dy, dz = (dx * u[0] + dy * u[1] + dz * u[2],
                          dx * v[0] + dy * v[1] + dz * v[2],
                          dx * w[0] + dy * w[1] + dz * w[2])
        rx, ry, rz = self.r
        ax = dx / rx
        ay = dy / ry
        az = dz / rz
        k0 = math.sqrt(ax * ax + ay * ay + az * az)
        bx = ax / rx
        by = ay / ry
        bz = az / rz
        k1 = math.sqrt(bx * bx + by * by + bz * bz)
        if k1 < 1e-12:
            return -min(self.r)
        return k0 * (k0 - 1.0) / k1


class Capsule:
    """Segment a-b swept by a sphere whose radius goes linearly from ra to rb."""

    def __init__(self, group, a, b, ra, rb):
        self.group = group
        self.a = a
        self.ra = ra
        self.rb = rb
        self.d = (b[0] - a[0], b[1] - a[1], b[2] - a[2])
        n2 = self.d[0] ** 2 + self.d[1] ** 2 + self.d[2] ** 2
        self.inv = 1.0 / n2
        self.bc = ((a[0] + b[0]) * 0.5, (a[1] + b[1]) * 0.5, (a[2] + b[2]) * 0.5)
        self.br = math.sqrt(n2) * 0.5 + max(ra, rb)

    def dist(self, x, y, z):
        px = x - self.a[0]
        py = y - self.a[1]
        pz = z - self.a[2]
        dx, dy, dz = self.d
        t = (px * dx + py * dy + pz * dz) * self.inv
        if t < 0.0:
            t = 0.0
        elif t > 1.0:
            t = 1.0
        qx = px - dx * t
        qy = py - dy * t
        qz = pz - dz * t
        return math.sqrt(qx * qx + qy * qy + qz * qz) - (self.ra + (self.rb - self.ra) * t)


def _norm(v):
    n = math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    return (v[0] / n, v[1] / n, v[2] / n)


def _cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def _basis(w_dir, up):
    """Orthonormal (u, v, w) with w along w_dir and v as close to up as possible."""
    w = _norm(w_dir)
    u = _norm(_cross(up, w))
    v = _cross(w, u)
    return (u, v, w)


# Head frame shared with the painter: the head is modelled in its own units around the
# skull centre HEAD_C and scaled by HEAD_SCALE into place.
HEAD_C = (0.0, 0.43, -1.10)
HEAD_SCALE = 1.4
# Body axis height used by the painter's angle around the spine.
SPINE_Y = 0.12


def head_point(lx, ly, lz):
    """Model position of a point given in head units."""
    return (HEAD_C[0] + lx * HEAD_SCALE, HEAD_C[1] + ly * HEAD_SCALE, HEAD_C[2] + lz * HEAD_SCALE)


def head_local(p):
    """Head units of a model position (inverse of head_point)."""
    return ((p[0] - HEAD_C[0]) / HEAD_SCALE, (p[1] - HEAD_C[1]) / HEAD_SCALE,
            (p[2] - HEAD_C[2]) / HEAD_SCALE)


def _build_parts():
    """(primitive, blend) pairs; each is smooth-unioned onto the running field in order."""
    parts = []

    def add(prim, k):
        parts.append((prim, k))

    def head_ellipsoid(group, c, r, k, basis=None):
        add(Ellipsoid(group, head_point(*c), tuple(x * HEAD_SCALE for x in r), basis), k)

    def head_capsule(group, a, b, ra, rb, k):
        add(Capsule(group, head_point(*a), head_point(*b), ra * HEAD_SCALE, rb * HEAD_SCALE), k)

    g = GROUND
    # Torso: chest, barrel and hips, with shoulder blades and a slight belly sag.
    add(Ellipsoid("body", (0.0, 0.14, -0.45), (0.32, 0.40, 0.42)), 0.0)
    add(Ellipsoid("body", (0.0, 0.12, 0.02), (0.29, 0.33, 0.50)), 0.25)
    add(Ellipsoid("body", (0.0, 0.16, 0.48), (0.30, 0.35, 0.38)), 0.25)
    add(Ellipsoid("body", (0.0, -0.02, -0.12), (0.25, 0.25, 0.42)), 0.2)
    for sx in (1.0, -1.0):
        add(Ellipsoid("body", (sx * 0.13, 0.42, -0.52), (0.13, 0.12, 0.21)), 0.15)
    # Neck into the head.
    add(Capsule("body", (0.0, 0.22, -0.62), (0.0, 0.36, -0.92), 0.30, 0.24), 0.18)

    # Head: skull, cheek ruffs, brow, nose bridge, muzzle pads, chin, ears.
    head_ellipsoid("head", (0.0, 0.0, 0.0), (0.23, 0.21, 0.24), 0.12)
    for sx in (1.0, -1.0):
        head_ellipsoid("head", (sx * 0.18, -0.09, 0.03), (0.12, 0.14, 0.14), 0.10)
    for sx in (1.0, -1.0):
        head_ellipsoid("head", (sx * 0.085, 0.11, -0.13), (0.09, 0.06, 0.08), 0.08)
    head_capsule("muzzle", (0.0, 0.08, -0.10), (0.0, -0.01, -0.27), 0.085, 0.065, 0.08)
    for sx in (1.0, -1.0):
        head_ellipsoid("muzzle", (sx * 0.065, -0.09, -0.22), (0.085, 0.08, 0.10), 0.06)
    head_ellipsoid("muzzle", (0.0, -0.20, -0.15), (0.09, 0.06, 0.10), 0.06)
    for sx in (1.0, -1.0):
        basis = _basis((sx * 0.35, 0.15, -1.0), (sx * 0.25, 1.0, 0.0))
        head_ellipsoid("ear", (sx * 0.165, 0.20, 0.08), (0.082, 0.092, 0.03), 0.035, basis)

    # Front legs: upper arm, forearm, paw.
    for sx in (1.0, -1.0):
        add(Capsule("fleg", (sx * 0.20, 0.05, -0.48), (sx * 0.19, -0.48, -0.55), 0.16, 0.12), 0.12)
        add(Capsule("fleg", (sx * 0.19, -0.48, -0.55), (sx * 0.19, g + 0.11, -0.56), 0.115, 0.098), 0.05)
        add(Ellipsoid("paw", (sx * 0.19, g + 0.072, -0.63), (0.12, 0.075, 0.145)), 0.06)
    # Hind legs: thigh, shank (down and back to the hock), foot, paw.
    for sx in (1.0, -1.0):
        add(Ellipsoid("thigh", (sx * 0.19, 0.04, 0.52), (0.15, 0.32, 0.26)), 0.15)
        add(Capsule("rleg", (sx * 0.20, -0.18, 0.46), (sx * 0.20, -0.56, 0.74), 0.14, 0.095), 0.08)
        add(Capsule("rleg", (sx * 0.20, -0.56, 0.74), (sx * 0.20, g + 0.10, 0.66), 0.088, 0.088), 0.04)
        add(Ellipsoid("paw", (sx * 0.20, g + 0.068, 0.59), (0.11, 0.07, 0.135)), 0.05)
    return parts


PARTS = _build_parts()


def field(x, y, z):
    """Signed distance estimate of the whole shape at (x, y, z)."""
    d = 1e9
    for prim, k in PARTS:
        bc = prim.bc
        ex = x - bc[0]
        ey = y - bc[1]
        ez = z - bc[2]
        lower = math.sqrt(ex * ex + ey * ey + ez * ez) - prim.br
        if lower >= d + k:
            continue  # cannot change the smooth minimum (its blend term is zero)
        b = prim.dist(x, y, z)
        if k <= 0.0:
            if b < d:
                d = b
            continue
        h = k - abs(d - b)
        if h > 0.0:
            d = min(d, b) - h * h * 0.25 / k
        elif b < d:
            d = b
    return d


def nearest_group(x, y, z, groups=None):
    """Paint group of the primitive closest to the point (restricted to groups if given)."""
    best = 1e9
    best_g = "body"
    for prim, _k in PARTS:
        if groups is not None and prim.group not in groups:
            continue
        bc = prim.bc
        lower = math.sqrt((x - bc[0]) ** 2 + (y - bc[1]) ** 2 + (z - bc[2]) ** 2) - prim.br
        if lower >= best:
            continue
        b = prim.dist(x, y, z)
        if b < best:
            best = b
            best_g = prim.group
    return best_g


def gradient(x, y, z, e=1e-3):
    """Central-difference gradient of the field (not normalised)."""
    return ((field(x + e, y, z) - field(x - e, y, z)) / (2 * e),
            (field(x, y + e, z) - field(x, y - e, z)) / (2 * e),
            (field(x, y, z + e) - field(x, y, z - e)) / (2 * e))


def raycast(origin, direction, t_max=2.0):
    """First surface point along origin + t*direction from inside or outside; None if missed."""
    dx, dy, dz = _norm(direction)
    ox, oy, oz = origin
    f0 = field(ox, oy, oz)
    inside = f0 < 0
    t = 0.0
    step = 0.005
    while t < t_max:
        t1 = t + step
        f1 = field(ox + dx * t1, oy + dy * t1, oz + dz * t1)
        if (f1 < 0) != inside:
            lo, hi = t, t1
            for _ in range(30):
                mid = 0.5 * (lo + hi)
                fm = field(ox + dx * mid, oy + dy * mid, oz + dz * mid)
                if (fm < 0) == inside:
                    lo = mid
                else:
                    hi = mid
            t = 0.5 * (lo + hi)
            return (ox + dx * t, oy + dy * t, oz + dz * t)
        t = t1
    return None
