#!/usr/bin/env bash
# One way the program's run can end, under its own Xvfb:
#   endings_test.sh CASE TURNTABLE ASSETS TT_WM
# Runs the bundled model and ends it as the case says; checks the exit status, whether
# ReleaseResources ran (the device's trace line is written when it is released), that
# standard error holds no X error text (only the line the case expects), and that no
# shared-memory segment of the process is open to others while it runs or left after.
set -u
case_name=$1
turntable=$2
assets=$3
tt_wm=$4
turntable_path=$(readlink -f "$turntable")
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

# Job control: background jobs keep SIGINT (a script's would have it ignored).
set -m

for tool in xdotool xprop; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool missing"; exit 77; }
done

# The table: window manager, how it ends, exit status, ReleaseResources ran, the one
# line on standard error (a pattern; none when empty).
wm=no err=
case $case_name in
  key)              how=key;            want=0;   released=yes ;;
  close_request)    how=close;          want=0;   released=yes ;;
  close_request_wm) how=wmctrl; wm=yes; want=0;   released=yes ;;
  destroyed)        how=destroy;        want=0;   released=yes ;;
  destroyed_wm)     how=destroy; wm=yes; want=0;  released=yes ;;
  sigint)           how=INT;            want=130; released=no ;;
  sigterm)          how=TERM;           want=143; released=no ;;
  sighup)           how=HUP;            want=129; released=no ;;
  killed)           how=KILL;           want=137; released=no ;;
  server_killed)    how=server;         want=1;   released=no
                    err="^turntable: lost the connection to the X display $DISPLAY\$" ;;
  identity)         how=none; wm=yes;   want=0;   released=no ;;
  signal_any_moment) how=none;          want=0;   released=no ;;
  *) echo "FAIL: unknown case $case_name" >&2; exit 1 ;;
esac

work=$(mktemp -d)
pid=
wm_pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cp "$assets"/* "$work"/ && cd "$work" || exit 1

if [ "$wm" = yes ]; then
  command -v openbox >/dev/null 2>&1 && command -v wmctrl >/dev/null 2>&1 ||
    { echo "skip: openbox or wmctrl missing"; exit 77; }
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  "$tt_wm" wait || fail "openbox did not start managing windows"
fi

start() {
  rm -f "$work/trace"
  started=$(date +%s)
  TURNTABLE_D3D9_TRACE="$work/trace" "$turntable" >"$work/out" 2>"$work/err" &
  pid=$!
}

# The segments process $1 created, as "shmid perms" lines; made since the last start
# (ctime), as one left by an earlier process with the same id is not its.
segments_of() {
  awk -v p="$1" -v t="$started" 'NR > 1 && $5 == p && $14 >= t { print $2, $3 }' /proc/sysvipc/shm
}

# None may be readable or writable by group or others.
check_private_segments() {
  local id perms
  while read -r id perms; do
    [ $((8#$perms & 8#077)) = 0 ] || fail "segment $id has mode $perms"
  done < <(segments_of "$pid")
}

# The X server detaches a segment once it has seen the client go: wait a little.
check_no_segments_left() {
  local i
  for i in $(seq 100); do
    [ -z "$(segments_of "$pid")" ] && return 0
    sleep 0.05
  done
  fail "segments left: $(segments_of "$pid" | tr '\n' ' ')"
}

# Standard error is empty, or the one line the case expects; never X's error text.
check_stderr() {
  if grep -Eq 'X Error|BadWindow|BadDrawable|XIO|X connection|Allegro' "$work/err"; then
    fail "X or library text on stderr: $(cat "$work/err")"
  fi
  if [ -z "$1" ]; then
    [ -s "$work/err" ] && fail "stderr: $(cat "$work/err")"
  else
    [ "$(wc -l <"$work/err")" = 1 ] && grep -Eq "$1" "$work/err" ||
      fail "stderr '$(cat "$work/err")', want one line matching '$1'"
  fi
  return 0
}

case $case_name in
  identity)
    start
    win=$(find_window turntable)
    [ -n "$win" ] || fail "no window (stderr: $(cat "$work/err"))"
    props=$(xprop -id "$win" -notype WM_CLASS _NET_WM_PID WM_CLIENT_MACHINE)
    grep -qx 'WM_CLASS = "turntable", "Turntable"' <<<"$props" || fail "$props"
    grep -qx "_NET_WM_PID = $pid" <<<"$props" || fail "$props"
    grep -qx "WM_CLIENT_MACHINE = \"$(hostname)\"" <<<"$props" || fail "$props"
    sizes=$(xprop -id "$win" -notype _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
    [ "$sizes" = "Icon (16 x 16) Icon (32 x 32) Icon (48 x 48) Icon (64 x 64) Icon (128 x 128) " ] ||
      fail "icon sizes: '$sizes'"
    # The window manager took the class when it managed the window: it was set before
    # the window was mapped.
    [ "$(xprop -id "$win" -notype _OB_APP_CLASS)" = '_OB_APP_CLASS = "Turntable"' ] ||
      fail "openbox saw the class as: $(xprop -id "$win" _OB_APP_CLASS)"
    # No pixmap icon (Allegro's logo) beside ours.
    xprop -id "$win" WM_HINTS | grep -q 'bitmap id # to use for icon' && fail "WM_HINTS has an icon pixmap"
    kill -TERM "$pid"
    wait_exit 10
    ;;
  signal_any_moment)
    # SIGTERM at moments through start-up (before and while Allegro starts, the device,
    # the model) and the first frames: always status 143 and nothing written.
    for delay in 0 0.002 0.005 0.01 0.02 0.03 0.05 0.08 0.12 0.2 0.4; do
      start
      # From the moment it runs the program: a signal to the shell's child before its
      # exec is the shell's business.
      until [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$turntable_path" ]; do
        kill -0 "$pid" 2>/dev/null || fail "did not start"
        sleep 0.001
      done
      sleep "$delay"
      kill -TERM "$pid"
      wait_exit 10
      [ "$status" = 143 ] || fail "SIGTERM after ${delay} s: status $status, want 143 (stderr: $(cat "$work/err"))"
      check_stderr ""
      check_no_segments_left
    done
    # And through shutdown: a key, then SIGTERM; it ends by the key or by the signal.
    for delay in 0 0.001 0.003 0.006 0.01 0.02; do
      start
      win=$(find_window turntable)
      [ -n "$win" ] || fail "no window (stderr: $(cat "$work/err"))"
      xdotool windowfocus --sync "$win" key a 2>/dev/null
      sleep "$delay"
      kill -TERM "$pid" 2>/dev/null
      wait_exit 10
      case $status in 0 | 143) ;; *) fail "key, SIGTERM after ${delay} s: status $status" ;; esac
      check_stderr ""
      check_no_segments_left
    done
    ;;
  *)
    start
    win=$(find_window turntable)
    [ -n "$win" ] || fail "no window (stderr: $(cat "$work/err"))"
    sleep 0.3
    kill -0 "$pid" 2>/dev/null || fail "ended on its own"
    check_private_segments
    [ -n "$(segments_of "$pid")" ] || [ "${TT_X11_NO_SHM:-0}" != 0 ] || fail "no segment at all: is MIT-SHM off?"
    case $how in
      key) xdotool windowfocus --sync "$win" key a 2>/dev/null ;;
      close) "$tt_wm" close "$win" || fail "tt-wm close" ;;
      wmctrl) wmctrl -c turntable || fail "wmctrl -c" ;;
      destroy) xdotool windowclose "$win" || fail "xdotool windowclose" ;;
      server) kill -9 "$XVFB_PID" ;;
      *) kill -s "$how" "$pid" ;;
    esac
    wait_exit 10
    [ "$status" = "$want" ] || fail "exit status $status, want $want (stderr: $(cat "$work/err"))"
    if grep -q '^presents ' "$work/trace" 2>/dev/null; then ran=yes; else ran=no; fi
    [ "$ran" = "$released" ] || fail "ReleaseResources ran: $ran, want $released"
    check_stderr "$err"
    check_no_segments_left
    ;;
esac
echo "ok [$case_name]"
