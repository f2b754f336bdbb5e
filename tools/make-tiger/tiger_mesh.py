"""Polygonising the field (surface nets) and the small swept and closed meshes.

Winding: every face lists its corners so that cross(b - a, c - a) points out of the
surface. Seen from outside in our left-handed, y-up world that is clockwise on screen,
the front-face order of the device (it culls counter-clockwise faces).
"""

import math


def surface_nets(f, lo, hi, h):
    """Quads of the surface f = 0 inside the box lo..hi, sampled every h.

    One vertex per grid cell whose corners change sign, at the mean of the edge crossings;
    one quad per grid edge that changes sign, joining the four cells around that edge.
    Returns (vertices, quads): vertices as (x, y, z) mass points, quads as 4 vertex ids in
    outward-clockwise order.
    """
    nx = int(math.ceil((hi[0] - lo[0]) / h)) + 1
    ny = int(math.ceil((hi[1] - lo[1]) / h)) + 1
    nz = int(math.ceil((hi[2] - lo[2]) / h)) + 1
    xs = [lo[0] + i * h for i in range(nx)]
    ys = [lo[1] + j * h for j in range(ny)]
    zs = [lo[2] + k * h for k in range(nz)]
    vals = [0.0] * (nx * ny * nz)
    idx = 0
    for k in range(nz):
        z = zs[k]
        for j in range(ny):
            y = ys[j]
            for i in range(nx):
                vals[idx] = f(xs[i], y, z)
                idx += 1
    sx = 1
    sy = nx
    sz = nx * ny
    corner_off = [0, sx, sy, sx + sy, sz, sz + sx, sz + sy, sz + sx + sy]
    corner_pos = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0),
                  (0, 0, 1), (1, 0, 1), (0, 1, 1), (1, 1, 1)]
    edges = [(0, 1), (2, 3), (4, 5), (6, 7), (0, 2), (1, 3), (4, 6), (5, 7),
             (0, 4), (1, 5), (2, 6), (3, 7)]
    cell_vert = {}
    verts = []
    for k in range(nz - 1):
        for j in range(ny - 1):
            base = k * sz + j * sy
            for i in range(nx - 1):
                c0 = base + i
                v = [vals[c0 + o] for o in corner_off]
                neg = 0
                for a in v:
                    if a < 0.0:
                        neg += 1
                if neg == 0 or neg == 8:
                    continue
                mx = my = mz = 0.0
                cnt = 0
                for ea, eb in edges:
                    fa = v[ea]
                    fb = v[eb]
                    if (fa < 0.0) != (fb < 0.0):
                        t = fa / (fa - fb)
                        pa = corner_pos[ea]
                        pb = corner_pos[eb]
                        mx += pa[0] + (pb[0] - pa[0]) * t
                        my += pa[1] + (pb[1] - pa[1]) * t
                        mz += pa[2] + (pb[2] - pa[2]) * t
                        cnt += 1
                cell_vert[c0] = len(verts)
                verts.append((xs[i] + mx / cnt * h, ys[j] + my / cnt * h, zs[k] + mz / cnt * h))
    quads = []
    axis_step = (sx, sy, sz)
    for k in range(1, nz - 1):
        for j in range(1, ny - 1):
            for i in range(1, nx - 1):
                p = k * sz + j * sy + i
                inside = vals[p] < 0.0
                for a in range(3):
                    q = p + axis_step[a]
                    if (vals[q] < 0.0) == inside:
                        continue
                    sb = axis_step[(a + 1) % 3]
                    sc = axis_step[(a + 2) % 3]
                    # Cells around the edge, walking +b then +c: the normal is e_b x e_c = +e_a.
                    ring = [cell_vert[p - sb - sc], cell_vert[p - sc], cell_vert[p],
                            cell_vert[p - sb]]
                    if not inside:
                        ring.reverse()
                    quads.append(tuple(ring))
    return verts, quads


def project_to_surface(f, grad, p, h):
    """One Newton step of p toward f = 0 along the gradient, moved at most h/2."""
    d = f(*p)
    g = grad(*p)
    g2 = g[0] * g[0] + g[1] * g[1] + g[2] * g[2]
    if g2 < 1e-12:
        return p
    s = d / g2
    step = abs(s) * math.sqrt(g2)
    if step > 0.5 * h:
        s *= 0.5 * h / step
    return (p[0] - g[0] * s, p[1] - g[1] * s, p[2] - g[2] * s)


def normalize(v):
    n = math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    if n < 1e-20:
        return (0.0, 1.0, 0.0)
    return (v[0] / n, v[1] / n, v[2] / n)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def catmull_rom(points, t):
    """Point on a uniform Catmull-Rom spline through points, t in [0, len - 1]."""
    n = len(points)
    i = min(int(t), n - 2)
    u = t - i
    p0 = points[max(i - 1, 0)]
    p1 = points[i]
    p2 = points[i + 1]
    p3 = points[min(i + 2, n - 1)]
    u2 = u * u
    u3 = u2 * u
    return tuple(0.5 * (2 * p1[c] + (-p0[c] + p2[c]) * u + (2 * p0[c] - 5 * p1[c] + 4 * p2[c] - p3[c]) * u2
                        + (-p0[c] + 3 * p1[c] - 3 * p2[c] + p3[c]) * u3) for c in range(3))


def tube(points, radius_at, rings, sides):
    """Closed-ended swept tube along a Catmull-Rom spline, rounded at the far end.

    radius_at(s) gives the radius at arc fraction s in [0, 1]. The near end is left open
    (it sits inside the body). Returns (verts, normals, params, faces): params are (s, phi)
    per vertex with phi the angle around the tube (0 = the frame's 'up' side); faces are
    quads and, at the rounded tip, triangles, all outward-clockwise.
    """
    m = len(points) - 1
    centres = [catmull_rom(points, m * r / rings) for r in range(rings + 1)]
    # Arc-length fraction of each ring.
    acc = [0.0]
    for r in range(1, rings + 1):
        d = sub(centres[r], centres[r - 1])
        acc.append(acc[-1] + math.sqrt(dot(d, d)))
    total = acc[-1]
    fr = [a / total for a in acc]
    tangents = []
    for r in range(rings + 1):
        a = centres[max(r - 1, 0)]
        b = centres[min(r + 1, rings)]
        tangents.append(normalize(sub(b, a)))
    # Parallel-transported frame, starting with 'up' = +y made normal to the tangent.
    t0 = tangents[0]
    up = (0.0, 1.0, 0.0)
    n0 = normalize(sub(up, tuple(t0[c] * dot(up, t0) for c in range(3))))
    frames = []
    nrm = n0
    for r in range(rings + 1):
        t = tangents[r]
        nrm = normalize(sub(nrm, tuple(t[c] * dot(nrm, t) for c in range(3))))
        bin_ = cross(t, nrm)
        frames.append((nrm, bin_))
    verts, normals, params, faces = [], [], [], []

    def ring(centre, nrm, bin_, rad, s, tang, bend):
        start = len(verts)
        for q in range(sides):
            phi = 2 * math.pi * q / sides
            c = math.cos(phi)
            sn = math.sin(phi)
            d = (nrm[0] * c + bin_[0] * sn, nrm[1] * c + bin_[1] * sn, nrm[2] * c + bin_[2] * sn)
            verts.append((centre[0] + d[0] * rad, centre[1] + d[1] * rad, centre[2] + d[2] * rad))
            nn = normalize((d[0] * math.cos(bend) + tang[0] * math.sin(bend),
                            d[1] * math.cos(bend) + tang[1] * math.sin(bend),
                            d[2] * math.cos(bend) + tang[2] * math.sin(bend)))
            normals.append(nn)
            params.append((s, phi))
        return start

    starts = []
    for r in range(rings + 1):
        nrm, bin_ = frames[r]
        starts.append(ring(centres[r], nrm, bin_, radius_at(fr[r]), fr[r], tangents[r], 0.0))
    # Rounded tip: quarter circle of rings shrinking toward the end point.
    tip_r = radius_at(1.0)
    tang = tangents[-1]
    nrm, bin_ = frames[-1]
    cap = 4
    for c in range(1, cap):
        ang = 0.5 * math.pi * c / cap
        centre = tuple(centres[-1][k] + tang[k] * tip_r * math.sin(ang) for k in range(3))
        starts.append(ring(centre, nrm, bin_, tip_r * math.cos(ang), 1.0, tang, ang))
    pole = len(verts)
    verts.append(tuple(centres[-1][k] + tang[k] * tip_r for k in range(3)))
    normals.append(tang)
    params.append((1.0, 0.0))
    for r in range(len(starts) - 1):
        a0 = starts[r]
        b0 = starts[r + 1]
        for q in range(sides):
            q1 = (q + 1) % sides
            # Ring points run nrm -> bin_ (= t x nrm), so stepping along q first and then
            # along the tangent makes cross() point outward.
            faces.append((a0 + q, a0 + q1, b0 + q1, b0 + q))
    last = starts[-1]
    for q in range(sides):
        q1 = (q + 1) % sides
        faces.append((last + q, last + q1, pole))
    return verts, normals, params, faces


def ellipsoid_mesh(centre, radii, basis, stacks, slices):
    """Closed UV ellipsoid with shared vertices: (verts, normals, triangles)."""
    u, v, w = basis
    verts, normals, tris = [], [], []
    for s in range(stacks + 1):
        th = math.pi * s / stacks
        for q in range(slices):
            ph = 2 * math.pi * q / slices
            lx = math.sin(th) * math.cos(ph)
            ly = math.cos(th)
            lz = math.sin(th) * math.sin(ph)
            p = [centre[c] + u[c] * lx * radii[0] + v[c] * ly * radii[1] + w[c] * lz * radii[2]
                 for c in range(3)]
            nl = (lx / radii[0], ly / radii[1], lz / radii[2])
            n = normalize(tuple(u[c] * nl[0] + v[c] * nl[1] + w[c] * nl[2] for c in range(3)))
            verts.append(tuple(p))
            normals.append(n)
            if s == 0 or s == stacks:
                break  # one vertex at each pole
    # Index helpers: pole 0, rings 1..stacks-1 of `slices` each, pole last.
    def ring_id(s, q):
        return 1 + (s - 1) * slices + (q % slices)
    last = len(verts) - 1
    faces = []
    for q in range(slices):
        faces.append((0, ring_id(1, q + 1), ring_id(1, q)))
    for s in range(1, stacks - 1):
        for q in range(slices):
            a = ring_id(s, q)
            b = ring_id(s, q + 1)
            c = ring_id(s + 1, q + 1)
            d = ring_id(s + 1, q)
            faces.append((a, b, c))
            faces.append((a, c, d))
    for q in range(slices):
        faces.append((last, ring_id(stacks - 1, q), ring_id(stacks - 1, q + 1)))
    tris = orient_outward(verts, faces, centre)
    return verts, normals, tris


def orient_outward(verts, faces, centre):
    """Flip each face whose normal points toward centre (for convex closed shapes)."""
    out = []
    for f in faces:
        a, b, c = verts[f[0]], verts[f[1]], verts[f[2]]
        n = cross(sub(b, a), sub(c, a))
        m = tuple((a[k] + b[k] + c[k]) / 3.0 - centre[k] for k in range(3))
        out.append(f if dot(n, m) >= 0 else (f[0], f[2], f[1]))
    return out


def cone_mesh(base, tip, radius, sides):
    """Cone from a circular base (left open) to a tip: (verts, normals, triangles)."""
    axis = sub(tip, base)
    t = normalize(axis)
    ref = (0.0, 1.0, 0.0) if abs(t[1]) < 0.9 else (1.0, 0.0, 0.0)
    u = normalize(cross(ref, t))
    v = cross(t, u)
    verts = [tip]
    normals = [t]
    for q in range(sides):
        ph = 2 * math.pi * q / sides
        d = tuple(u[c] * math.cos(ph) + v[c] * math.sin(ph) for c in range(3))
        verts.append(tuple(base[c] + d[c] * radius for c in range(3)))
        normals.append(normalize(tuple(d[c] + t[c] * 0.3 for c in range(3))))
    faces = []
    for q in range(sides):
        faces.append((0, 1 + q, 1 + (q + 1) % sides))
    # No base: it is buried in the paw.
    centre = tuple(base[c] + axis[c] * 0.25 for c in range(3))
    return verts, normals, orient_outward(verts, faces, centre)
