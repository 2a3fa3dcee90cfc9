#!/usr/bin/env bash
# Builds and runs the tests, leg by leg. CI runs every leg, in this order:
#
#   release  a warnings-as-errors release build and every test
#            (presets linux-release, build/release)
#   package  the release build's Debian package, unpacked into a throw-away
#            root, and what it installed run (builds the release build first
#            where it is missing or stale)
#   asan     the tests under AddressSanitizer and UndefinedBehaviorSanitizer
#            (presets linux-asan, build/asan)
#   tsan     the threaded tests under ThreadSanitizer
#            (presets linux-tsan, build/tsan)
#   fuzz     the engine's fuzz targets (scripts/fuzz.sh, build/fuzz)
#   windows  the Windows build under Wine (scripts/windows-tests.sh,
#            build/windows)
#
# Usage: test.sh [LEG]...   without a leg, all of them
# The legs' build and test settings are the presets in CMakePresets.json, so
# that a leg run by hand (cmake --workflow --preset linux-asan) is the leg
# CI runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
all_legs=(release package asan tsan fuzz windows)

usage() { sed -n '/^# Usage:/s/^# //p' "$0"; echo "legs: ${all_legs[*]}"; }

legs=("$@")
((${#legs[@]})) || legs=("${all_legs[@]}")
for leg in "${legs[@]}"; do
  case "$leg" in
    release | package | asan | tsan | fuzz | windows) ;;
    -h | --help) usage; exit 0 ;;
    *) echo "test.sh: unknown leg '$leg'" >&2; usage >&2; exit 2 ;;
  esac
done

# What the chosen legs need, installed once.
deps=()
for leg in "${legs[@]}"; do
  case "$leg" in
    release | asan | tsan | fuzz) deps+=(test) ;;
    package) deps+=(package) ;;
    windows) deps+=(windows) ;;
  esac
done
mapfile -t deps < <(printf '%s\n' "${deps[@]}" | sort -u)
bash scripts/install-deps.sh "${deps[@]}"

banner() { echo; echo "==== $* ===="; }

# Configures, builds and tests with the presets of one name.
preset_leg() {
  cmake --preset "$1"
  cmake --build --preset "$1" -j"$jobs"
  ctest --preset "$1" -j"$jobs"
}

run_leg() {
  case "$1" in
    release)
      banner "release build and tests"
      preset_leg linux-release
      ;;
    package)
      banner "Debian package of the release build, installed into a throw-away root"
      # Nothing to do when the release leg has just built it.
      cmake --preset linux-release >/dev/null
      cmake --build --preset linux-release -j"$jobs"
      bash scripts/package-check.sh build/release
      ;;
    asan)
      banner "AddressSanitizer + UndefinedBehaviorSanitizer"
      preset_leg linux-asan
      ;;
    tsan)
      banner "ThreadSanitizer (threaded tests)"
      preset_leg linux-tsan
      ;;
    fuzz)
      banner "fuzz targets"
      bash scripts/fuzz.sh
      ;;
    windows)
      banner "Windows build under Wine"
      bash scripts/windows-tests.sh
      ;;
  esac
}

for leg in "${legs[@]}"; do run_leg "$leg"; done

echo
if (($# == 0)); then
  echo "All tests passed."
else
  echo "Passed: ${legs[*]}."
fi
