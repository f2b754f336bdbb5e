#!/usr/bin/env bash
# Builds the tree as a packager would (a plain configure, no preset), installs it into a
# staging folder under /usr and checks the tree; then makes the Debian package and checks
# its control data and contents against that tree. --apt (as root) also installs the
# package with apt-get, starts the program from its desktop entry and removes it again.
#   tests/install/install_check.sh [--apt] [WORK_DIR]     (WORK_DIR: default build-install)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
apt=0
if [ "${1:-}" = --apt ]; then apt=1; shift; fi
work=$(realpath -m "${1:-$src/build-install}")
build=$work/build
stage=$work/stage
failures=0

ok() { echo "ok $*"; }
bad() { echo "FAIL $*" >&2; failures=$((failures + 1)); }
need() { command -v "$1" >/dev/null 2>&1 || { echo "install_check: $1 is missing (scripts/setup)" >&2; exit 1; }; }
for tool in cmake desktop-file-validate man dpkg-deb dpkg-shlibdeps file python3; do need "$tool"; done

echo "== plain build, install into $stage"
rm -rf "$stage" "$build"/turntable_*.deb
mkdir -p "$work"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTT_WERROR=ON -DBUILD_TESTING=OFF \
      -DTT_BENCH=OFF >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" >"$work/build.log" 2>&1 || { tail -n 50 "$work/build.log"; exit 1; }
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null || exit 1
usr=$stage/usr
version=$(sed -n 's/^#define TURNTABLE_VERSION "\(.*\)"$/\1/p' "$build/generated/turntable_version.h")
[ -n "$version" ] || { echo "install_check: no TURNTABLE_VERSION in the build" >&2; exit 1; }

echo "== the installed tree (version $version)"
# Exactly the three commands: tests and benchmarks stay out.
bins=$(cd "$usr/bin" && ls | tr '\n' ' ')
[ "$bins" = "turntable turntable-frame xmeshinfo " ] && ok "bin holds $bins" || bad "bin holds '$bins'"
if find "$stage" -name '*test*' -o -name '*bench*' | grep -q .; then
  bad "tests or benchmarks installed: $(find "$stage" -name '*test*' -o -name '*bench*')"
fi

# --version prints the project's version; a tool that does not list the option in its
# --help yet is reported and passed over.
for tool in xmeshinfo turntable-frame; do
  out=$("$usr/bin/$tool" --version 2>&1)
  status=$?
  if [ $status -eq 0 ] && [[ "$out" == *"$version"* ]]; then
    ok "$tool --version: $out"
  elif [ $status -ne 0 ] && ! "$usr/bin/$tool" --help 2>&1 | grep -q -- --version; then
    echo "skip $tool has no --version yet"
  else
    bad "$tool --version: status $status, '$out', want $version"
  fi
done

# The model loads through the installed xmeshinfo, every texture it names is installed
# beside it, and the installed turntable-frame draws it.
model=$usr/share/turntable/tiger.x
if info=$("$usr/bin/xmeshinfo" "$model" 2>&1); then
  missing=$(python3 -c '
import json, os, sys
info = json.loads(sys.argv[1])
assert info["vertices"] > 0 and info["faces"] > 0, info
names = [t for t in info["textures"] if t]
assert names, "no textures named"
print(" ".join(t for t in names if not os.path.isfile(os.path.join(sys.argv[2], t))))
' "$info" "$(dirname "$model")") || missing="(xmeshinfo output not understood: $info)"
  [ -z "$missing" ] && ok "xmeshinfo loads the installed model, its textures are beside it" \
                    || bad "textures missing beside $model: $missing"
else
  bad "xmeshinfo $model: $info"
fi
if "$usr/bin/turntable-frame" --ticks 600 --size 160x120 --model "$model" --out "$work/frame.png" &&
   [ "$(head -c 8 "$work/frame.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; then
  ok "turntable-frame draws the installed model"
else
  bad "turntable-frame does not draw the installed model"
fi

# The desktop entry validates, starts the installed program in the model's folder.
entry=$usr/share/applications/turntable.desktop
if [ -f "$entry" ]; then
  out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] && ok "desktop entry validates" \
    || bad "desktop-file-validate: $out"
  grep -qx 'Path=/usr/share/turntable' "$entry" && ok "desktop entry: Path=/usr/share/turntable" \
    || bad "desktop entry: $(grep '^Path' "$entry"), want Path=/usr/share/turntable"
  grep -qx 'Exec=/usr/bin/turntable' "$entry" && ok "desktop entry: Exec=/usr/bin/turntable" \
    || bad "desktop entry: $(grep '^Exec' "$entry"), want Exec=/usr/bin/turntable"
  icon=$(sed -n 's/^Icon=//p' "$entry")
else
  bad "no $entry"
  icon=turntable
fi

# Icons: hicolor PNGs named as the entry's Icon=, each the size its folder says.
icons=$(find "$usr/share/icons/hicolor" -path "*/apps/$icon.png" 2>/dev/null | sort)
if [ -z "$icons" ]; then
  bad "no icon $icon.png under share/icons/hicolor"
else
  sizes=$(python3 -c '
import struct, sys, os
for path in sys.argv[1:]:
    with open(path, "rb") as f: head = f.read(24)
    w, h = struct.unpack(">II", head[16:24])
    folder = path.split(os.sep)[-3]
    ok = head[:8] == b"\x89PNG\r\n\x1a\n" and folder == "%dx%d" % (w, h)
    print(folder if ok else "BAD:%s(%dx%d)" % (folder, w, h), end=" ")
' $icons)
  [[ "$sizes" != *BAD* ]] && ok "icons: $sizes" || bad "icons: $sizes"
fi

# Man pages: one in section 1 for each command, rendering without a warning.
for cmd in turntable xmeshinfo turntable-frame; do
  page=$usr/share/man/man1/$cmd.1.gz
  if [ ! -f "$page" ]; then bad "no man page $page"; continue; fi
  err=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/$cmd.txt")
  if [ -n "$err" ]; then bad "man $cmd: $err"
  elif ! grep -q "turntable $version" "$work/$cmd.txt"; then bad "man $cmd does not give version $version"
  else
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES; do
      grep -qx "$section" "$work/$cmd.txt" || bad "man $cmd has no $section"
    done
    ok "man $cmd renders"
  fi
done

# The installed program opens its window when started from its entry.
if [ -f "$entry" ] && command -v xdotool >/dev/null && command -v Xvfb >/dev/null; then
  "$src/tests/xvfb/with-xvfb.sh" "$here/start_from_entry.sh" "$entry" "$stage" || bad "start from the entry"
else
  echo "skip starting the program: no entry, xdotool or Xvfb"
fi

echo "== the Debian package"
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$build"/turntable_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  bad "cpack made no turntable_*.deb"
else
  ok "package $(basename "$deb")"
  [ "$(dpkg-deb -f "$deb" Package)" = turntable ] || bad "Package: $(dpkg-deb -f "$deb" Package)"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] && ok "Version: $version-1" \
    || bad "Version: $(dpkg-deb -f "$deb" Version), want $version-1"
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in liballegro4 libc6 libx11-6 libjpeg62-turbo zlib1g; do
    [[ "$depends" =~ (^|, )$lib ]] || bad "Depends does not name $lib: $depends"
  done
  ok "Depends: $depends"
  # The package holds the installed tree: the same files, nothing more.
  diff <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort) \
       <(cd "$stage" && find . -type f | sed 's|^\./|/|' | sort) >"$work/contents.diff" \
    && ok "package contents are the installed tree" \
    || bad "package contents differ from the installed tree: $(cat "$work/contents.diff")"
  [ "$(dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/turntable" {print $1}')" = -rwxr-xr-x ] \
    || bad "usr/bin/turntable is not an executable in the package"
fi

if [ $apt -eq 1 ] && [ -n "$deb" ]; then
  echo "== apt-get install of the package"
  if [ "$(id -u)" -ne 0 ]; then
    bad "--apt needs root"
  elif dpkg -s turntable >/dev/null 2>&1; then
    bad "turntable is installed already; not touching it"
  else
    trap 'apt-get remove -y -qq turntable >/dev/null 2>&1' EXIT
    if DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1; then
      ok "apt-get install $(basename "$deb")"
      xmeshinfo /usr/share/turntable/tiger.x >/dev/null 2>&1 && ok "installed xmeshinfo loads the model" \
        || bad "installed xmeshinfo does not load the model"
      "$src/tests/xvfb/with-xvfb.sh" "$here/start_from_entry.sh" \
        /usr/share/applications/turntable.desktop / || bad "start from the installed entry"
    else
      bad "apt-get install: $(tail -n 20 "$work/apt.log")"
    fi
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq turntable >/dev/null 2>&1 \
      && ok "apt-get remove turntable" || bad "apt-get remove turntable"
    trap - EXIT
  fi
fi

if [ $failures -ne 0 ]; then echo "install_check: $failures failed" >&2; exit 1; fi
echo "install_check: all passed"
