#!/usr/bin/env bash
# turntable-frame --turn and --sheet: the number of frames, and that frame k is the
# single frame at the matching tick count.
#   turn_sheet_test.sh TURNTABLE_FRAME MODEL SEEDS_DIR
set -u
frame=$1
model=$2
seeds=$3
. "$(dirname "$0")/common.sh"
need convert python3
# The tick count of frame K of N: K / N of a turn of 2000 pi ms, to the millisecond.
ticks() { awk -v k="$1" -v n="$2" 'BEGIN { printf "%d", k * 2000 * 3.14159265358979 / n + 0.5 }'; }

# Chunks of a PNG: "fcTL-count" then, for frame K, its compressed rows as hex.
chunks() {
  python3 - "$1" "${2:-}" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at, frames, fctl = 8, [], 0
while at < len(data):
    n, kind = struct.unpack(">I4s", data[at:at + 8])
    body = data[at + 8:at + 8 + n]
    if kind == b"fcTL": fctl += 1
    if kind == b"IDAT": frames.append(body)
    if kind == b"fdAT": frames.append(body[4:])
    at += 12 + n
print(fctl if sys.argv[2] == "" else frames[int(sys.argv[2])].hex())
PY
}

opts=(--fit --size 160x120 --model "$model")
"$frame" "${opts[@]}" --turn 12 --out "$work/turn.png" || fail "--turn 12"
n=$(chunks "$work/turn.png")
[ "$n" = 12 ] || fail "--turn 12 wrote $n frames"
for k in 0 5 11; do
  t=$(ticks $k 12)
  "$frame" "${opts[@]}" --ticks "$t" --out "$work/one.png"
  [ "$(chunks "$work/turn.png" $k)" = "$(chunks "$work/one.png" 0)" ] ||
    fail "frame $k of the turn is not the frame at $t ticks"
done
echo "turn: 12 frames, frames 0, 5 and 11 equal the single frames"

# The sheet of a turn: 3 columns of 160x120 cells, cell k the frame at its tick count.
"$frame" "${opts[@]}" --turn 7 --sheet --columns 3 --out "$work/sheet.png" || fail "--sheet"
size=$(convert "$work/sheet.png" -format '%wx%h' info:)
[ "$size" = 480x360 ] || fail "the sheet of 7 frames in 3 columns is $size"
for k in 0 4 6; do
  "$frame" "${opts[@]}" --ticks "$(ticks $k 7)" --out "$work/one.png"
  convert "$work/sheet.png" -crop "160x120+$((k % 3 * 160))+$((k / 3 * 120))" +repage "$work/cell.png"
  diff=$(compare -metric AE "$work/cell.png" "$work/one.png" null: 2>&1)
  [ "$diff" = 0 ] || fail "cell $k differs from its frame in $diff pixels"
done
echo "sheet: 7 frames in 480x360, cells 0, 4 and 6 equal the single frames"

# One cell a file: a file that fails gets a crossed-out cell and a line on stderr.
printf 'xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;; }\n' > "$work/broken.x"
"$frame" --fit --sheet --size 100x80 --out "$work/files.png" "$model" "$work/broken.x" \
  "$seeds/frames.x" 2>"$work/err"
status=$?
[ "$status" = 1 ] || fail "a sheet with a broken file gave status $status"
[ "$(wc -l <"$work/err")" = 1 ] && grep -q "broken.x" "$work/err" || fail "stderr: $(cat "$work/err")"
[ "$(convert "$work/files.png" -format '%wx%h' info:)" = 200x160 ] || fail "files sheet size"
# The broken file's cell is marked red at its border; the others are drawn.
edge=$(convert "$work/files.png" -format '%[pixel:p{100,0}]' info:)
[ "$edge" = "srgb(200,32,32)" ] || fail "the broken file's cell is $edge at its edge"
convert "$work/files.png" -crop 100x80+0+80 +repage "$work/cube.png"
"$frame" --fit --size 100x80 --model "$seeds/frames.x" --out "$work/cube1.png"
[ "$(compare -metric AE "$work/cube.png" "$work/cube1.png" null: 2>&1)" = 0 ] ||
  fail "the third file's cell is not its frame"
echo "files: $(cat "$work/err")"
exit $failed
