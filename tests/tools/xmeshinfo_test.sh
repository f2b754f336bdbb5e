#!/usr/bin/env bash
# xmeshinfo on models of every encoding and shape, and on damaged files:
#   xmeshinfo_test.sh XMESHINFO SEEDS_DIR
# (the keys added since, and several files a call: xmeshinfo_json_test.sh)
set -u
xmeshinfo=$1
seeds=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

cube='{"vertices": 24, "faces": 12, "materials": 2, "subsets": [4, 8], "textures": ["red.bmp", null], "bbox": {"min": [0, 0, 0], "max": [1, 1, 1]}, "fvf": "0x112"}'
# file | the whole JSON line it must print
cases=(
  "$seeds/cube_txt.x|$cube"
  "$seeds/cube_bin.x|$cube"
  "$seeds/cube_bin64.x|$cube"
  "$seeds/cube_tzip.x|$cube"
  "$seeds/cube_bzip.x|$cube"
  # Frame A scales by 2 and moves by (1, 2, 3); C holds A again and the bare mesh.
  "$seeds/frames.x|{\"vertices\": 15, \"faces\": 6, \"materials\": 3, \"subsets\": [2, 2, 2], \"textures\": [null, null, null], \"bbox\": {\"min\": [0, 0, 0], \"max\": [3, 4, 3]}, \"fvf\": \"0x052\"}"
  # Two materials referenced by name, both naming the same texture.
  "$seeds/refs.x|{\"vertices\": 3, \"faces\": 1, \"materials\": 2, \"subsets\": [0, 1], \"textures\": [\"r.bmp\", \"r.bmp\"], \"bbox\": {\"min\": [0, 0, 0], \"max\": [1, 1, 0]}, \"fvf\": \"0x102\"}"
  # A pentagon (3 triangles) and a square (2); no material list gives one default.
  "$here/ngon_nomaterials.x|{\"vertices\": 9, \"faces\": 5, \"materials\": 1, \"subsets\": [5], \"textures\": [null], \"bbox\": {\"min\": [-0.5, 0, -1], \"max\": [4, 2, 0]}, \"fvf\": \"0x002\"}"
  # A material, a frame and a mesh of one name: the material list finds the material.
  "$here/shared_name.x|{\"vertices\": 3, \"faces\": 1, \"materials\": 1, \"subsets\": [1], \"textures\": [\"x3dc_1.bmp\"], \"bbox\": {\"min\": [0, 0, 0], \"max\": [1, 1, 0]}, \"fvf\": \"0x002\"}"
)
for c in "${cases[@]}"; do
  file=${c%%|*}
  want=${c#*|}
  # The keys scripts already read come first and stay as they were.
  got=$("$xmeshinfo" "$file" 2>&1)
  got="${got%%, \"format\"*}}"
  if [ "$got" != "$want" ]; then
    echo "FAIL $file"; echo "  got:  $got"; echo "  want: $want"; failed=1
  fi
done

# Stray '}' at the top level: both meshes load, and each brace gets a warning line.
got=$("$xmeshinfo" "$here/stray_brace.x" 2>"$work/err")
warnings=$(grep -c "stray '}' at the top level skipped" "$work/err")
if [ "${got:0:30}" != '{"vertices": 6, "faces": 2, "m' ] || [ "$warnings" -ne 2 ]; then
  echo "FAIL stray_brace.x: $got / $(cat "$work/err")"; failed=1
fi

# Damaged files: exit 1, nothing on standard output, the reason and HRESULT on stderr.
head -c 200 "$seeds/cube_bin.x" > "$work/truncated_bin.x"
head -c 300 "$seeds/cube_txt.x" > "$work/truncated_txt.x"
head -c 120 "$seeds/cube_bzip.x" > "$work/truncated_bzip.x"
: > "$work/empty.x"
printf 'xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }\n' > "$work/bad_index.x"
printf 'xof 0303zzz 0032\n' > "$work/bad_encoding.x"
for f in truncated_bin truncated_txt truncated_bzip empty bad_index bad_encoding missing; do
  "$xmeshinfo" "$work/$f.x" > "$work/out" 2> "$work/err"
  status=$?
  if [ $status -ne 1 ] || [ -s "$work/out" ] || ! grep -q "HRESULT 0x8876" "$work/err"; then
    echo "FAIL $f: status $status, stdout '$(cat "$work/out")', stderr '$(cat "$work/err")'"
    failed=1
  else
    echo "ok $f: $(cat "$work/err")"
  fi
done
exit $failed
