#!/bin/sh
# Runs a command with DISPLAY pointed at a private Xvfb, then stops the server.
#   with-xvfb.sh [--screen WxHxD] CMD [ARGS...]
# The command finds the server's process id in XVFB_PID.
# Exits with the command's status; 77 (ctest's skip code, see SKIP_RETURN_CODE) when
# Xvfb is not installed or does not start.
set -u

screen=1024x768x24
if [ "${1:-}" = "--screen" ]; then
  screen=$2
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--screen WxHxD] CMD [ARGS...]" >&2
  exit 2
fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "with-xvfb: Xvfb is not installed" >&2
  exit 77
fi

numfile=$(mktemp "${TMPDIR:-/tmp}/xvfb-display.XXXXXX") || exit 77
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$numfile" >/dev/null 2>&1 &
pid=$!

stop() {
  kill "$pid" 2>/dev/null
  i=0
  while kill -0 "$pid" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.01; i=$((i + 1)); done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -f "$numfile"
}
trap 'stop; exit 130' INT TERM

# Xvfb writes the display number once it accepts connections (up to ~10 s).
i=0
num=
while [ $i -lt 1000 ]; do
  num=$(head -n 1 "$numfile" 2>/dev/null)
  case "$num" in *[0-9]) break ;; esac
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.01
  i=$((i + 1))
done
case "$num" in
  *[0-9]) ;;
  *) echo "with-xvfb: Xvfb did not start" >&2; stop; exit 77 ;;
esac

DISPLAY=":$num"
XVFB_PID=$pid
export DISPLAY XVFB_PID
if command -v xdpyinfo >/dev/null 2>&1; then
  i=0
  until xdpyinfo >/dev/null 2>&1; do
    i=$((i + 1))
    if [ $i -ge 500 ]; then echo "with-xvfb: $DISPLAY does not answer" >&2; stop; exit 77; fi
    sleep 0.01
  done
fi

"$@"
status=$?
stop
exit $status
