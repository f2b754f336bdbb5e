#!/usr/bin/env python3
"""Preview of the bundled model the way the program draws it, as PNG files.

  preview.py MODEL_DIR OUT_DIR [--size 800x600] [--angles 0,90,180,270]

Reads MODEL_DIR/tiger.x and the textures it names, turns the model about y by each angle
(degrees), and renders with the program's camera (eye (0,3,-5), looking at the origin,
vertical field of view pi/4, aspect 1, near 1, far 100) on a black background: z-buffer,
counter-clockwise triangles culled, point-sampled wrapped texture, colour = texel times
material diffuse (ambient light only). Also prints the model's screen bounds over a full
turn, so it is easy to see that it stays in the picture.
"""

import argparse
import math
import os
import re
import struct
import sys
import zlib

TOKEN = re.compile(r'"[^"]*"|[A-Za-z_][A-Za-z0-9_]*|[-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?|[{}]')


def load_x(path):
    """Reads the one Mesh of a text X file written by make_tiger.py."""
    with open(path, "r", encoding="ascii") as fh:
        text = fh.read()
    text = re.sub(r"//[^\n]*", "", text.split("\n", 1)[1])
    toks = TOKEN.findall(text)
    pos = toks.index("Mesh")
    it = iter(toks[pos + 1:])
    tok = next(it)
    if tok != "{":
        tok = next(it)  # the name

    def num():
        return float(next(it))

    nv = int(num())
    verts = [(num(), num(), num()) for _ in range(nv)]
    nf = int(num())
    faces = []
    for _ in range(nf):
        k = int(num())
        faces.append([int(num()) for _ in range(k)])
    uvs = [(0.0, 0.0)] * nv
    mats = []
    face_mat = [0] * nf
    for tok in it:
        if tok == "MeshTextureCoords":
            next(it)
            n = int(num())
            uvs = [(num(), num()) for _ in range(n)]
        elif tok == "MeshMaterialList":
            next(it)
            nm = int(num())
            n = int(num())
            face_mat = [int(num()) for _ in range(n)]
            for _ in range(nm):
                while next(it) != "Material":
                    pass
                t = next(it)
                if t != "{":
                    next(it)
                rgba = [num() for _ in range(4)]
                for _ in range(7):
                    num()
                t = next(it)
                tex = None
                if t == "TextureFilename":
                    next(it)
                    tex = next(it).strip('"')
                    next(it)
                    next(it)
                mats.append((rgba, tex))
    return verts, faces, uvs, face_mat, mats


def load_bmp(path):
    """24-bit uncompressed BMP -> (w, h, rows top first as bytes RGB)."""
    with open(path, "rb") as fh:
        data = fh.read()
    off = struct.unpack_from("<I", data, 10)[0]
    w, h = struct.unpack_from("<ii", data, 18)
    bpp = struct.unpack_from("<H", data, 28)[0]
    if bpp != 24:
        raise SystemExit("preview reads 24-bit BMP only")
    row = (w * 3 + 3) & ~3
    rows = []
    for y in range(abs(h)):
        src = y if h < 0 else abs(h) - 1 - y
        line = data[off + src * row: off + src * row + w * 3]
        rgb = bytearray(w * 3)
        rgb[0::3] = line[2::3]
        rgb[1::3] = line[1::3]
        rgb[2::3] = line[0::3]
        rows.append(bytes(rgb))
    return w, abs(h), rows


def transform(v, a, width, height):
    """World (rotation about y by a) * view * projection, then the viewport."""
    ca, sa = math.cos(a), math.sin(a)
    x = v[0] * ca + v[2] * sa
    y = v[1]
    z = -v[0] * sa + v[2] * ca
    vx = x
    vy = 0.8574929 * y + 0.5144958 * z
    vz = -0.5144958 * y + 0.8574929 * z + 5.8309519
    ys = 1.0 / math.tan(math.pi / 8)
    w = vz
    zc = vz * (100.0 / 99.0) - 100.0 / 99.0
    return (width * 0.5 * (1 + ys * vx / w), height * 0.5 * (1 - ys * vy / w), zc / w, w)


def render(model, textures, a, width, height):
    verts, faces, uvs, face_mat, mats = model
    sv = [transform(v, a, width, height) for v in verts]
    color = bytearray(width * height * 3)
    depth = [1.0] * (width * height)
    for f, m in zip(faces, face_mat):
        rgba, tex = mats[m]
        tx = textures.get(tex) if tex else None
        for i in range(1, len(f) - 1):
            _tri(sv, uvs, (f[0], f[i], f[i + 1]), rgba, tx, color, depth, width, height)
    return color


def _tri(sv, uvs, idx, rgba, tx, color, depth, width, height):
    p0, p1, p2 = sv[idx[0]], sv[idx[1]], sv[idx[2]]
    area = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p2[0] - p0[0]) * (p1[1] - p0[1])
    if area <= 0:
        return  # counter-clockwise on screen (or degenerate): culled
    x0 = max(0, int(math.ceil(min(p0[0], p1[0], p2[0]))))
    x1 = min(width - 1, int(math.floor(max(p0[0], p1[0], p2[0]))))
    y0 = max(0, int(math.ceil(min(p0[1], p1[1], p2[1]))))
    y1 = min(height - 1, int(math.floor(max(p0[1], p1[1], p2[1]))))
    if x0 > x1 or y0 > y1:
        return
    iw = [1.0 / p[3] for p in (p0, p1, p2)]
    uv = [uvs[i] for i in idx]
    dr, dg, db = rgba[0], rgba[1], rgba[2]
    inv = 1.0 / area
    for py in range(y0, y1 + 1):
        for px in range(x0, x1 + 1):
            w0 = ((p1[0] - px) * (p2[1] - py) - (p2[0] - px) * (p1[1] - py)) * inv
            w1 = ((p2[0] - px) * (p0[1] - py) - (p0[0] - px) * (p2[1] - py)) * inv
            w2 = 1.0 - w0 - w1
            if w0 < 0 or w1 < 0 or w2 < 0:
                continue
            z = w0 * p0[2] + w1 * p1[2] + w2 * p2[2]
            o = py * width + px
            if z > depth[o]:
                continue
            depth[o] = z
            if tx is not None:
                q = w0 * iw[0] + w1 * iw[1] + w2 * iw[2]
                u = (w0 * iw[0] * uv[0][0] + w1 * iw[1] * uv[1][0] + w2 * iw[2] * uv[2][0]) / q
                v = (w0 * iw[0] * uv[0][1] + w1 * iw[1] * uv[1][1] + w2 * iw[2] * uv[2][1]) / q
                tw, th, rows = tx
                ti = int(math.floor(u * tw)) % tw
                tj = int(math.floor(v * th)) % th
                r = rows[tj][3 * ti] * dr
                g = rows[tj][3 * ti + 1] * dg
                b = rows[tj][3 * ti + 2] * db
            else:
                r, g, b = 255 * dr, 255 * dg, 255 * db
            color[3 * o] = min(255, int(r + 0.5))
            color[3 * o + 1] = min(255, int(g + 0.5))
            color[3 * o + 2] = min(255, int(b + 0.5))


def write_png(path, rgb, width, height):
    raw = b"".join(b"\0" + bytes(rgb[y * width * 3:(y + 1) * width * 3]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    with open(path, "wb") as fh:
        fh.write(png)


def main(argv):
    ap = argparse.ArgumentParser(description="render preview PNGs of tiger.x")
    ap.add_argument("model_dir")
    ap.add_argument("out_dir")
    ap.add_argument("--size", default="800x600")
    ap.add_argument("--angles", default="0,90,180,270")
    args = ap.parse_args(argv)
    width, height = (int(s) for s in args.size.split("x"))
    model = load_x(os.path.join(args.model_dir, "tiger.x"))
    textures = {}
    for _rgba, tex in model[4]:
        if tex and tex not in textures:
            textures[tex] = load_bmp(os.path.join(args.model_dir, tex))
    print("%d vertices, %d faces, %d materials" % (len(model[0]), len(model[1]), len(model[4])))
    lo_x = lo_y = 1e9
    hi_x = hi_y = -1e9
    for step in range(72):
        a = 2 * math.pi * step / 72
        for v in model[0]:
            sx, sy, _z, _w = transform(v, a, 800, 600)
            lo_x, hi_x = min(lo_x, sx), max(hi_x, sx)
            lo_y, hi_y = min(lo_y, sy), max(hi_y, sy)
    print("screen bounds over a turn (800x600): x %.0f..%.0f, y %.0f..%.0f" % (lo_x, hi_x, lo_y, hi_y))
    os.makedirs(args.out_dir, exist_ok=True)
    for deg in args.angles.split(","):
        a = math.radians(float(deg))
        img = render(model, textures, a, width, height)
        out = os.path.join(args.out_dir, "tiger_%03d.png" % int(float(deg)))
        write_png(out, img, width, height)
        print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
