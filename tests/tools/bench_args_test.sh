#!/usr/bin/env bash
# turntable-bench's command line: bench_args_test.sh TURNTABLE_BENCH
# Each case: the arguments, the exit status, the stream that gets text (out, err or
# both) and a word the text must hold (the bad argument is named).
set -u
bench=$1
. "$(dirname "$0")/common.sh"
quick="--no-peer --frames 1 --seconds 0.05"

# arguments | status | stream | word
cases=(
  "--help|0|out|usage"
  "--version|0|out|turntable-bench"
  "--threads abc|2|err|abc"
  "--threads 65|2|err|65"
  "--threads|2|err|--threads"
  "--threads -1|2|err|-1"
  "--mesh no-such|2|err|no-such"
  "--seconds 0|2|err|--seconds"
  "--frames 2x|2|err|2x"
  "--paced 0|2|err|--paced"
  "--mesh knot-1k --paced 500 $quick|0|out|knot-1k"
  "--frobnicate|2|err|--frobnicate"
  "--mesh knot-1k --assets|2|err|--assets"
  "--mesh tiger --assets $work/none $quick|1|both|$work/none"
  "--mesh knot-1k --threads 2 $quick|0|out|knot-1k"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args status stream word <<<"$c"
  # shellcheck disable=SC2086  # the arguments split on spaces
  "$bench" $args >"$work/out" 2>"$work/err"
  got=$?
  out=$(wc -c <"$work/out")
  err=$(wc -c <"$work/err")
  case $stream in
    out) ok=$(( out > 0 && err == 0 )) ;;
    err) ok=$(( out == 0 && err > 0 )) ;;
    both) ok=$(( out > 0 && err > 0 )) ;;
  esac
  if [ "$got" != "$status" ] || [ "$ok" != 1 ] || ! grep -qF -- "$word" "$work/out" "$work/err"; then
    echo "FAIL: turntable-bench $args: status $got (want $status), $out bytes out, $err bytes err" \
         "(want text on $stream, naming '$word')"
    sed 's/^/  /' "$work/err" | head -3
    failed=1
  elif [ "$status" = 2 ] && ! grep -q usage "$work/err"; then
    fail "turntable-bench $args: no usage on standard error"
  fi
done

# The hardware threads it counts are those it may run on.
if command -v taskset >/dev/null 2>&1; then
  # shellcheck disable=SC2086
  line=$(taskset -c 0 "$bench" --mesh knot-1k $quick | grep -m1 '^threads:')
  case $line in
    "threads: ours 1,"*) ;;
    *) fail "on one CPU: $line" ;;
  esac
fi
[ $failed = 0 ] && echo "all cases pass"
exit $failed
