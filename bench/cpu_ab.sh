#!/usr/bin/env bash
# Two builds of the spinning program side by side: K copies of each run at the same time
# on one private Xvfb (no window manager), so that both see the same load on a shared
# machine; each run samples every copy's utime + stime over the same S seconds after 2 s.
#   bench/cpu_ab.sh [--assets DIR] [--seconds S] [--runs N] [--copies K] A B
# Prints, per run, the mean cores of A's and B's copies and B/A, then the median of B/A.
# The copies started last run slightly cheaper, so A and B swap their start order run by
# run. Taking turns (bench/cpu_usage.sh) gives the absolute figures; this gives a ratio
# with less spread (about 2% here, against about 10% between runs taken in turn). Both
# binaries must be named turntable (put them in separate folders).
set -u

here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"
assets=$here/../assets
seconds=6
runs=6
copies=3
while [ $# -gt 2 ]; do
  case $1 in
    --assets) assets=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --copies) copies=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 2 ]; then
  echo "usage: $0 [--assets DIR] [--seconds S] [--runs N] [--copies K] A B" >&2
  exit 2
fi
a=$(realpath "$1")
b=$(realpath "$2")
assets=$(realpath "$assets")
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is missing" >&2; exit 1; }

work=$(mktemp -d)
xvfb=
pids=()
cleanup() {
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_xvfb "$work"

tick=$(getconf CLK_TCK)
cpu() { if [ -r "/proc/$1/stat" ]; then ticks "/proc/$1/stat"; else echo 0; fi; }
start() { (cd "$assets" && exec "$1") >/dev/null 2>&1 & }

ratios=()
for r in $(seq "$runs"); do
  pa=()
  pb=()
  for _ in $(seq "$copies"); do
    if [ $((r % 2)) = 1 ]; then
      start "$a"; pa+=($!); start "$b"; pb+=($!)
    else
      start "$b"; pb+=($!); start "$a"; pa+=($!)
    fi
  done
  pids=("${pa[@]}" "${pb[@]}")
  sleep 2
  sa0=0; sb0=0
  for p in "${pa[@]}"; do sa0=$((sa0 + $(cpu "$p"))); done
  for p in "${pb[@]}"; do sb0=$((sb0 + $(cpu "$p"))); done
  t0=$(date +%s.%N)
  sleep "$seconds"
  sa1=0; sb1=0
  for p in "${pa[@]}"; do sa1=$((sa1 + $(cpu "$p"))); done
  for p in "${pb[@]}"; do sb1=$((sb1 + $(cpu "$p"))); done
  t1=$(date +%s.%N)
  kill "${pids[@]}" 2>/dev/null
  wait "${pids[@]}" 2>/dev/null
  pids=()
  line=$(awk -v a0="$sa0" -v a1="$sa1" -v b0="$sb0" -v b1="$sb1" -v t0="$t0" -v t1="$t1" \
             -v hz="$tick" -v k="$copies" 'BEGIN {
    ca = (a1 - a0) / hz / (t1 - t0) / k; cb = (b1 - b0) / hz / (t1 - t0) / k
    if (ca <= 0) { print "nan nan nan"; exit }
    printf "%.3f %.3f %.3f", ca, cb, cb / ca }')
  set -- $line
  printf "run %d  A %s  B %s  B/A %s\n" "$r" "$1" "$2" "$3"
  ratios+=("$3")
done
printf "%s\n" "${ratios[@]}" | sort -g | awk -v k="$copies" '{v[NR] = $1} END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "median B/A %.3f (%d runs, %d copies of each)\n", m, NR, k }'
