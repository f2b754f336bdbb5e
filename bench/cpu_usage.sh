#!/usr/bin/env bash
# The spinning program's CPU use: the whole process (every thread, utime + stime from
# /proc/PID/stat) as a fraction of one core, on a private Xvfb, beside another build.
#   bench/cpu_usage.sh [--prev TURNTABLE] [--assets DIR] [--seconds S] [--runs N]
#                      [--cases LIST] [--syscalls] TURNTABLE
# Cases (default all): spin (no window manager), minimised (under openbox,
# xdotool windowminimize), unmapped (no window manager, xdotool windowunmap); each with
# the default threads and with TURNTABLE_THREADS=1. Each figure is the median of N runs
# (default 3), each sampled over S seconds (default 8) after 2 s; the builds take turns
# run by run; "main" is the median of the main thread alone (the rest is Allegro's input
# and timer threads, and drawing workers). After a hidden sample the window is shown
# again and captured 0.2 s later: "shown" is the share of non-black pixels in that
# capture (about 0.1 to 0.14 with the model shown, 0 for a black window). "wakes" is the
# median of the whole process's wakes a second (voluntary context switches of every
# thread, /proc/PID/task/*/status) and "threads" each thread's in the median run, by
# name ("main" for the main thread; the facade names its input and timer threads
# tt-input and tt-timer, Allegro's and the device's keep the program's name).
# --syscalls adds, after the table, one more spinning run of each build with
# TURNTABLE_THREADS=1 under `strace -f -c` for S seconds: each system call's calls and
# failed calls a second, every thread together (strace slows the process: its CPU
# figures are not comparable, and the table's runs are made without it).
# Run by hand; it takes about (2 + S + 1) * N * 12 seconds for all cases and two builds.
set -u

here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"
prev=
assets=$here/../assets
seconds=8
runs=3
cases="spin minimised unmapped"
syscalls=
while [ $# -gt 1 ]; do
  case $1 in
    --prev) prev=$2; shift 2 ;;
    --assets) assets=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    --syscalls) syscalls=1; shift ;;
    *) break ;;
  esac
done
if [ $# -ne 1 ]; then
  echo "usage: $0 [--prev TURNTABLE] [--assets DIR] [--seconds S] [--runs N] [--cases LIST] [--syscalls] TURNTABLE" >&2
  exit 2
fi
ours=$(realpath "$1")
[ -n "$prev" ] && prev=$(realpath "$prev")
assets=$(realpath "$assets")
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing" >&2; exit 1; }
done
[ -n "$syscalls" ] && { command -v strace >/dev/null 2>&1 || { echo "strace is missing" >&2; exit 1; }; }
case " $cases " in
  *" minimised "*) command -v openbox >/dev/null 2>&1 || { echo "openbox is missing" >&2; exit 1; } ;;
esac

work=$(mktemp -d)
xvfb=
wm=
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_xvfb "$work"

hz=$(getconf CLK_TCK)
# One line a thread of process $1: "TID NAME VOLUNTARY_SWITCHES".
wakes() {
  local t
  for t in /proc/"$1"/task/*; do
    echo "${t##*/} $(tr ' ' _ <"$t/comm" 2>/dev/null) $(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null)"
  done
}

start_wm() {
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  sleep 1
}
stop_wm() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  wm=
  sleep 0.3
}

# One run: prints "CORES MAIN SHOWN WAKES THREADS": the whole process, its main thread
# alone, SHOWN ("-" for the spinning case), the process's wakes a second and each
# thread's as NAME:RATE,...
run_one() {  # binary case threads
  local bin=$1 what=$2 threads=$3 win t0 t1 m0 m1 w0 w1 per shown=-
  (cd "$assets" && if [ "$threads" = default ]; then exec "$bin"; else
     TURNTABLE_THREADS=$threads exec "$bin"; fi) >/dev/null 2>&1 &
  app=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name '^turntable$' 2>/dev/null | head -n 1)
  if [ -z "$win" ]; then
    echo "no window" >&2
    kill "$app" 2>/dev/null; wait "$app" 2>/dev/null; app=
    echo "nan nan - nan -"
    return
  fi
  case $what in
    minimised) xdotool windowminimize --sync "$win" 2>/dev/null ;;
    unmapped) xdotool windowunmap --sync "$win" 2>/dev/null ;;
  esac
  sleep 2
  t0=$(ticks "/proc/$app/stat")
  m0=$(ticks "/proc/$app/task/$app/stat")
  w0=$(wakes "$app")
  sleep "$seconds"
  t1=$(ticks "/proc/$app/stat")
  m1=$(ticks "/proc/$app/task/$app/stat")
  w1=$(wakes "$app")
  # Threads there at both ends, the main thread first.
  per=$(join <(sort <<<"$w0") <(sort <<<"$w1") | sort -n |
    awk -v s="$seconds" -v main="$app" '
      NF == 5 { r[n++] = ($1 == main ? "main" : $2) ":" int(($5 - $3) / s + 0.5); total += ($5 - $3) / s }
      END { line = ""; for (i = 0; i < n; i++) line = line (i ? "," : "") r[i]; printf "%.0f %s\n", total, line }')
  if [ "$what" != spin ]; then
    if [ "$what" = minimised ]; then
      xdotool windowactivate --sync "$win" 2>/dev/null
    else
      xdotool windowmap --sync "$win" 2>/dev/null
    fi
    sleep 0.2
    if import -window "$win" "$work/shot.png" 2>/dev/null; then
      shown=$(convert "$work/shot.png" -colorspace Gray -threshold 1% -format '%[fx:mean]' info:)
    else
      shown=nan
    fi
  fi
  kill "$app" 2>/dev/null
  wait "$app" 2>/dev/null
  app=
  awk -v a="$t0" -v b="$t1" -v c="$m0" -v d="$m1" -v hz="$hz" -v s="$seconds" -v sh="$shown" \
    -v per="$per" 'BEGIN { printf "%.3f %.3f %s %s\n", (b - a) / hz / s, (d - c) / hz / s, sh, per }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

builds="ours"
[ -n "$prev" ] && builds="ours prev"
printf '%-10s %-9s %-6s %-28s %-6s %-18s %-6s %s\n' case threads build "cores (runs)" main \
  "shown (runs)" wakes threads
for what in $cases; do
  [ "$what" = minimised ] && start_wm
  for threads in default 1; do
    for b in $builds; do : >"$work/$b"; done
    for _ in $(seq "$runs"); do
      for b in $builds; do
        bin=$ours
        [ "$b" = prev ] && bin=$prev
        run_one "$bin" "$what" "$threads" >>"$work/$b"
      done
    done
    for b in $builds; do
      med=$(cut -d' ' -f1 "$work/$b" | median)
      all=$(cut -d' ' -f1 "$work/$b" | tr '\n' ' ')
      main=$(cut -d' ' -f2 "$work/$b" | median)
      sh=$(cut -d' ' -f3 "$work/$b" | tr '\n' ' ')
      wk=$(cut -d' ' -f4 "$work/$b" | median)
      per=$(awk -v m="$wk" '$4 == m { print $5; exit }' "$work/$b")
      printf '%-10s %-9s %-6s %-28s %-6s %-18s %-6s %s\n' "$what" "$threads" "$b" "$med ($all)" \
        "$main" "$sh" "$wk" "$per"
    done
  done
  [ "$what" = minimised ] && stop_wm
done

# The system calls a second of one spinning run of binary $1, as "NAME CALLS ERRORS".
count_syscalls() {
  local win
  (cd "$assets" && TURNTABLE_THREADS=1 exec "$1") >/dev/null 2>&1 &
  app=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name '^turntable$' 2>/dev/null | head -n 1)
  if [ -n "$win" ]; then
    sleep 2
    timeout -s INT "$seconds" strace -f -c -p "$app" -o "$work/strace" >/dev/null 2>&1
    awk -v s="$seconds" '$NF ~ /^[a-z_0-9]+$/ && $NF != "total" && $4 ~ /^[0-9]+$/ {
        err = NF == 6 ? $5 : 0
        printf "%s %.0f %.0f\n", $NF, $4 / s, err / s }' "$work/strace"
  fi
  kill "$app" 2>/dev/null
  wait "$app" 2>/dev/null
  app=
}

if [ -n "$syscalls" ]; then
  printf '\n%-6s %-16s %8s %8s\n' build syscall "calls/s" "fails/s"
  for b in $builds; do
    bin=$ours
    [ "$b" = prev ] && bin=$prev
    count_syscalls "$bin" | sort -k2,2nr | while read -r name calls errs; do
      printf '%-6s %-16s %8s %8s\n' "$b" "$name" "$calls" "$errs"
    done
  done
fi
