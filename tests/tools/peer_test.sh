#!/usr/bin/env bash
# The program's picture of the bundled model against Mesa's llvmpipe drawing the same
# scene with the same state: peer_test.sh TURNTABLE_BENCH. Then the same lit (--light:
# a directional light from the camera through the device's lights), and a knot lit with
# specular highlights. Edges (tie-breaking) and 16-bit rounding may differ by a pixel or
# a step; anything more would show as many differing pixels.
set -u
bench=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# compare MESH [BENCH OPTIONS...]: at most one in a thousand covered pixels beyond one
# step per channel, and enough of them covered to mean something.
compare() {
  local mesh=$1
  shift
  local out line differ covered
  out=$("$bench" --compare "$work" --mesh "$mesh" --seconds 0.05 "$@" 2>&1) || { echo "$out"; exit 1; }
  line=$(grep -m1 "compare $mesh:" <<<"$out")
  [ -n "$line" ] || { echo "$out"; echo "skip: no peer in this build"; exit 77; }
  echo "$line $*"
  read -r differ covered <<<"$(sed -E "s/.*compare $mesh: ([0-9]+) of ([0-9]+).*/\1 \2/" <<<"$line")"
  [ "$covered" -gt 20000 ] || { echo "FAIL: only $covered pixels covered"; exit 1; }
  [ $((differ * 1000)) -le "$covered" ] || { echo "FAIL: $differ pixels differ"; exit 1; }
}

compare tiger
compare tiger --light
compare knot-10k --light
