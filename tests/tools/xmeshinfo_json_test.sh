#!/usr/bin/env bash
# What xmeshinfo says beyond the counts: format, frame tree, materials, texture files,
# skipped objects, load time; one line a file; always UTF-8 JSON, a texture name in
# Windows-1252 bytes read as those characters.
#   xmeshinfo_json_test.sh XMESHINFO SEEDS_DIR
set -u
xmeshinfo=$1
seeds=$2
. "$(dirname "$0")/common.sh"
need python3

# Two frames around two meshes, a shared material with a texture named in Windows-1252
# (caf\xe9: e acute) that is there, one named with an absolute Windows path that is
# there under its last component, one that is nowhere, and objects the loader skips.
{
  printf 'xof 0303txt 0032\nHeader { 1; 0; 1; }\n'
  printf 'Material Shiny { 1;0;0;1;; 20; 1;1;1;; 0;0.5;0;; TextureFilename { "caf\xe9.bmp"; } }\n'
  printf 'Frame Body {\n Mesh Torso { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n'
  printf '  MeshMaterialList { 3; 1; 0;; {Shiny}\n'
  printf '   Material { 0;0;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { "C:\\Art\\WOOD.BMP"; } }\n'
  printf '   Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { "\x80\x81.bmp"; } } }\n'
  printf '  SkinWeights { "Arm"; 0; ; ; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }\n'
  printf ' Frame Arm { Mesh { 3; 0;0;1;, 1;0;1;, 0;1;1;; 1; 3;0,1,2;; } }\n}\n'
  printf 'AnimationSet { Animation { {Arm} } }\n'
} > "$work/model.x"
printf 'BM' > "$work/caf"$'\xe9'".bmp"
printf 'BM' > "$work/wood.bmp"

"$xmeshinfo" "$work/model.x" "$seeds/cube_bin64.x" "$seeds/cube_tzip.x" >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 0 ] || { echo "FAIL: status $status: $(cat "$work/err")"; exit 1; }
python3 - "$work/out" "$work" <<'PY'
import json, sys
raw = open(sys.argv[1], "rb").read()
work = sys.argv[2]
lines = raw.decode("utf-8").splitlines()  # strict: any byte that is not UTF-8 fails here
assert len(lines) == 3, lines
m = json.loads(lines[0])
want = {
    "format": "txt", "float_bits": 32, "meshes": [],
    "frames": [{"name": "Body", "meshes": ["Torso"],
                "frames": [{"name": "Arm", "meshes": [""], "frames": []}]}],
    "skipped": {"Header": 1, "SkinWeights": 1, "AnimationSet": 1},
    "textures": ["caf\u00e9.bmp", "C:\\Art\\WOOD.BMP", "\u20ac\u0081.bmp", None],
}
for key, value in want.items():
    assert m[key] == value, (key, m[key], value)
shiny = m["material_list"][0]
assert shiny == {"diffuse": [1, 0, 0, 1], "specular": [1, 1, 1], "emissive": [0, 0.5, 0],
                 "power": 20, "texture": "caf\u00e9.bmp"}, shiny
files = {f["name"]: f for f in m["texture_files"]}
assert len(m["texture_files"]) == 3, m["texture_files"]
assert files["caf\u00e9.bmp"]["exists"] and files["caf\u00e9.bmp"]["found_by"] == "name"
wood = files["C:\\Art\\WOOD.BMP"]
assert wood["exists"] and wood["found_by"] == "last component", wood
assert wood["path"] == work + "/wood.bmp", wood
assert files["\u20ac\u0081.bmp"] == {"name": "\u20ac\u0081.bmp", "path": None, "exists": False,
                                      "found_by": None}
assert isinstance(m["load_ms"], float) and m["load_ms"] >= 0
for line, fmt, bits in ((lines[1], "bin", 64), (lines[2], "tzip", 32)):
    c = json.loads(line)
    assert (c["format"], c["float_bits"], c["vertices"]) == (fmt, bits, 24), line
print("ok: three files, three lines of UTF-8 JSON;", m["textures"])
PY
