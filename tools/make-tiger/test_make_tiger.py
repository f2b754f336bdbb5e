#!/usr/bin/env python3
"""Checks of the committed model in assets/ (or $TT_ASSETS_DIR): that it is what the
generator makes today, and that it is a model the program can show: file shape, counts,
materials, texture format, winding and framing under the program's camera.

  python3 tools/make-tiger/test_make_tiger.py
"""

import math
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import make_tiger  # noqa: E402
import preview  # noqa: E402

ASSETS = os.environ.get("TT_ASSETS_DIR", os.path.join(HERE, "..", "..", "assets"))


def _sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def _cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def _distance_to_triangle(p, t):
    """Distance from 2D point p to the triangle t (either winding); 0 inside."""
    def side(a, b):
        return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])
    s = [side(t[k], t[(k + 1) % 3]) for k in range(3)]
    if all(v >= 0 for v in s) or all(v <= 0 for v in s):
        return 0.0
    best = 1e30
    for k in range(3):
        a, b = t[k], t[(k + 1) % 3]
        ex, ey = b[0] - a[0], b[1] - a[1]
        l2 = ex * ex + ey * ey
        u = 0.0 if l2 == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * ex + (p[1] - a[1]) * ey) / l2))
        best = min(best, math.hypot(a[0] + ex * u - p[0], a[1] + ey * u - p[1]))
    return best


class CommittedModel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.model_path = os.path.join(ASSETS, make_tiger.MODEL_NAME)
        with open(cls.model_path, "rb") as fh:
            cls.text = fh.read()
        cls.verts, cls.faces, cls.uvs, cls.face_mat, cls.mats = preview.load_x(cls.model_path)
        with open(cls.model_path, "r", encoding="ascii") as fh:
            body = fh.read()
        # Normals, read the same way as the positions (preview skips them).
        toks = preview.TOKEN.findall(body[body.index("MeshNormals"):])
        n = int(toks[2])
        vals = [float(t) for t in toks[3:3 + 3 * n]]
        cls.normals = [tuple(vals[3 * i:3 * i + 3]) for i in range(n)]

    def test_header_and_counts(self):
        self.assertTrue(self.text.startswith(b"xof 0303txt 0032\n"))
        self.assertGreaterEqual(len(self.faces), 3000)
        self.assertLessEqual(len(self.faces), 30000)
        self.assertLess(len(self.verts), 65536, "must fit 16-bit indices")
        self.assertEqual(len(self.normals), len(self.verts))
        self.assertEqual(len(self.uvs), len(self.verts))
        self.assertEqual(len(self.face_mat), len(self.faces))
        for f in self.faces:
            self.assertEqual(len(f), 3)
            self.assertTrue(all(0 <= i < len(self.verts) for i in f))
        for n in self.normals:
            self.assertAlmostEqual(math.sqrt(n[0] ** 2 + n[1] ** 2 + n[2] ** 2), 1.0, delta=1e-4)
        for u, v in self.uvs:
            self.assertTrue(0.0 <= u <= 1.0 and 0.0 <= v <= 1.0)

    def test_materials(self):
        textured = [m for m in self.mats if m[1]]
        plain = [m for m in self.mats if not m[1]]
        self.assertEqual(len(textured), 1)
        self.assertGreaterEqual(len(plain), 1)
        self.assertEqual(textured[0][0], [1.0, 1.0, 1.0, 1.0], "coat diffuse must show the texture as painted")
        name = textured[0][1]
        self.assertNotIn("/", name)
        self.assertNotIn("\\", name)
        self.assertTrue(os.path.isfile(os.path.join(ASSETS, name)))
        used = set(self.face_mat)
        self.assertEqual(used, set(range(len(self.mats))), "every material draws a subset")

    def test_texture_is_plain_bottom_up_bmp(self):
        name = [m[1] for m in self.mats if m[1]][0]
        with open(os.path.join(ASSETS, name), "rb") as fh:
            data = fh.read()
        self.assertEqual(data[:2], b"BM")
        size, = struct.unpack_from("<I", data, 2)
        self.assertEqual(size, len(data))
        w, h, planes, bpp, comp = struct.unpack_from("<iiHHI", data, 18)
        self.assertEqual((planes, bpp, comp), (1, 24, 0))
        self.assertGreater(h, 0, "bottom-up rows")
        self.assertEqual(w & (w - 1), 0)
        self.assertEqual(h & (h - 1), 0)

    def test_coat_shares_vertices_and_paints_all_it_samples(self):
        # A closed mesh has about half as many vertices as triangles; only chart seams
        # repeat a vertex. One texel block per face would give two per triangle.
        coat = [f for f, m in zip(self.faces, self.face_mat) if m == make_tiger.MAT_COAT]
        used = set(i for f in coat for i in f)
        self.assertLess(len(used), 0.75 * len(coat), "coat vertices are not shared")
        # Point sampling reads the texel under the uv; every texel that a coat triangle's
        # uv footprint touches (centre within half a diagonal) must be painted, never the
        # black of unused atlas space (the darkest painted stripe is not pure black).
        w, h, rows = preview.load_bmp(os.path.join(ASSETS, make_tiger.TEXTURE_NAME))
        reach = 0.5 * math.sqrt(2.0) + 1e-3
        unpainted = set()
        for f in coat:
            t = [(self.uvs[i][0] * w, self.uvs[i][1] * h) for i in f]
            for j in range(int(min(p[1] for p in t) - 1), int(max(p[1] for p in t) + 1) + 1):
                for i in range(int(min(p[0] for p in t) - 1), int(max(p[0] for p in t) + 1) + 1):
                    if 0 <= i < w and 0 <= j < h and rows[j][3 * i:3 * i + 3] == b"\0\0\0" \
                            and _distance_to_triangle((i + 0.5, j + 0.5), t) <= reach:
                        unpainted.add((i, j))
        self.assertEqual(len(unpainted), 0, "coat samples %d unpainted texels, e.g. %s"
                         % (len(unpainted), sorted(unpainted)[:5]))

    def test_faces_wind_clockwise_from_outside(self):
        # Front faces: cross(b - a, c - a) along the outward (vertex) normal.
        wrong = 0
        counted = 0
        for f in self.faces:
            a, b, c = (self.verts[i] for i in f)
            n = _cross(_sub(b, a), _sub(c, a))
            if n[0] ** 2 + n[1] ** 2 + n[2] ** 2 < 1e-14:
                continue
            counted += 1
            vn = [sum(self.normals[i][k] for i in f) for k in range(3)]
            if n[0] * vn[0] + n[1] * vn[1] + n[2] * vn[2] <= 0:
                wrong += 1
        self.assertLess(wrong, counted * 0.002, "%d of %d faces wound inward" % (wrong, counted))

    def test_stays_in_the_picture_and_fills_it(self):
        lo_x = lo_y = 1e9
        hi_x = hi_y = -1e9
        side_width = 0.0
        for step in range(36):
            a = 2 * math.pi * step / 36
            xs = []
            for v in self.verts:
                sx, sy, z, _w = preview.transform(v, a, 800, 600)
                self.assertTrue(0.0 < z < 1.0)
                xs.append(sx)
                lo_y, hi_y = min(lo_y, sy), max(hi_y, sy)
            lo_x, hi_x = min(lo_x, min(xs)), max(hi_x, max(xs))
            side_width = max(side_width, max(xs) - min(xs))
        self.assertGreater(lo_x, 16)
        self.assertLess(hi_x, 784)
        self.assertGreater(lo_y, 16)
        self.assertLess(hi_y, 584)
        self.assertGreater(side_width, 400, "seen from the side it should span half the width")

    def test_head_points_at_the_camera(self):
        # The eyes (an untextured material) sit at the -z end, centred on x = 0.
        eye = make_tiger.MAT_EYE
        pts = [self.verts[i] for f, m in zip(self.faces, self.face_mat) if m == eye for i in f]
        zs = [p[2] for p in self.verts]
        self.assertLess(sum(p[2] for p in pts) / len(pts), min(zs) + 0.25 * (max(zs) - min(zs)))
        self.assertAlmostEqual(sum(p[0] for p in pts) / len(pts), 0.0, delta=1e-3)


class Reproducible(unittest.TestCase):
    def test_generator_reproduces_the_committed_files(self):
        files = make_tiger.build()
        for name, data in sorted(files.items()):
            with open(os.path.join(ASSETS, name), "rb") as fh:
                self.assertTrue(fh.read() == data, "%s is stale: run make_tiger.py --out assets" % name)


if __name__ == "__main__":
    unittest.main()
