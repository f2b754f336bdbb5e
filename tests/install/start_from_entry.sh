#!/usr/bin/env bash
# Starts the program the way a desktop does from its entry: runs Exec in the folder
# Path names, under ROOT (a staging folder, or / for an installed package). Passes when
# the window titled "turntable" opens at 800x600 and a key ends the program with status 0.
#   start_from_entry.sh ENTRY.desktop ROOT    (needs DISPLAY and xdotool)
set -u
entry=$1
root=${2%/}
fail() { echo "FAIL start from entry: $*" >&2; exit 1; }

field() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
exec_line=$(field Exec)
path=$(field Path)
[ -n "$exec_line" ] && [ -n "$path" ] || fail "$entry has no Exec or Path"
# Field codes (%f, %u ...) stand for files the desktop passes; the program takes none.
read -r -a argv <<<"${exec_line//%[fFuUick]/}"
argv[0]=$root${argv[0]}

work=$(mktemp -d)
pid=
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
(cd "$root$path" && exec "${argv[@]}") >"$work/out" 2>"$work/err" &
pid=$!

win=$(timeout 20 xdotool search --sync --onlyvisible --name '^turntable$' 2>/dev/null | head -n 1)
[ -n "$win" ] || fail "no window from '$exec_line' in $path (stderr: $(cat "$work/err"))"
geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
[ "$geometry" = 800x600 ] || fail "window is $geometry, want 800x600"
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "ended on its own"
xdotool key --window "$win" space 2>/dev/null || xdotool key space
for _ in $(seq 500); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
kill -0 "$pid" 2>/dev/null && fail "still running after a key"
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status after a key, want 0"
echo "ok window from $entry opens in $path and a key ends it"
