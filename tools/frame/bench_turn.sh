#!/usr/bin/env bash
# Times turntable-frame's batch modes against one call per picture, medians of 3 runs
# taken in turns (the machine may be shared):
#   - the bundled model's turn of 36 frames in one call (--turn 36) against 36 calls of
#     the single-frame command at the same tick counts;
#   - a folder of X files on one framed, lit sheet against one call per file.
#   tools/frame/bench_turn.sh [BUILD_DIR] [CORPUS_DIR]
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
corpus=${2:-$here/../../../shared/corpus/xfiles}
frame=$build/turntable-frame
model=$here/../../assets/tiger.x
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
ticks() { awk -v k="$1" 'BEGIN { printf "%d", k * 2000 * 3.14159265358979 / 36 + 0.5 }'; }
files=()
for f in "$corpus"/*; do
  head -c 4 "$f" 2>/dev/null | grep -q '^xof' && files+=("$f")
done
sheet=(--fit --light --find-textures --allow-missing-textures)
turn=() single=() onesheet=() percall=()
for run in 1 2 3; do
  t0=$(now)
  "$frame" --turn 36 --model "$model" --out "$work/turn.png"
  t1=$(now)
  for k in $(seq 0 35); do "$frame" --ticks "$(ticks "$k")" --model "$model" --out "$work/f.png"; done
  t2=$(now)
  "$frame" "${sheet[@]}" --sheet --out "$work/sheet.png" "${files[@]}" 2>/dev/null
  t3=$(now)
  for f in "${files[@]}"; do
    "$frame" "${sheet[@]}" --size 200x150 --model "$f" --out "$work/c.png" 2>/dev/null
  done
  t4=$(now)
  turn+=("$(echo "$t1 - $t0" | bc)") single+=("$(echo "$t2 - $t1" | bc)")
  onesheet+=("$(echo "$t3 - $t2" | bc)") percall+=("$(echo "$t4 - $t3" | bc)")
done
echo "turn of 36 frames, 800x600: one call $(median "${turn[@]}") s, 36 calls $(median "${single[@]}") s"
echo "sheet of ${#files[@]} files: one call $(median "${onesheet[@]}") s, one call a file $(median "${percall[@]}") s"
