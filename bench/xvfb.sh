# Sourced by the bench scripts that run the spinning program on a private X server.
# start_xvfb DIR: starts Xvfb 1024x768x24 on a display number it picks itself (written
# into DIR), sets `xvfb` to its pid and exports DISPLAY; exits when it does not start.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$1/display" \
    >/dev/null 2>&1 &
  xvfb=$!
  local num= _
  for _ in $(seq 1000); do
    num=$(head -n 1 "$1/display" 2>/dev/null)
    case "$num" in *[0-9]) break ;; esac
    sleep 0.01
  done
  case "$num" in *[0-9]) ;; *) echo "Xvfb did not start" >&2; exit 1 ;; esac
  export DISPLAY=":$num"
}

# ticks FILE: utime + stime in clock ticks from a /proc stat file (fields after the
# command name, which may hold spaces).
ticks() { sed 's/.*) //' "$1" | awk '{print $12 + $13}'; }
