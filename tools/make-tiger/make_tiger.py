#!/usr/bin/env python3
"""Generates the bundled model: tiger.x (text X file) and tiger_coat.bmp, its coat texture.

  make_tiger.py --out DIR     write both files into DIR
  make_tiger.py --check DIR   regenerate into a temporary folder, compare byte for byte
                              with DIR; exit status 1 on any difference

The output depends on nothing but this code: no randomness, no clock, no locale, fixed
float formatting. Pipeline: signed distance field (tiger_shape) -> surface nets
(tiger_mesh) -> texture charts laid flat and packed (tiger_atlas), painted from the field
(tiger_paint) -> files.
"""

import argparse
import filecmp
import math
import os
import struct
import sys
import tempfile
import time

import tiger_atlas as atlas
import tiger_mesh as tm
import tiger_paint
import tiger_shape as ts

MODEL_NAME = "tiger.x"
TEXTURE_NAME = "tiger_coat.bmp"
TEXTURE_SIZE = 512
# The face is what people look at: its charts get this many times the texels per unit.
HEAD_GROUPS = ("head", "muzzle", "ear")
HEAD_DETAIL = 1.4
CELL = 0.043  # surface-net grid step, model units
# Sampling box; its x range is a whole number of cells each side of x = 0 so that the
# grid, and with it the mesh, is mirror-symmetric.
BOX_LO = (-12 * CELL, ts.GROUND - 0.06, -1.66)
BOX_HI = (12 * CELL, 0.90, 0.98)
# The written model is scaled and lifted so that it fills the picture at every angle.
OUTPUT_SCALE = 1.12
OUTPUT_LIFT = 0.32

# Untextured materials: (name, diffuse r g b). Subset 0 is the textured coat.
MATERIALS = [
    ("coat", (1.0, 1.0, 1.0)),
    ("eye", (0.86, 0.62, 0.12)),
    ("dark", (0.05, 0.04, 0.035)),
    ("claw", (0.93, 0.91, 0.84)),
]
MAT_COAT, MAT_EYE, MAT_DARK, MAT_CLAW = range(4)

# Tail: spline through the rump, down behind the hocks and curling up at the tip.
TAIL_POINTS = [(0.0, 0.36, 0.74), (0.0, 0.32, 0.92), (0.0, 0.12, 1.12), (0.0, -0.20, 1.26),
               (0.01, -0.52, 1.34), (0.03, -0.72, 1.48), (0.05, -0.70, 1.66), (0.06, -0.56, 1.76)]


def log(msg):
    print(msg, file=sys.stderr)


def occlusion(p, n):
    """Ambient occlusion from the field: how far the field falls short of free space
    along the normal, summed over a few steps with halving weights; 1 = open."""
    occ = 0.0
    w = 1.0
    for i in range(1, 6):
        d = 0.045 * i
        f = ts.field(p[0] + n[0] * d, p[1] + n[1] * d, p[2] + n[2] * d)
        occ += w * max(0.0, d - f)
        w *= 0.55
    return max(0.0, min(1.0, 1.0 - 3.0 * occ))


class Corner:
    __slots__ = ("p", "n", "ao", "group", "tail")

    def __init__(self, p, n, ao, group, tail=None):
        self.p = p
        self.n = n
        self.ao = ao
        self.group = group
        self.tail = tail


def body_items():
    """Coat of the field surface: (corners, faces as 4 corner ids, outward-clockwise)."""
    t0 = time.time()
    raw, quads = tm.surface_nets(ts.field, BOX_LO, BOX_HI, CELL)
    log("surface nets: %d vertices, %d quads (%.1fs)" % (len(raw), len(quads), time.time() - t0))
    corners = []
    for m in raw:
        p = tm.project_to_surface(ts.field, ts.gradient, m, CELL)
        n = tm.normalize(ts.gradient(*p))
        corners.append(Corner(p, n, occlusion(p, n), ts.nearest_group(*p)))
    log("vertices refined (%.1fs)" % (time.time() - t0))
    return corners, [tuple(q) for q in quads]


def tail_items():
    """The tail's tube: (corners, faces as corner ids)."""
    def radius(s):
        return 0.085 - 0.03 * s
    verts, normals, params, faces = tm.tube(TAIL_POINTS, radius, 36, 10)
    corners = []
    for p, n, prm in zip(verts, normals, params):
        corners.append(Corner(p, n, occlusion(p, n), "tail", prm))
    return corners, [tuple(f) for f in faces]


def place_features():
    """Eyes, pupils, nose and claws: untextured closed meshes set onto the field surface.

    Returns a list of (material, verts, normals, triangles)."""
    out = []
    eyes = []
    for sx in (1.0, -1.0):
        surf = ts.raycast(ts.head_point(sx * 0.09, 0.035, -0.05), (sx * 0.42, 0.05, -1.0))
        n = tm.normalize(ts.gradient(*surf))
        basis = _basis_facing(n)
        hs = ts.HEAD_SCALE
        c = tuple(surf[k] - n[k] * 0.012 * hs for k in range(3))
        out.append((MAT_EYE,) + tm.ellipsoid_mesh(c, (0.040 * hs, 0.030 * hs, 0.024 * hs), basis, 8, 12))
        pc = tuple(surf[k] + n[k] * 0.006 * hs for k in range(3))
        out.append((MAT_DARK,) + tm.ellipsoid_mesh(pc, (0.012 * hs, 0.022 * hs, 0.0075 * hs), basis, 6, 10))
        eyes.append(surf)
    tiger_paint.FEATURES["eyes"] = eyes
    ears = []
    for prim, _k in ts.PARTS:
        if prim.group == "ear":
            ears.append((prim.c, prim.basis[2]))
    tiger_paint.FEATURES["ears"] = ears
    # Nose leather at the tip of the muzzle.
    surf = ts.raycast(ts.head_point(0.0, 0.0, -0.15), (0.0, 0.12, -1.0))
    n = tm.normalize(ts.gradient(*surf))
    hs = ts.HEAD_SCALE
    c = tuple(surf[k] - n[k] * 0.012 * hs for k in range(3))
    out.append((MAT_DARK,) + tm.ellipsoid_mesh(c, (0.05 * hs, 0.032 * hs, 0.03 * hs), _basis_facing(n), 8, 12))
    # Four claws at the front of each paw.
    for prim, _k in ts.PARTS:
        if prim.group != "paw":
            continue
        cx, cy, cz = prim.c
        for dx in (-0.06, -0.02, 0.02, 0.06):
            d = tm.normalize((dx * 1.5, -0.25, -1.0))
            surf = ts.raycast((cx + dx, cy - 0.01, cz), d)
            if surf is None:
                continue
            base = tuple(surf[k] - d[k] * 0.012 for k in range(3))
            tip = (surf[0] + d[0] * 0.03, surf[1] - 0.03, surf[2] + d[2] * 0.03)
            out.append((MAT_CLAW,) + tm.cone_mesh(base, tip, 0.014, 6))
    return out


def _basis_facing(n):
    """(u, v, w) with w = n and v the component of +y across it."""
    w = n
    up = (0.0, 1.0, 0.0)
    u = tm.normalize(tm.cross(up, w))
    v = tm.cross(w, u)
    return (u, v, w)


def _unwrap_phi(vals):
    """Angles of one face made continuous across the 2 pi seam."""
    if max(vals) - min(vals) <= math.pi:
        return vals
    return [v + 2 * math.pi if v < math.pi else v for v in vals]


def coat_atlas(corners, tris, size):
    """Charts the coat triangles, packs them into a size x size texture and paints it.

    Returns (rgb bytes top row first, charts as lists of triangle ids, per chart {corner:
    (u, v)}). Texels no face can sample stay black."""
    pos = [c.p for c in corners]
    charts = atlas.split_overlapping(atlas.build_charts(tris, pos), tris, pos)
    scales = []
    for members in charts:
        head = sum(1 for f in members for k in tris[f] if corners[k].group in HEAD_GROUPS)
        scales.append(HEAD_DETAIL if 2 * head > 3 * len(members) else 1.0)
    flat = atlas.flatten(charts, tris, pos, scales)
    density, origins = atlas.pack(charts, tris, flat, size)
    coords = atlas.atlas_coords(flat, density, origins)
    log("atlas: %d triangles in %d charts, %.1f texels per unit" % (len(tris), len(charts), density))
    owners = atlas.texel_owners(charts, tris, coords, size)
    img = bytearray(size * size * 3)
    for key in sorted(owners):
        tri, w = owners[key]
        cs = [corners[k] for k in tri]
        p = _lerp3([c.p for c in cs], w)
        n = tm.normalize(_lerp3([c.n for c in cs], w))
        ao = w[0] * cs[0].ao + w[1] * cs[1].ao + w[2] * cs[2].ao
        groups = sorted(set(c.group for c in cs))
        grp = groups[0] if len(groups) == 1 else ts.nearest_group(p[0], p[1], p[2], groups)
        tail = None
        if cs[0].tail is not None:
            phis = _unwrap_phi([c.tail[1] for c in cs])
            tail = (sum(wi * c.tail[0] for wi, c in zip(w, cs)), sum(wi * ph for wi, ph in zip(w, phis)))
        r, g, b = tiger_paint.coat_colour(p, n, ao, grp, tail)
        o = key * 3
        img[o] = _byte(r)
        img[o + 1] = _byte(g)
        img[o + 2] = _byte(b)
    uvs = [{c: (x / size, y / size) for c, (x, y) in xy.items()} for xy in coords]
    return img, charts, uvs


def _lerp3(ps, w):
    x = y = z = 0.0
    for wi, p in zip(w, ps):
        x += wi * p[0]
        y += wi * p[1]
        z += wi * p[2]
    return (x, y, z)


def _place(p):
    return (p[0] * OUTPUT_SCALE, p[1] * OUTPUT_SCALE + OUTPUT_LIFT, p[2] * OUTPUT_SCALE)


def _byte(c):
    v = int(c * 255.0 + 0.5)
    return 0 if v < 0 else 255 if v > 255 else v


def bmp_bytes(rgb_top_down, size):
    """24-bit uncompressed BMP, bottom-up rows (BGR), BITMAPINFOHEADER."""
    row = size * 3
    pad = (4 - row % 4) % 4
    data = bytearray()
    for y in range(size - 1, -1, -1):
        src = rgb_top_down[y * row:(y + 1) * row]
        line = bytearray(row)
        line[0::3] = src[2::3]
        line[1::3] = src[1::3]
        line[2::3] = src[0::3]
        data += line + b"\0" * pad
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return bytes(header + info + data)


def fmt(v):
    s = "%.6f" % v
    return "0.000000" if s == "-0.000000" else s


def x_file_text(vertices, faces, face_mat):
    """Text X file: one Mesh with normals, texture coordinates and the material list.
    vertices: (p, n, uv); faces: corner index triples (clockwise from outside)."""
    out = ["xof 0303txt 0032\n",
           "// Turntable's tiger, generated by tools/make-tiger/make_tiger.py; do not edit.\n\n",
           "Mesh tiger {\n", " %d;\n" % len(vertices)]
    nv = len(vertices)
    for i, (p, _n, _uv) in enumerate(vertices):
        out.append(" %s;%s;%s;%s\n" % (fmt(p[0]), fmt(p[1]), fmt(p[2]), "," if i + 1 < nv else ";"))
    out.append(" %d;\n" % len(faces))
    face_lines = []
    for i, f in enumerate(faces):
        face_lines.append(" 3;%d,%d,%d;%s\n" % (f[0], f[1], f[2], "," if i + 1 < len(faces) else ";"))
    out += face_lines
    out.append("\n MeshNormals {\n  %d;\n" % nv)
    for i, (_p, n, _uv) in enumerate(vertices):
        out.append("  %s;%s;%s;%s\n" % (fmt(n[0]), fmt(n[1]), fmt(n[2]), "," if i + 1 < nv else ";"))
    out.append("  %d;\n" % len(faces))
    out += [" " + line for line in face_lines]
    out.append(" }\n\n MeshTextureCoords {\n  %d;\n" % nv)
    for i, (_p, _n, uv) in enumerate(vertices):
        out.append("  %s;%s;%s\n" % (fmt(uv[0]), fmt(uv[1]), "," if i + 1 < nv else ";"))
    out.append(" }\n\n MeshMaterialList {\n  %d;\n  %d;\n" % (len(MATERIALS), len(faces)))
    for i, m in enumerate(face_mat):
        out.append("  %d%s\n" % (m, "," if i + 1 < len(face_mat) else ";"))
    for name, rgb in MATERIALS:
        out.append("\n  Material %s {\n   %s;%s;%s;1.000000;;\n   0.000000;\n"
                   "   0.000000;0.000000;0.000000;;\n   0.000000;0.000000;0.000000;;\n"
                   % (name, fmt(rgb[0]), fmt(rgb[1]), fmt(rgb[2])))
        if name == "coat":
            out.append('   TextureFilename {\n    "%s";\n   }\n' % TEXTURE_NAME)
        out.append("  }\n")
    out.append(" }\n}\n")
    return "".join(out).encode("ascii")


def build():
    """Returns {file name: bytes} of the model and its texture."""
    t0 = time.time()
    features = place_features()
    body, body_faces = body_items()
    tail, tail_faces = tail_items()
    corners = body + tail
    pos = [c.p for c in corners]
    tris = []
    for f in body_faces + [tuple(len(body) + k for k in f) for f in tail_faces]:
        tris += atlas.triangles_of(f, pos)
    img, charts, uvs = coat_atlas(corners, tris, TEXTURE_SIZE)
    log("texture painted (%.1fs)" % (time.time() - t0))
    vertices, faces, face_mat = [], [], []
    for members, uv in zip(charts, uvs):
        index = {}
        for f in members:
            ids = []
            for k in tris[f]:
                if k not in index:
                    index[k] = len(vertices)
                    vertices.append((_place(corners[k].p), corners[k].n, uv[k]))
                ids.append(index[k])
            faces.append(tuple(ids))
            face_mat.append(MAT_COAT)
    for mat, verts, normals, tris in features:
        first = len(vertices)
        for p, n in zip(verts, normals):
            vertices.append((_place(p), n, (0.0, 0.0)))
        for a, b, c in tris:
            faces.append((first + a, first + b, first + c))
            face_mat.append(mat)
    if len(vertices) > 65535:
        raise SystemExit("too many vertices for 16-bit indices: %d" % len(vertices))
    log("model: %d vertices, %d triangles (%.1fs)" % (len(vertices), len(faces), time.time() - t0))
    return {MODEL_NAME: x_file_text(vertices, faces, face_mat),
            TEXTURE_NAME: bmp_bytes(img, TEXTURE_SIZE)}


def write_all(files, folder):
    os.makedirs(folder, exist_ok=True)
    for name in sorted(files):
        with open(os.path.join(folder, name), "wb") as fh:
            fh.write(files[name])


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    g = ap.add_mutually_exclusive_group(required=True)
    g.add_argument("--out", metavar="DIR", help="write tiger.x and its texture into DIR")
    g.add_argument("--check", metavar="DIR", help="regenerate and compare with DIR")
    args = ap.parse_args(argv)
    files = build()
    if args.out:
        write_all(files, args.out)
        return 0
    with tempfile.TemporaryDirectory() as tmp:
        write_all(files, tmp)
        bad = []
        for name in sorted(files):
            theirs = os.path.join(args.check, name)
            if not os.path.isfile(theirs) or not filecmp.cmp(os.path.join(tmp, name), theirs, shallow=False):
                bad.append(name)
    for name in bad:
        print("differs from a fresh build: %s" % os.path.join(args.check, name))
    if not bad:
        print("up to date: %s" % ", ".join(sorted(files)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
