#!/usr/bin/env python3
"""Writes the model folder for one program test case: make_fixture.py CASE DIR ASSETS."""
import os
import shutil
import struct
import sys


def bmp24(path, w, h, pixel):
    """A bottom-up 24-bit BMP; pixel(x, y) gives (r, g, b) with y = 0 the top row."""
    pad = (4 - (w * 3) % 4) % 4
    rows = b""
    for y in range(h - 1, -1, -1):
        row = b"".join(bytes((b, g, r)) for r, g, b in (pixel(x, y) for x in range(w)))
        rows += row + b"\0" * pad
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + rows)


def box(materials, face_material, half=1.0):
    """A box centred on the origin: 24 vertices, 12 triangles, clockwise front faces."""
    axes = [((1, 0, 0), (0, 0, 1), (0, 1, 0)), ((-1, 0, 0), (0, 0, -1), (0, 1, 0)),
            ((0, 1, 0), (1, 0, 0), (0, 0, 1)), ((0, -1, 0), (1, 0, 0), (0, 0, -1)),
            ((0, 0, 1), (-1, 0, 0), (0, 1, 0)), ((0, 0, -1), (1, 0, 0), (0, 1, 0))]
    verts, normals, uvs, faces = [], [], [], []
    for n, u, v in axes:
        base = len(verts)
        for su, sv in ((-1, 1), (1, 1), (1, -1), (-1, -1)):
            verts.append(tuple(half * (n[i] + su * u[i] + sv * v[i]) for i in range(3)))
            normals.append(n)
            uvs.append(((su + 1) / 2, (1 - sv) / 2))
        for tri in ((0, 1, 2), (0, 2, 3)):
            a, b, c = (verts[base + k] for k in tri)
            e1 = [b[i] - a[i] for i in range(3)]
            e2 = [c[i] - a[i] for i in range(3)]
            cross = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                     e1[0] * e2[1] - e1[1] * e2[0])
            # Left-handed with clockwise front faces: the cross product points out.
            if sum(cross[i] * n[i] for i in range(3)) < 0:
                tri = (tri[0], tri[2], tri[1])
            faces.append(tuple(base + k for k in tri))
    lines = ["xof 0303txt 0032", "Mesh box {", f" {len(verts)};"]
    lines += [f" {x:.6f};{y:.6f};{z:.6f};{',' if i + 1 < len(verts) else ';'}"
              for i, (x, y, z) in enumerate(verts)]
    lines.append(f" {len(faces)};")
    lines += [f" 3;{a},{b},{c};{',' if i + 1 < len(faces) else ';'}"
              for i, (a, b, c) in enumerate(faces)]
    lines.append(" MeshNormals {")
    lines.append(f"  {len(normals)};")
    lines += [f"  {x:.6f};{y:.6f};{z:.6f};{',' if i + 1 < len(normals) else ';'}"
              for i, (x, y, z) in enumerate(normals)]
    lines.append(f"  {len(faces)};")
    lines += [f"  3;{a},{b},{c};{',' if i + 1 < len(faces) else ';'}"
              for i, (a, b, c) in enumerate(faces)]
    lines.append(" }")
    lines.append(" MeshTextureCoords {")
    lines.append(f"  {len(uvs)};")
    lines += [f"  {u:.6f};{v:.6f};{',' if i + 1 < len(uvs) else ';'}" for i, (u, v) in enumerate(uvs)]
    lines.append(" }")
    lines.append(" MeshMaterialList {")
    lines.append(f"  {len(materials)};")
    lines.append(f"  {len(faces)};")
    if materials:
        lines += [f"  {face_material(i)}{',' if i + 1 < len(faces) else ';'}"
                  for i in range(len(faces))]
    else:
        lines += [f"  0{',' if i + 1 < len(faces) else ';'}" for i in range(len(faces))]
    for (r, g, b), texture in materials:
        lines.append(f"  Material {{ {r};{g};{b};1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;")
        if texture is not None:
            lines.append(f'   TextureFilename {{ "{texture}"; }}')
        lines.append("  }")
    lines += [" }", "}", ""]
    return "\n".join(lines)


def main():
    case, out, assets = sys.argv[1], sys.argv[2], sys.argv[3]
    model = os.path.join(out, "tiger.x")
    checker = lambda x, y: (255, 200, 40) if (x // 8 + y // 8) % 2 else (40, 120, 255)
    two = [((1.0, 1.0, 1.0), "checker.bmp"), ((0.9, 0.1, 0.1), None)]
    split = lambda i: 1 if i >= 10 else 0
    if case in ("starts_spins_and_quits", "key_before_loop"):
        bmp24(os.path.join(out, "checker.bmp"), 64, 64, checker)
        text = box(two, split)
        if case == "key_before_loop":
            # A pipe: loading waits until the test writes the model after the key.
            with open(os.path.join(out, "model.txt"), "w") as f:
                f.write(text)
            os.mkfifo(model)
        else:
            with open(model, "w") as f:
                f.write(text)
    elif case == "zero_materials":
        with open(model, "w") as f:
            f.write(box([], None))
    elif case == "empty_texture_name":
        with open(model, "w") as f:
            f.write(box([((0.2, 0.8, 0.3), "")], lambda i: 0))
    elif case == "missing_texture":
        with open(model, "w") as f:
            f.write(box([((1.0, 1.0, 1.0), "not-here.bmp")], lambda i: 0))
    elif case == "damaged_model":
        bmp24(os.path.join(out, "checker.bmp"), 64, 64, checker)
        text = box(two, split)
        with open(model, "w") as f:
            f.write(text[: len(text) // 2])
    elif case in ("bundled_model_turns", "hidden_then_shown"):
        for name in os.listdir(assets):
            shutil.copy(os.path.join(assets, name), out)
    elif case in ("missing_model", "no_display"):
        pass
    elif case == "display_too_small":
        with open(model, "w") as f:
            f.write(box([((1.0, 1.0, 1.0), None)], lambda i: 0))
    else:
        sys.exit(f"unknown case {case}")


if __name__ == "__main__":
    main()
