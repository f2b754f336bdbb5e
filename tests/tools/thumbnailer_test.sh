#!/usr/bin/env bash
# The thumbnailer as a file manager runs it: the Exec line of the .thumbnailer entry with
# %s, %i and %o filled in, on a model in a folder with a space in its name and without
# its texture; and the MIME type the entry serves, as the XML declares it.
#   thumbnailer_test.sh TURNTABLE_FRAME_DIR ENTRY.thumbnailer.in MIME.xml MODEL
set -u
bindir=$1
entry=$2
mime=$3
model=$4
. "$(dirname "$0")/common.sh"
need convert python3

mkdir "$work/My Models"
cp "$model" "$work/My Models/tiger copy.x"  # the coat stays behind: drawn untextured
exec_line=$(sed -n 's/^Exec=//p' "$entry" | sed "s|@TT_FULL_BINDIR@|$bindir|")
mime_type=$(sed -n 's/^MimeType=\(.*\);$/\1/p' "$entry")
for size in 128 256; do
  out="$work/thumb $size.png"
  # Split into words first, then fill in each placeholder, as file managers do.
  read -r -a words <<<"$exec_line"
  args=()
  for w in "${words[@]}"; do
    case $w in
      %s) args+=("$size") ;;
      %i) args+=("$work/My Models/tiger copy.x") ;;
      %o) args+=("$out") ;;
      *) args+=("$w") ;;
    esac
  done
  "${args[@]}" 2>"$work/err" || fail "size $size: status $?: $(cat "$work/err")"
  read -r w h corner centre <<<"$(convert "$out" -format '%w %h %[fx:p{0,0}.a] %[fx:maxima.a]' info:)"
  echo "size $size: ${w}x${h}, corner alpha $corner, most opaque $centre; $(cat "$work/err")"
  [ "$w" -le "$size" ] && [ "$h" -le "$size" ] || fail "size $size: ${w}x${h}"
  [ "$corner" = 0 ] && [ "$centre" = 1 ] || fail "size $size: not a model on transparency"
done
# The entry's type is the one the MIME data declares: glob *.x, magic "xof " at 0.
python3 - "$mime" "$mime_type" <<'PY' || fail "MIME data"
import sys, xml.etree.ElementTree as ET
ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
t = ET.parse(sys.argv[1]).getroot().find("m:mime-type", ns)
assert t.get("type") == sys.argv[2], (t.get("type"), sys.argv[2])
assert [g.get("pattern") for g in t.findall("m:glob", ns)] == ["*.x"]
match = t.find("m:magic/m:match", ns)
assert (match.get("type"), match.get("value"), match.get("offset")) == ("string", "xof ", "0")
print("mime:", sys.argv[2], "glob *.x, magic 'xof ' at 0")
PY
exit $failed
