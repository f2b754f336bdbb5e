#!/usr/bin/env bash
# The bundled model's picture is the same bit for bit whichever vector unit draws it:
# the AVX2 paths against the SSE2 ones (TURNTABLE_NO_AVX2=1), plain and lit, at several
# angles. vector_paths_test.sh TURNTABLE_FRAME MODEL
set -u
frame=$1
model=$2
. "$(dirname "$0")/common.sh"
grep -qw avx2 /proc/cpuinfo 2>/dev/null || { echo "skip: no AVX2 here"; exit 77; }
for ticks in 0 1571 3142; do
  for opts in "" "--light"; do
    # shellcheck disable=SC2086  # the options split on spaces
    "$frame" $opts --ticks $ticks --model "$model" --out "$work/avx2.png" || fail "ticks $ticks $opts"
    # shellcheck disable=SC2086
    TURNTABLE_NO_AVX2=1 "$frame" $opts --ticks $ticks --model "$model" --out "$work/sse2.png" ||
      fail "ticks $ticks $opts, SSE2"
    cmp -s "$work/avx2.png" "$work/sse2.png" || fail "ticks $ticks $opts: the two paths differ"
  done
done
[ $failed = 0 ] && echo "the same picture on both paths"
exit $failed
