# Sourced by the tool tests: `need` skips (status 77) when a helper program is missing;
# a work folder removed at exit; `fail` reports and marks the test failed, which the
# test returns as `exit $failed`.
need() {
  local c
  for c in "$@"; do
    command -v "$c" >/dev/null 2>&1 || { echo "skip: $c missing"; exit 77; }
  done
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
