#!/usr/bin/env bash
# One case of the program's behaviour under Xvfb: program_test.sh CASE TURNTABLE ASSETS
# Runs in a fresh folder holding the case's model; finds the window or message box by
# its title, drives it with xdotool and checks pictures, timing and exit status.
set -u
case_name=$1
turntable=$2
assets=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"

# The device needs a display smaller than its back buffer: rerun on one.
if [ "$case_name" = display_too_small ] && [ "${XVFB_SMALL:-}" != 1 ]; then
  exec "$here/../xvfb/with-xvfb.sh" --screen 640x480x24 env XVFB_SMALL=1 "$0" "$@"
fi

for tool in xdotool import convert python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool missing"; exit 77; }
done

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
pid=

now_ms() { date +%s%3N; }

start() {
  TURNTABLE_D3D9_TRACE="$work/trace" "$turntable" >"$work/out" 2>"$work/err" &
  pid=$!
}

# Mean brightness (0..1) of a capture of window $1.
brightness() {
  import -window "$1" "$work/shot.png" 2>/dev/null || return 1
  convert "$work/shot.png" -colorspace Gray -format '%[fx:mean]' info:
}

# expect_box CAPTION TEXT REASON: the box titled CAPTION is up; standard error holds
# the reader's line (matching the pattern REASON) and then "CAPTION: TEXT", nothing else.
# Dismisses the box with Return and expects status 1.
expect_box() {
  local box
  box=$(find_window "$1")
  [ -n "$box" ] || fail "no message box titled '$1' (stderr: $(cat "$work/err"))"
  [ "$(wc -l <"$work/err")" = 2 ] && grep -Eqx "$3" <(head -n 1 "$work/err") &&
    [ "$(tail -n 1 "$work/err")" = "$1: $2" ] ||
    fail "stderr '$(cat "$work/err")', want a line matching '$3', then '$1: $2'"
  xdotool key --window "$box" Return 2>/dev/null || xdotool key Return
  wait_exit 10
  [ "$status" = 1 ] || fail "exit status $status after '$1', want 1"
}

presents() { sed -n 's/^presents //p' "$work/trace" 2>/dev/null | tail -n 1; }
drawn() { sed -n 's/^drawn //p' "$work/trace" 2>/dev/null | tail -n 1; }

python3 "$here/make_fixture.py" "$case_name" "$work" "$assets" || fail "fixture"

case $case_name in
  starts_spins_and_quits | zero_materials | empty_texture_name)
    start
    win=$(find_window turntable)
    [ -n "$win" ] || fail "no window (stderr: $(cat "$work/err"))"
    geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
    [ "$geometry" = 800x600 ] || fail "window is $geometry, want 800x600"
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "ended on its own"
    b=$(brightness "$win") || fail "capture"
    if [ "$case_name" = zero_materials ]; then
      python3 -c "import sys; sys.exit(0 if float('$b') < 0.001 else 1)" ||
        fail "zero materials should show only black, mean $b"
    else
      python3 -c "import sys; sys.exit(0 if float('$b') > 0.01 else 1)" ||
        fail "picture is black (mean $b)"
    fi
    t0=$(now_ms)
    xdotool windowfocus --sync "$win" key a 2>/dev/null
    wait_exit 5
    t1=$(now_ms)
    [ "$status" = 0 ] || fail "exit status $status, want 0"
    [ $((t1 - t0)) -lt 1000 ] || fail "took $((t1 - t0)) ms to end after the key"
    n=$(presents)
    [ -n "$n" ] && [ "$n" -gt 10 ] || fail "only '$n' frames presented"
    # The display refreshes at 60 Hz here: presenting stays near that, not thousands.
    [ "$n" -lt 400 ] || fail "$n frames in about a second: presents are not paced"
    ;;
  key_before_loop)
    # The model takes a while to load: the key arrives while it loads.
    start
    win=$(find_window turntable)
    [ -n "$win" ] || fail "no window"
    # Only once the program waits on the pipe is its keyboard surely installed; a key
    # sent while the window is still coming up would be lost on a loaded machine.
    for _ in $(seq 2000); do
      [ "$(cat /proc/"$pid"/wchan 2>/dev/null)" = wait_for_partner ] && break
      sleep 0.01
    done
    xdotool windowfocus --sync "$win" key a 2>/dev/null
    sleep 0.3
    cat model.txt > tiger.x
    wait_exit 60
    [ "$status" = 0 ] || fail "exit status $status, want 0"
    [ "$(presents)" = 0 ] || fail "$(presents) frames drawn, want none"
    ;;
  no_display)
    unset DISPLAY
    start
    wait_exit 10
    [ "$status" = 1 ] || fail "exit status $status, want 1"
    grep -q '^Error setting video mode: Cannot open the X display' "$work/err" ||
      fail "stderr: $(cat "$work/err")"
    ;;
  display_too_small)
    start
    expect_box "D3D Device Error" "Error Creating Direct3D Device" \
      "cannot create an 800x600 device on a 640x480 screen"
    ;;
  missing_model)
    start
    expect_box "Mesh Error" "Error Loading Mesh" "tiger\.x: no such file"
    ;;
  damaged_model)
    start
    expect_box "Mesh Error" "Error Loading Mesh" "tiger\.x: [a-z].* \(at byte [0-9]+\)"
    ;;
  missing_texture)
    start
    expect_box "Texture Error" "Error Loading Texture for Mesh" "not-here\.bmp: no such file"
    ;;
  bundled_model_turns)
    start
    win=$(find_window turntable)
    [ -n "$win" ] || fail "no window"
    sleep 0.5
    import -window "$win" "$work/a.png" || fail "capture"
    sleep 0.8
    import -window "$win" "$work/b.png" || fail "capture"
    mean=$(convert "$work/a.png" -colorspace Gray -format '%[fx:mean]' info:)
    python3 -c "import sys; sys.exit(0 if float('$mean') > 0.02 else 1)" ||
      fail "the model is not shown (mean $mean)"
    diff=$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1)
    [ "${diff%% *}" -gt 1000 ] 2>/dev/null || fail "the model did not turn ($diff pixels differ)"
    xdotool windowfocus --sync "$win" key Escape 2>/dev/null
    wait_exit 5
    [ "$status" = 0 ] || fail "exit status $status"
    ;;
  hidden_then_shown)
    # Unmapped, the program goes on presenting but draws nothing; shown again, the model.
    start
    win=$(find_window turntable)
    [ -n "$win" ] || fail "no window"
    sleep 0.5
    xdotool windowunmap --sync "$win" || fail "unmap"
    sleep 1.5
    xdotool windowmap --sync "$win" || fail "map"
    sleep 0.3
    b=$(brightness "$win") || fail "capture"
    python3 -c "import sys; sys.exit(0 if float('$b') > 0.01 else 1)" ||
      fail "the model is not shown again (mean $b)"
    xdotool windowfocus --sync "$win" key a 2>/dev/null
    wait_exit 5
    [ "$status" = 0 ] || fail "exit status $status, want 0"
    n=$(presents)
    d=$(drawn)
    # About 90 frames were presented while unmapped: none of them should be drawn.
    [ -n "$n" ] && [ -n "$d" ] && [ $((n - d)) -ge 45 ] ||
      fail "$n frames presented, $d drawn: frames drawn while unmapped"
    ;;
  *) fail "unknown case" ;;
esac
echo "ok [$case_name]"
