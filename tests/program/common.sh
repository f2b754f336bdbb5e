# What the program's test scripts share; sourced. They set $case_name, and $pid once
# the program runs.

fail() { echo "FAIL [$case_name]: $*" >&2; exit 1; }

# Waits for the program to end and sets $status to its exit status. Fails after $1
# seconds.
wait_exit() {
  local limit=$1 i=0
  while kill -0 "$pid" 2>/dev/null; do
    i=$((i + 1))
    [ $i -gt $((limit * 100)) ] && fail "still running after ${limit}s"
    sleep 0.01
  done
  wait "$pid"
  status=$?
}

# The id of the top-level window titled exactly $1, waiting up to 20 s.
find_window() {
  timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}
