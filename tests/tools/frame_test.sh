#!/usr/bin/env bash
# turntable-frame on the bundled model: frame_test.sh TURNTABLE_FRAME MODEL
# The tiger is longer than it is wide: seen from the front (tick 0) and the back
# (tick 3142) its picture is narrow, from the side (tick 1571) wide, with the head to
# the left (a positive angle turns +x toward -z, so the head, at -z, goes to -x).
set -u
frame=$1
model=$2
command -v convert >/dev/null 2>&1 || { echo "skip: ImageMagick missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for t in 0 1571 3142; do
  "$frame" --ticks $t --out "$work/t$t.png" --model "$model" || fail "ticks $t"
  # Width, height and left edge of what is not black.
  read -r w h x <<<"$(convert "$work/t$t.png" -fuzz 2% -trim -format '%w %h %X' info:)"
  echo "ticks $t: model covers ${w}x${h} from x ${x#+}"
  eval "w$t=$w h$t=$h x$t=${x#+}"
done
geometry=$(convert "$work/t0.png" -format '%wx%h' info:)
[ "$geometry" = 800x600 ] || fail "picture is $geometry"
[ "$w1571" -gt $((2 * w0)) ] || fail "side view not wider than the front view"
[ "$w0" -lt "$h0" ] || fail "front view should be taller than wide"
[ "$x1571" -lt 200 ] || fail "at a quarter turn the head should reach the left"
diff=$(compare -metric AE "$work/t0.png" "$work/t3142.png" null: 2>&1)
[ "${diff%% *}" -gt 1000 ] 2>/dev/null || fail "front and back look the same ($diff)"
# The 565 picture is exact and repeatable.
"$frame" --ticks 1571 --out "$work/again.png" --model "$model" || fail "again"
cmp -s "$work/t1571.png" "$work/again.png" || fail "the same tick count drew another picture"
"$frame" --ticks 1571 --size 400x300 --out "$work/small.png" --model "$model" || fail "size"
[ "$(convert "$work/small.png" -format '%wx%h' info:)" = 400x300 ] || fail "--size"
"$frame" --ticks 0 --out "$work/x.png" --model /nonexistent/tiger.x 2>"$work/err" && fail "missing model"
"$frame" --ticks -3 --out "$work/x.png" 2>/dev/null && fail "negative ticks accepted"
echo ok
