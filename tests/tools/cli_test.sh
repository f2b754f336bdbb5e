#!/usr/bin/env bash
# The tools' command-line manners, one table per tool: usage on standard output with
# --help, a bad argument named on standard error with status 2, a file that cannot be
# read (folder, FIFO, no permission) one line and status 1, never an abort or a hang.
#   cli_test.sh XMESHINFO TURNTABLE_FRAME MODEL
set -u
xmeshinfo=$1
frame=$2
model=$3
. "$(dirname "$0")/common.sh"

mkdir "$work/folder.x"
mkfifo "$work/fifo.x"
cp "$model" "$work/locked.x"
chmod 000 "$work/locked.x"
locked=yes
[ -r "$work/locked.x" ] && locked=  # root reads it anyway: that row is skipped

# check TOOL STATUS STREAM ARGS...: STREAM is the one that must get text (out or err);
# the other stays empty, except that a status-1 failure may also have written nothing.
check() {
  local tool=$1 want=$2 stream=$3
  shift 3
  timeout 20 "$tool" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  local say="$(basename "$tool") $*"
  local lines
  lines=$(wc -l <"$work/err")
  if [ "$got" -ne "$want" ]; then
    echo "FAIL $say: status $got, want $want"; sed 's/^/  /' "$work/err" | head -5; failed=1
  elif [ "$stream" = out ] && { [ ! -s "$work/out" ] || [ -s "$work/err" ]; }; then
    echo "FAIL $say: want text on standard output only"; failed=1
  elif [ "$stream" = err ] && { [ ! -s "$work/err" ] || [ -s "$work/out" ]; }; then
    echo "FAIL $say: want text on standard error only"; failed=1
  elif [ "$want" -eq 1 ] && [ "$lines" -ne 1 ]; then
    echo "FAIL $say: want one line, got $lines"; cat "$work/err"; failed=1
  elif [ "$want" -eq 2 ] && ! grep -q usage "$work/err"; then
    echo "FAIL $say: no usage on standard error"; failed=1
  else
    echo "ok $say: $got $(head -1 "$work/$stream")"
  fi
}

# status | stream | arguments (split on spaces)
xmeshinfo_cases=(
  "0|out|--help"
  "0|out|$model"
  "2|err|"
  "2|err|--bogus $model"
  "2|err|-x"
  "1|err|$work/folder.x"
  "1|err|$work/fifo.x"
  "1|err|$work/missing.x"
  "0|out|-- $model"
)
[ -n "$locked" ] && xmeshinfo_cases+=("1|err|$work/locked.x")
frame_cases=(
  "0|out|--help"
  "2|err|"
  "2|err|--bogus --out $work/a.png"
  "2|err|--ticks"
  "2|err|--ticks abc --out $work/a.png"
  "2|err|--ticks -3 --out $work/a.png"
  "2|err|--ticks 4294967296 --out $work/a.png"
  "2|err|--size 0x10 --out $work/a.png"
  "2|err|--size 10x --out $work/a.png"
  "2|err|--ticks 0 --model $model"
  "2|err|--turn 0 --out $work/a.png"
  "2|err|--turn 3600 --size 8192x8192 --out $work/a.png"
  "2|err|--elevation 91 --out $work/a.png"
  "2|err|--background 12345 --out $work/a.png"
  "2|err|--background 12345g --out $work/a.png"
  "2|err|--out $work/a.png $model $model"
  "2|err|--thumbnail 0 $model $work/a.png"
  "2|err|--thumbnail 128 $model"
  "2|err|--thumbnail 128 $model $work/a.png --turn 3"
  "1|err|--thumbnail 128 $work/fifo.x $work/a.png"
  "1|err|--out $work/a.png --model $work/folder.x"
  "1|err|--out $work/a.png --model $work/fifo.x"
  "1|err|--out $work/a.png --model $work/missing.x"
  "1|err|--out $work/folder.x --model $model --size 8x8"
)
[ -n "$locked" ] && frame_cases+=("1|err|--out $work/a.png --model $work/locked.x")

for c in "${xmeshinfo_cases[@]}"; do
  IFS='|' read -r status stream args <<<"$c"
  # shellcheck disable=SC2086
  check "$xmeshinfo" "$status" "$stream" $args
done
for c in "${frame_cases[@]}"; do
  IFS='|' read -r status stream args <<<"$c"
  # shellcheck disable=SC2086
  check "$frame" "$status" "$stream" $args
done
# Neither tool shows anything: both start without Xlib, and xmeshinfo without worker
# threads. (A sanitizer build links its own runtime and thread; there this is not checked.)
for tool in "$xmeshinfo" "$frame"; do
  if ldd "$tool" | grep -q 'lib[at]san'; then
    echo "skip: the Xlib and thread check in a sanitizer build"
  elif ldd "$tool" | grep -q 'libX'; then
    echo "FAIL $(basename "$tool") loads X libraries: $(ldd "$tool" | grep -o 'libX[^ ]*' | tr '\n' ' ')"
    failed=1
  fi
done
if ! ldd "$xmeshinfo" | grep -q 'lib[at]san' && command -v strace >/dev/null 2>&1; then
  threads=$(strace -f -e trace=clone,clone3 "$xmeshinfo" "$model" 2>&1 >/dev/null | grep -c clone)
  [ "$threads" = 0 ] || { echo "FAIL xmeshinfo started $threads threads"; failed=1; }
fi
exit $failed
