#!/usr/bin/env bash
# The package leg: packs an existing release build into the Debian package,
# unpacks it into a throw-away root with dpkg -x, and runs what it installed:
# jetutil on a test database, receipt-sim --help, and printdesk and datatidy
# under Xvfb until their windows show. It builds nothing.
# Usage: package-check.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/release}
fixtures=${FIXTURES_DIR:-$root/../shared/fixtures}

fail() { echo "package-check: $*" >&2; exit 1; }
[ -f "$build/CMakeCache.txt" ] || fail "no build in $build"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

scratch=$(mktemp -d)
gui_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$gui_pid" ] && kill "$gui_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

rm -f "$build"/printdesk-datatidy_*.deb
(cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$build"/printdesk-datatidy_*.deb)
echo "built $deb ($(du -k "$deb" | cut -f1) KiB)"

# Dependencies as dpkg-shlibdeps computed them from the linked libraries.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6serialport6 libqt6gui6 libqt6core6 libstdc++6 libc6; do
  case ", $depends," in
    *", $lib "* | *", $lib,"*) ;;
    *) fail "Depends lacks $lib" ;;
  esac
done

dest=$scratch/root
dpkg -x "$deb" "$dest"
usr=$dest/usr
for f in bin/printdesk bin/datatidy bin/jetutil bin/receipt-sim \
         share/applications/printdesk.desktop share/applications/datatidy.desktop \
         share/icons/hicolor/scalable/apps/printdesk.svg share/icons/hicolor/scalable/apps/datatidy.svg \
         share/man/man1/jetutil.1.gz share/doc/printdesk-datatidy/README.md \
         share/doc/printdesk-datatidy/docs/jetutil.md; do
  [ -s "$usr/$f" ] || fail "the package lacks /usr/$f"
done
for program in printdesk datatidy jetutil receipt-sim; do
  if ldd "$usr/bin/$program" 2>/dev/null | grep 'not found' >/dev/null; then
    ldd "$usr/bin/$program" >&2
    fail "$program needs a library that is not installed"
  fi
done
desktop-file-validate "$usr"/share/applications/*.desktop
# The manual page must render without a warning.
zcat "$usr/share/man/man1/jetutil.1.gz" | groff -man -Tutf8 -ww -z 2>"$scratch/man.err"
[ ! -s "$scratch/man.err" ] || { cat "$scratch/man.err" >&2; fail "jetutil.1 has groff warnings"; }

# The installed tools.
jetutil=$usr/bin/jetutil
[ "$("$jetutil" --version)" = "jetutil $version" ] || fail "jetutil --version: $("$jetutil" --version)"
"$jetutil" --help | grep '^usage: jetutil ' >/dev/null || fail "jetutil --help prints no usage"
status=0; "$jetutil" frobnicate >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "jetutil with an unknown command exits $status, not 2"
expected=$'format: Jet 4\npages: 72\nfree pages: 3\nunreached pages: 0\nencoded: no\npassword: none\ntables: 3\nrows: 11'
[ "$(env -u JETUTIL_PASSWORD "$jetutil" info "$fixtures/jet4/indexTestV2000.mdb")" = "$expected" ] ||
  fail "installed jetutil info gives other output"
"$usr/bin/receipt-sim" --help | grep '^usage: receipt-sim' >/dev/null || fail "receipt-sim --help prints no usage"
echo "installed jetutil $version: --version, --help, info on a test database; receipt-sim --help"

# The windows, on a display of their own (not the offscreen platform of the
# tests): each must show its window with its caption, and is then stopped.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { cat "$scratch/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=":$(cat "$scratch/display")"
mkdir -p "$scratch/home"

show_window() {  # program, expected caption
  local program=$1 caption=$2 window name
  env -u QT_QPA_PLATFORM HOME="$scratch/home" PRINTDESK_COM1="$scratch/no-port" \
    "$usr/bin/$program" >"$scratch/$program.log" 2>&1 &
  gui_pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --class "^$program\$" | head -n1) || true
  [ -n "$window" ] || { cat "$scratch/$program.log" >&2; fail "$program showed no window"; }
  name=$(xdotool getwindowname "$window")
  kill "$gui_pid"
  wait "$gui_pid" 2>/dev/null || true
  gui_pid=""
  [ "$name" = "$caption" ] || fail "$program's window is named \"$name\", not \"$caption\""
  echo "installed $program showed its window \"$name\""
}
show_window printdesk "KX-T200串/并口打印机演示程序(Vesta版 V1.5)"
show_window datatidy "数据优化修复"
echo "package check passed"
