"""The coat's texture atlas: charts of neighbouring faces, laid flat, packed and painted.

A chart is a connected patch of coat faces whose normals stay inside a cone; it is laid
flat by projecting it along its mean normal, so vertices inside a chart keep one texture
coordinate and are shared by all their faces; only where two charts meet is a vertex
written once per chart. Charts are packed by their outlines at one texel density, each
with a gutter, and every texel a face can sample is painted at the surface point it covers.
"""

import math

from tiger_mesh import cross as _cross, dot as _dot, normalize as _unit, sub as _sub

# A face joins a chart while its normal is within this angle of the chart's axis.
CHART_CONE_DEG = 50.0
# Charts of fewer faces than this are merged into a neighbour when their normals allow.
SMALL_CHART = 12
# Painting reaches one texel past a chart's faces, which covers every texel that point
# sampling in a face can read (those within half a texel diagonal of it). Charts are
# packed on a grid of GRID texels, each keeping GUTTER texels around its faces to itself,
# so no texel one chart reads is painted for another.
PAINT_REACH = 1.0
GUTTER = 1.5
GRID = 2
PACK_STEPS = 10
# Grid step (model units, about half a texel) of the test that a flattened chart does not
# cover itself.
OVERLAP_STEP = 0.005


def triangles_of(face, pos):
    """Corner-index triples of a face (3 or 4 corners), a quad cut along its shorter diagonal."""
    if len(face) == 3:
        return [tuple(face)]
    a, b, c, d = face
    pa, pb, pc, pd = pos[a], pos[b], pos[c], pos[d]
    ac = _sub(pa, pc)
    bd = _sub(pb, pd)
    if _dot(ac, ac) <= _dot(bd, bd):
        return [(a, b, c), (a, c, d)]
    return [(a, b, d), (b, c, d)]


def _face_normal(tri, pos):
    """Area vector of a triangle (twice its area along its outward normal)."""
    a, b, c = (pos[k] for k in tri)
    return _cross(_sub(b, a), _sub(c, a))


def _neighbours(tris):
    """Per face, the sorted ids of the faces that share an edge with it."""
    by_edge = {}
    for f, face in enumerate(tris):
        k = len(face)
        for e in range(k):
            a, b = face[e], face[(e + 1) % k]
            by_edge.setdefault((min(a, b), max(a, b)), []).append(f)
    nb = [set() for _ in tris]
    for faces in by_edge.values():
        for f in faces:
            nb[f].update(g for g in faces if g != f)
    return [sorted(s) for s in nb]


def build_charts(tris, pos):
    """Splits the faces into charts: lists of face ids in the order they were grown.

    A chart grows breadth-first from a seed over faces whose normals lie within the cone
    around a fixed axis; the axis starts as the seed's normal and is then set to the mean
    normal of the grown patch, regrown from its most central face, a few times over."""
    cos_max = math.cos(math.radians(CHART_CONE_DEG))
    area = [_face_normal(t, pos) for t in tris]
    unit = [_unit(a) for a in area]
    nb = _neighbours(tris)
    chart_of = [-1] * len(tris)
    charts = []

    def grow(seed, axis):
        members = [seed]
        seen = {seed}
        at = 0
        while at < len(members):
            for g in nb[members[at]]:
                if g not in seen and chart_of[g] < 0 and _dot(unit[g], axis) >= cos_max:
                    seen.add(g)
                    members.append(g)
            at += 1
        return members

    for seed in range(len(tris)):
        if chart_of[seed] >= 0:
            continue
        members = grow(seed, unit[seed])
        for _ in range(3):
            axis = _mean_normal(area[f] for f in members)
            centre = max(members, key=lambda f: (_dot(unit[f], axis), -f))
            members = grow(centre, axis)
        for f in members:
            chart_of[f] = len(charts)
        charts.append(members)
    return _merge_small(charts, chart_of, area, unit, nb)


def _mean_normal(areas):
    """Unit mean of the faces' area vectors."""
    t = (0.0, 0.0, 0.0)
    for a in areas:
        t = (t[0] + a[0], t[1] + a[1], t[2] + a[2])
    return _unit(t)


def _merge_small(charts, chart_of, area, unit, nb):
    """Folds charts of a few faces into a neighbouring chart whose normals then still lie
    within a slightly wider cone around the joined mean."""
    loose = math.cos(math.radians(CHART_CONE_DEG + 10.0))
    for cid in sorted(range(len(charts)), key=lambda c: (len(charts[c]), c)):
        members = charts[cid]
        if not members or len(members) >= SMALL_CHART:
            continue
        near = sorted(set(chart_of[g] for f in members for g in nb[f]) - {cid},
                      key=lambda c: (-len(charts[c]), c))
        for other in near:
            joined = charts[other] + members
            m = _mean_normal(area[f] for f in joined)
            if all(_dot(unit[f], m) >= loose for f in joined):
                charts[other] = joined
                for f in members:
                    chart_of[f] = other
                charts[cid] = []
                break
    return [c for c in charts if c]


def _hull(pts):
    """Convex hull (counter-clockwise) of 2D points by the monotone chain."""
    pts = sorted(set(pts))
    if len(pts) < 3:
        return pts

    def turn(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])
    lower, upper = [], []
    for p in pts:
        while len(lower) >= 2 and turn(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    for p in reversed(pts):
        while len(upper) >= 2 and turn(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return lower[:-1] + upper[:-1]


def _project(members, tris, pos):
    """The chart's corners projected along its mean normal: {corner: (x, y)}."""
    n = _mean_normal(_face_normal(tris[f], pos) for f in members)
    ref = (0.0, 1.0, 0.0) if abs(n[1]) < 0.9 else (1.0, 0.0, 0.0)
    u = _unit(_cross(ref, n))
    v = _cross(n, u)
    corners = sorted(set(c for f in members for c in tris[f]))
    flat = {c: (_dot(pos[c], u), _dot(pos[c], v)) for c in corners}
    for f in members:
        pa, pb, pc = (flat[k] for k in tris[f])
        turn = (pb[0] - pa[0]) * (pc[1] - pa[1]) - (pb[1] - pa[1]) * (pc[0] - pa[0])
        if turn <= 0.0:
            raise SystemExit("a chart folds over itself: narrow the chart cone")
    return flat


def _overlaps(members, tris, flat, step):
    """Whether two faces of a projected chart cover one point of a grid of the given step."""
    seen = set()
    for f in members:
        a, b, c = (flat[k] for k in tris[f])
        d = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
        for j in range(int(math.ceil(min(a[1], b[1], c[1]) / step)),
                       int(math.floor(max(a[1], b[1], c[1]) / step)) + 1):
            py = j * step
            for i in range(int(math.ceil(min(a[0], b[0], c[0]) / step)),
                           int(math.floor(max(a[0], b[0], c[0]) / step)) + 1):
                px = i * step
                w0 = ((b[0] - px) * (c[1] - py) - (b[1] - py) * (c[0] - px)) / d
                w1 = ((c[0] - px) * (a[1] - py) - (c[1] - py) * (a[0] - px)) / d
                if w0 > 1e-9 and w1 > 1e-9 and 1.0 - w0 - w1 > 1e-9:
                    if (i, j) in seen:
                        return True
                    seen.add((i, j))
    return False


def _halves(members, nb):
    """A chart cut in two connected parts grown from its two ends (breadth-first)."""
    inside = set(members)

    def far_from(start):
        order = [start]
        seen = {start}
        at = 0
        while at < len(order):
            for g in nb[order[at]]:
                if g in inside and g not in seen:
                    seen.add(g)
                    order.append(g)
            at += 1
        return order[-1]

    a = far_from(members[0])
    b = far_from(a)
    side = {a: 0, b: 1}
    fronts = [[a], [b]]
    while fronts[0] or fronts[1]:
        for s in (0, 1):
            nxt = []
            for f in fronts[s]:
                for g in nb[f]:
                    if g in inside and g not in side:
                        side[g] = s
                        nxt.append(g)
            fronts[s] = nxt
    return [[f for f in members if side[f] == s] for s in (0, 1)]


def split_overlapping(charts, tris, pos):
    """Cuts every chart whose projection covers itself in two until none does."""
    nb = _neighbours(tris)
    out = []
    work = list(reversed(charts))
    while work:
        members = work.pop()
        if len(members) > 1 and _overlaps(members, tris, _project(members, tris, pos), OVERLAP_STEP):
            work.extend(reversed(_halves(members, nb)))
        else:
            out.append(members)
    return out


def flatten(charts, tris, pos, scales):
    """Lays each chart flat: per chart {corner: (x, y)}, in model units times the chart's
    scale (its share of texel density), turned so that its bounding rectangle is as small
    as possible and lies wider than tall, with the rectangle's corner at the origin; and
    the rectangle's (width, height)."""
    out = []
    for members, scale in zip(charts, scales):
        flat = {c: (p[0] * scale, p[1] * scale) for c, p in _project(members, tris, pos).items()}
        hull = _hull(list(flat.values()))
        best = None
        for i in range(len(hull)):
            ex = hull[(i + 1) % len(hull)][0] - hull[i][0]
            ey = hull[(i + 1) % len(hull)][1] - hull[i][1]
            el = math.hypot(ex, ey)
            if el < 1e-12:
                continue
            cx, cy = ex / el, ey / el
            xs = [p[0] * cx + p[1] * cy for p in hull]
            ys = [-p[0] * cy + p[1] * cx for p in hull]
            size = (max(xs) - min(xs)) * (max(ys) - min(ys))
            if best is None or size < best[0] - 1e-12:
                best = (size, cx, cy)
        _size, cx, cy = best
        turned = {c: (p[0] * cx + p[1] * cy, -p[0] * cy + p[1] * cx) for c, p in flat.items()}
        xs = [p[0] for p in turned.values()]
        ys = [p[1] for p in turned.values()]
        w, h = max(xs) - min(xs), max(ys) - min(ys)
        x0, y0 = min(xs), min(ys)
        if h > w:
            turned = {c: (p[1] - y0, w - (p[0] - x0)) for c, p in turned.items()}
            w, h = h, w
        else:
            turned = {c: (p[0] - x0, p[1] - y0) for c, p in turned.items()}
        out.append((turned, (w, h)))
    return out


def _footprint(members, tris, pts, density):
    """Cells of the packing grid a chart needs at the given density: per grid row from its
    top, the (first, last) column, covering each face and GUTTER texels around it."""
    spans = {}
    for f in members:
        xs = [pts[k][0] * density + GUTTER for k in tris[f]]
        ys = [pts[k][1] * density + GUTTER for k in tris[f]]
        c0 = int((min(xs) - GUTTER) // GRID)
        c1 = int((max(xs) + GUTTER) // GRID)
        for r in range(int((min(ys) - GUTTER) // GRID), int((max(ys) + GUTTER) // GRID) + 1):
            old = spans.get(r)
            spans[r] = (c0, c1) if old is None else (min(old[0], c0), max(old[1], c1))
    return [spans[r] for r in range(max(spans) + 1)]  # a chart is connected: no gaps


def _widen(row, length):
    """Bit x set when any of bits x .. x + length - 1 of row is."""
    d = row
    have = 1
    while have < length:
        step = min(have, length - have)
        d |= d >> step
        have += step
    return d


def _place_all(footprints, cells):
    """Bottom-left placement of footprints (largest first) on a cells x cells grid: the
    lowest row, then the leftmost column, where a footprint meets no placed one. Returns
    the grid origins, or None if one does not fit."""
    occupied = [0] * cells
    order = sorted(range(len(footprints)),
                   key=lambda i: (-len(footprints[i]) * max(b for _a, b in footprints[i]), i))
    origins = [None] * len(footprints)
    for i in order:
        rows = footprints[i]
        width = max(b for _a, b in rows) + 1
        if width > cells or len(rows) > cells:
            return None
        every = (1 << (cells - width + 1)) - 1
        for y in range(cells - len(rows) + 1):
            clash = 0
            for r, (a, b) in enumerate(rows):
                line = occupied[y + r]
                if line:
                    clash |= _widen(line, b - a + 1) >> a
                    if clash & every == every:
                        break
            free = every & ~clash
            if free:
                x = (free & -free).bit_length() - 1
                break
        else:
            return None
        origins[i] = (x, y)
        for r, (a, b) in enumerate(rows):
            occupied[y + r] |= ((1 << (b - a + 1)) - 1) << (x + a)
    return origins


def pack(charts, tris, flat, size):
    """Largest texel density at which the charts fit into size x size; returns (density,
    per chart the texel origin of its footprint)."""
    cells = size // GRID
    area = sum(w * h for _p, (w, h) in flat)
    lo, hi = 0.3 * size / math.sqrt(area), 1.0 * size / math.sqrt(area)
    best = None
    for _ in range(PACK_STEPS):
        mid = 0.5 * (lo + hi)
        origins = _place_all([_footprint(m, tris, p, mid) for m, (p, _wh) in zip(charts, flat)], cells)
        if origins is None:
            hi = mid
        else:
            lo = mid
            best = (mid, [(x * GRID, y * GRID) for x, y in origins])
    if best is None:
        raise SystemExit("the charts do not fit the texture")
    return best


def atlas_coords(flat, density, origins):
    """Per chart {corner: (x, y)} in texels of the whole atlas."""
    out = []
    for (pts, _wh), (ox, oy) in zip(flat, origins):
        out.append({c: (ox + GUTTER + p[0] * density, oy + GUTTER + p[1] * density)
                    for c, p in pts.items()})
    return out


def _closest(px, py, a, b, c):
    """Barycentric weights of the point of triangle abc (2D) nearest to (px, py), and its
    distance; 0 inside. The triangle turns counter-clockwise."""
    d = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
    w0 = ((b[0] - px) * (c[1] - py) - (b[1] - py) * (c[0] - px)) / d
    w1 = ((c[0] - px) * (a[1] - py) - (c[1] - py) * (a[0] - px)) / d
    w2 = 1.0 - w0 - w1
    if w0 >= 0.0 and w1 >= 0.0 and w2 >= 0.0:
        return (w0, w1, w2), 0.0
    best = None
    for (p, q, ip, iq) in ((a, b, 0, 1), (b, c, 1, 2), (c, a, 2, 0)):
        ex, ey = q[0] - p[0], q[1] - p[1]
        l2 = ex * ex + ey * ey
        t = 0.0 if l2 <= 0.0 else ((px - p[0]) * ex + (py - p[1]) * ey) / l2
        t = 0.0 if t < 0.0 else 1.0 if t > 1.0 else t
        dx = p[0] + ex * t - px
        dy = p[1] + ey * t - py
        dist = dx * dx + dy * dy
        if best is None or dist < best[0]:
            w = [0.0, 0.0, 0.0]
            w[ip] = 1.0 - t
            w[iq] = t
            best = (dist, tuple(w))
    return best[1], math.sqrt(best[0])


def texel_owners(charts, tris, coords, size):
    """Every texel within reach of a chart's faces -> (triangle corners, weights): the point
    of the nearest face that the texel's centre stands for. Raises if a chart overlaps
    itself (a texel centre strictly inside two of its triangles)."""
    owner = {}
    for members, xy in zip(charts, coords):
        inside = set()
        for f in members:
            tri = tris[f]
            a, b, c = (xy[k] for k in tri)
            i0 = max(0, int(math.floor(min(a[0], b[0], c[0]) - PAINT_REACH)))
            i1 = min(size - 1, int(math.floor(max(a[0], b[0], c[0]) + PAINT_REACH)))
            j0 = max(0, int(math.floor(min(a[1], b[1], c[1]) - PAINT_REACH)))
            j1 = min(size - 1, int(math.floor(max(a[1], b[1], c[1]) + PAINT_REACH)))
            for j in range(j0, j1 + 1):
                for i in range(i0, i1 + 1):
                    w, dist = _closest(i + 0.5, j + 0.5, a, b, c)
                    if dist > PAINT_REACH:
                        continue
                    key = j * size + i
                    if dist == 0.0 and min(w) > 1e-9:
                        if key in inside:
                            raise SystemExit("a chart overlaps itself at texel %d,%d" % (i, j))
                        inside.add(key)
                    old = owner.get(key)
                    if old is None or dist < old[0]:
                        owner[key] = (dist, tri, w)
    return {k: (tri, w) for k, (_d, tri, w) in owner.items()}
