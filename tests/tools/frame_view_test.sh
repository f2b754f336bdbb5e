#!/usr/bin/env bash
# turntable-frame's framing, colours and textures: frame_view_test.sh TURNTABLE_FRAME MODEL
# --fit keeps a model far off the origin, a tiny one and one around the program's camera
# whole inside the picture at several angles, filling a good part of it; textures that
# are missing or spelled for another machine are named, allowed or found.
set -u
frame=$1
model=$2
. "$(dirname "$0")/common.sh"
need convert

# cube X Y Z SIDE [bare]: an axis-aligned cube of six quads centred at X Y Z, with their
# normals unless bare.
cube() {
  awk -v x="$1" -v y="$2" -v z="$3" -v s="$4" -v bare="${5:-}" 'BEGIN {
    h = s / 2; print "xof 0303txt 0032"; print "Mesh { 8;"
    for (i = 0; i < 8; ++i)
      printf "%g;%g;%g;%s\n", x + (i % 2 ? h : -h), y + (int(i / 2) % 2 ? h : -h),
             z + (int(i / 4) ? h : -h), i < 7 ? "," : ";"
    print "6; 4;0,2,3,1;, 4;4,5,7,6;, 4;0,1,5,4;, 4;2,6,7,3;, 4;0,4,6,2;, 4;1,3,7,5;;"
    if (!bare) print "MeshNormals { 6; 0;0;-1;, 0;0;1;, 0;-1;0;, 0;1;0;, -1;0;0;, 1;0;0;;"
    if (!bare) print "6; 4;0,0,0,0;, 4;1,1,1,1;, 4;2,2,2,2;, 4;3,3,3,3;, 4;4,4,4,4;, 4;5,5,5,5;; }"
    print "MeshMaterialList { 1; 1; 0;; Material { 0.9;0.8;0.2;1;; 0; 0;0;0;; 0;0;0;; } } }"
  }'
}
cube 1000 500 -300 10 > "$work/far.x"
cube 0.0001 0.0002 0 0.0005 > "$work/tiny.x"
cube 0 3 -5 4 > "$work/around_camera.x"
cube 1000 500 -300 10 bare > "$work/bare.x"

# Width, height, left and top of what is not black, and the share of the picture it covers.
measure() {
  convert "$1" -fuzz 2% -trim -format '%w %h %X %Y ' info:
  convert "$1" -fuzz 2% -fill white +opaque black -colorspace gray -format '%[fx:mean]' info:
}
for m in far tiny around_camera; do
  for t in 0 785 1571 2356; do
    "$frame" --fit --ticks $t --size 320x240 --model "$work/$m.x" --out "$work/$m$t.png" ||
      { fail "$m at $t"; continue; }
    read -r w h x y share <<<"$(measure "$work/$m$t.png")"
    x=${x#+} y=${y#+}
    echo "$m ticks $t: ${w}x${h} at $x,$y, covers $share"
    # Inside, away from the edges, and at least a tenth of the picture.
    if [ "$x" -lt 2 ] || [ "$y" -lt 2 ] || [ $((x + w)) -gt 318 ] || [ $((y + h)) -gt 238 ]; then
      fail "$m at $t touches the edge"
    fi
    awk -v s="$share" 'BEGIN { exit !(s >= 0.1) }' || fail "$m at $t covers only $share"
  done
done
# Seen from above the far cube is still whole; the view differs from the default one.
"$frame" --fit --elevation 90 --size 320x240 --model "$work/far.x" --out "$work/top.png" ||
  fail "elevation 90"
read -r w h x y share <<<"$(measure "$work/top.png")"
[ "${x#+}" -ge 2 ] && [ "${y#+}" -ge 2 ] || fail "from above the cube touches the edge"
cmp -s "$work/top.png" "$work/far0.png" && fail "--elevation 90 changed nothing"

# --light shades the faces: unlit the cube is one colour, lit its three faces in sight
# are three, the one facing the light the brightest (the top at a 60 degree elevation).
# Without normals in the file the mesh gets them from its faces: the eight corners are
# shared, so the cube is shaded smoothly, in many colours.
for c in "far|" "far|--light" "bare|--light"; do
  IFS='|' read -r m l <<<"$c"
  # shellcheck disable=SC2086
  "$frame" --fit $l --elevation 60 --ticks 500 --size 160x120 --model "$work/$m.x" \
    --out "$work/lit.png" || fail "$m $l"
  colours=$(convert "$work/lit.png" -unique-colors -format '%w' info:)
  top=$(convert "$work/lit.png" -crop 1x1+80+30 -format '%[fx:int(255*r)]' info:)
  front=$(convert "$work/lit.png" -crop 1x1+80+95 -format '%[fx:int(255*r)]' info:)
  echo "$m $l: $colours colours, top $top, front $front"
  if [ -z "$l" ]; then
    [ "$colours" = 2 ] && [ "$top" = "$front" ] || fail "unlit: $colours colours"
  elif [ "$m" = bare ]; then
    [ "$colours" -gt 8 ] || fail "$m $l: $colours colours"
  else
    [ "$colours" = 4 ] && [ "$top" -gt "$front" ] || fail "$m $l: $colours colours"
  fi
done

# The clear colour as the 565 device rounds it, and the transparent background.
"$frame" --fit --background 3060a0 --size 64x48 --model "$model" --out "$work/bg.png" || fail bg
corner=$(convert "$work/bg.png" -format '%[pixel:p{0,0}]' info:)
[ "$corner" = "srgb(49,97,156)" ] || fail "background corner is $corner"
"$frame" --fit --transparent --background 3060a0 --size 64x48 --model "$model" \
  --out "$work/clear.png" || fail transparent
read -r a0 a1 <<<"$(convert "$work/clear.png" -format '%[fx:p{0,0}.a] %[fx:p{32,24}.a]' info:)"
[ "$a0" = 0 ] && [ "$a1" = 1 ] || fail "transparent: corner alpha $a0, centre alpha $a1"
# Where the model is, the transparent picture is the opaque one.
convert "$work/bg.png" "$work/clear.png" -composite "$work/flat.png"
diff=$(compare -metric AE "$work/bg.png" "$work/flat.png" null: 2>&1)
[ "$diff" = 0 ] || fail "transparent and opaque pictures differ in $diff pixels"

# Textures: the bundled model without its coat, and with the coat's name spelled as an
# absolute Windows path in capitals.
mkdir "$work/bare" "$work/moved"
cp "$model" "$work/bare/tiger.x"
coat=$(grep -o '"[^"]*\.bmp"' "$model" | head -1 | tr -d '"')
sed "s|\"$coat\"|\"C:\\\\Models\\\\Cats\\\\$(tr a-z A-Z <<<"$coat")\"|" "$model" > "$work/moved/tiger.x"
cp "$(dirname "$model")/$coat" "$work/moved/"
# model | options | status | what standard error must say
cases=(
  "bare||1|texture \"$coat\" does not load; tried \"$work/bare/$coat\" (any case)"
  "bare|--allow-missing-textures|0|texture \"$coat\" missing, drawn untextured"
  "moved||1|does not load; tried \"$work/moved/C:/Models/Cats/"
  "moved|--find-textures|0|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r dir opts want says <<<"$c"
  rm -f "$work/tex.png"
  # shellcheck disable=SC2086
  "$frame" $opts --size 64x48 --model "$work/$dir/tiger.x" --out "$work/tex.png" 2>"$work/err"
  got=$?
  echo "$dir $opts: status $got: $(cat "$work/err")"
  [ "$got" = "$want" ] || fail "$dir $opts: status $got"
  if [ -n "$says" ]; then
    grep -qF "$says" "$work/err" && [ "$(wc -l <"$work/err")" = 1 ] || fail "$dir $opts: stderr"
  else
    [ -s "$work/err" ] && fail "$dir $opts: unexpected stderr"
  fi
  [ "$want" = 0 ] && [ ! -s "$work/tex.png" ] && fail "$dir $opts: no picture"
done
# Found by its last component, the texture draws the same picture as the original.
"$frame" --find-textures --size 64x48 --model "$work/moved/tiger.x" --out "$work/found.png"
"$frame" --size 64x48 --model "$model" --out "$work/orig.png"
cmp -s "$work/found.png" "$work/orig.png" || fail "the found texture draws another picture"
exit $failed
