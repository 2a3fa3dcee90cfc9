#!/usr/bin/env bash
# Says whether the engine of this tree writes the same bytes as the engine of
# an earlier commit: every fixture compacted by both, the copies compared
# byte for byte, and both `check --strict` outputs (source and copy) compared
# line for line. For changes that move or reshape code without meaning to
# change what it does.
# Usage: engine-same.sh BASE-COMMIT [FIXTURES-DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
base=${1:?usage: engine-same.sh BASE-COMMIT [FIXTURES-DIR]}
fixtures=${2:-$root/../shared/fixtures}

# Inside the build folder, so that a compiler cache shares the two builds
# with the usual ones.
mkdir -p "$root/build"
work=$(mktemp -d "$root/build/engine-same.XXXXXX")
trap 'git worktree remove --force "$work/base-tree" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
build_jetutil() {  # SOURCE-DIR BUILD-DIR
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_GUI=OFF -DBUILD_TESTING=OFF \
    -DBUILD_BENCHMARKS=OFF -DBUILD_TOOLS=OFF "${launcher[@]}" >/dev/null
  cmake --build "$2" --target jetutil -j"$(nproc)" >/dev/null
}
git worktree add --detach "$work/base-tree" "$base" >/dev/null 2>&1
build_jetutil "$work/base-tree" "$work/base-build"
build_jetutil "$root" "$work/this-build"

# The one protected fixture's password; the others have none.
password_of() {
  case $(basename "$1") in *with-password*) echo password ;; *) echo "" ;; esac
}

differ=0 files=0 copies=0
for db in "$fixtures"/jet4/*.mdb "$fixtures"/jet4-cn/*.mdb; do
  [ -e "$db" ] || continue
  files=$((files + 1))
  name=$(basename "$(dirname "$db")")-$(basename "$db" .mdb)
  for side in base this; do
    tool=$work/$side-build/jet/jetutil
    out=$work/$side/$name
    mkdir -p "$out"
    cp "$db" "$out/source.mdb"
    chmod u+w "$out/source.mdb"
    export JETUTIL_PASSWORD JETUTIL_NEW_PASSWORD
    JETUTIL_PASSWORD=$(password_of "$db")
    JETUTIL_NEW_PASSWORD=$JETUTIL_PASSWORD
    { "$tool" check --strict "$out/source.mdb" 2>&1; echo "exit $?"; } >"$out/check-source.txt" || true
    { "$tool" compact "$out/source.mdb" "$out/copy.mdb" 2>&1 | grep -v ' pages read '; echo "exit ${PIPESTATUS[0]}"; } \
      >"$out/compact.txt" || true
    if [ -e "$out/copy.mdb" ]; then
      { "$tool" check --strict "$out/copy.mdb" 2>&1; echo "exit $?"; } >"$out/check-copy.txt" || true
    fi
  done
  # The outputs name their own folders; compare them without.
  for f in check-source.txt compact.txt check-copy.txt copy.mdb; do
    a=$work/base/$name/$f b=$work/this/$name/$f
    if [ ! -e "$a" ] && [ ! -e "$b" ]; then continue; fi
    if [ "$f" = copy.mdb ]; then
      cmp -s "$a" "$b" 2>/dev/null && { copies=$((copies + 1)); continue; }
    else
      diff -q <(sed "s#$work/base/##g" "$a" 2>/dev/null) <(sed "s#$work/this/##g" "$b" 2>/dev/null) >/dev/null && continue
    fi
    echo "differs: $name $f"
    differ=$((differ + 1))
  done
done
if [ "$differ" -ne 0 ]; then
  echo "engine-same: $differ outputs of $files databases differ from $base" >&2
  exit 1
fi
echo "engine-same: $files databases ($copies compacted), copies and strict checks identical to $base"
