#!/usr/bin/env bash
# Installs what building and testing need, and nothing twice.
# Usage: install-deps.sh [run|package|test|windows]...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

base=(build-essential cmake ninja-build pkg-config
      qt6-base-dev qt6-serialport-dev libgl-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      fonts-wqy-zenhei fonts-arphic-uming xvfb xauth xdotool x11-utils imagemagick
      qt6-translations-l10n)
# The Debian package: cpack's DEB generator reads the libraries' dependencies
# with dpkg-shlibdeps (dpkg-dev), which needs file; dpkg-deb packs it.
package_extra=(file dpkg-dev)
test_extra=(mdbtools clang libclang-rt-14-dev desktop-file-utils groff-base
            "${package_extra[@]}")
windows_extra=(g++-mingw-w64-x86-64-posix googletest wine64)

wanted=("${base[@]}")
for leg in "$@"; do
  case "$leg" in
    run) ;;
    package) wanted+=("${package_extra[@]}") ;;
    test) wanted+=("${test_extra[@]}") ;;
    windows) wanted+=("${windows_extra[@]}") ;;
    *) echo "install-deps: unknown leg '$leg'" >&2; exit 2 ;;
  esac
done
command -v node >/dev/null 2>&1 || wanted+=(nodejs npm)

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The second, independent reader of Access files used by the engine's tests.
for leg in "$@"; do
  if [ "$leg" = test ] && [ -f "$root/tests/jet/readers/package.json" ] \
     && [ ! -d "$root/tests/jet/readers/node_modules/mdb-reader" ]; then
    (cd "$root/tests/jet/readers" && npm install --no-audit --no-fund --loglevel=error)
  fi
done
