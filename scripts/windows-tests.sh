#!/usr/bin/env bash
# The Windows leg: cross-builds the Qt-free core, jetutil.exe and the tests of
# the Windows code paths with mingw-w64, packs the ZIP that can be had without
# Qt, and runs the tests under Wine in a throw-away prefix whose LPT1 is a
# plain file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh windows

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver64

scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { "$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$scratch"; }
trap cleanup EXIT

# Each test is its own Wine process; a server that stays up between them
# saves restarting the prefix's services for every test (seconds each). It
# must be the first server of the prefix.
mkdir -p "$WINEPREFIX"
"$wineserver" -p
"$wine" wineboot -i >/dev/null 2>&1
# LPT1 inside the prefix is a file the tests can read back.
export WINDOWS_LPT1_CAPTURE="$scratch/lpt1.out"
: >"$WINDOWS_LPT1_CAPTURE"
ln -sf "$WINDOWS_LPT1_CAPTURE" "$WINEPREFIX/dosdevices/lpt1"

cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DBUILD_GUI=OFF -DBUILD_TOOLS=OFF -DBUILD_BENCHMARKS=OFF -DWARNINGS_AS_ERRORS=ON
cmake --build build/windows -j"$(nproc)"

# The ZIP as far as it can be made without Qt: jetutil.exe at the top with
# data\ and the notes beside it, and the packed jetutil.exe runs.
rm -f build/windows/printdesk-datatidy-*.zip
(cd build/windows && cpack -G ZIP >/dev/null)
mkdir "$scratch/zip"
(cd "$scratch/zip" && cmake -E tar xf "$root"/build/windows/printdesk-datatidy-*.zip)
top=$(echo "$scratch"/zip/printdesk-datatidy-*)
for f in jetutil.exe data README.md docs/jetutil.md; do
  [ -e "$top/$f" ] || { echo "windows-tests: the ZIP lacks $f" >&2; exit 1; }
done
"$wine" "$top/jetutil.exe" --version | tr -d '\r' | grep -qx 'jetutil [0-9.]*' ||
  { echo "windows-tests: the packed jetutil.exe does not run" >&2; exit 1; }
echo "$(basename "$top").zip: jetutil.exe, data\\, README.md and docs\\; its jetutil.exe runs"
# A database path in Chinese reaches the engine whole. Under C.UTF-8 Wine's
# ANSI code page is 1252, where the narrow argv turns the name into "?".
mkdir "$scratch/数据"
cp "${FIXTURES_DIR:-$root/../shared/fixtures}/jet4/testV2000.mdb" "$scratch/数据/库.mdb"
info=$(LC_ALL=C.UTF-8 "$wine" "$top/jetutil.exe" info "$scratch/数据/库.mdb" 2>&1 | tr -d '\r') || true
grep -qx 'format: Jet 4' <<<"$info" ||
  { echo "windows-tests: jetutil.exe cannot open a database by a Chinese path: $info" >&2; exit 1; }
echo "jetutil.exe opens a database by a Chinese path"

ctest --test-dir build/windows --output-on-failure -j1
