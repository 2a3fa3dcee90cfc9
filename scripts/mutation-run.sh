#!/usr/bin/env bash
# Mutation run: damages copies of the test databases N ways with the fuzz
# targets' page mutator (jet-mutate) and puts each through what a repair
# goes through: `jetutil check`, `jetutil compact`, then on every compacted
# copy `jetutil check --strict` and mdbtools' `mdb-export` of each table.
# Prints these figures:
#   inputs               damaged databases tried
#   check clean          inputs `check` finds nothing in
#   compacted            inputs `compact` wrote a copy of (exit 0 or 3)
#   refused              inputs `compact` refused (exit 1)
#   failing strict       copies `check --strict` has findings in
#   mdb-export fails     copies of which mdb-export cannot read a table
#   unlisted losses      user tables whose copy holds fewer rows than the
#                        undamaged database while compact lists no lost row of
#                        them (dropped, lost, table left out)
#   only count corrected the same where compact says only that the table's
#                        row count was corrected
#   rows not in source   user tables whose copy holds a row the undamaged
#                        database lacks (a mutation may change a value no
#                        checker can see: look before calling it invented)
# Every input behind a figure from "failing strict" down is kept, with a line
# in results.tsv saying what was done to it, in OUT (default build/mutation-run).
# Usage: mutation-run.sh [N, default 300] [first seed, default 1]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
count=${1:-300}
first=${2:-1}
out=${OUT:-$root/build/mutation-run}

for tool in mdb-export mdb-tables; do
  command -v "$tool" >/dev/null 2>&1 || { echo "mutation-run.sh: $tool (mdbtools) is needed" >&2; exit 1; }
done

build=build/mutation
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON -DBUILD_GUI=OFF -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target jetutil jet-mutate -j"$(nproc)"
jetutil=$build/jet/jetutil
mutate=$build/tests/jet/fuzz/jet-mutate

fixtures=${FIXTURES_DIR:-$root/../shared/fixtures}
sources=("$fixtures"/jet4/*.mdb "$fixtures"/jet4-cn/*.mdb)
rm -rf "$out"
mkdir -p "$out/kept"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Rows per user table as `TABLE<TAB>COUNT` lines, and the rows themselves
# as `TABLE<TAB>ROW` lines, sorted.
password_of() { case $(basename "$1") in *_with-password.mdb) echo password ;; *) echo "" ;; esac; }
rows_of() { JETUTIL_PASSWORD=$(password_of "$2") "$jetutil" dump "$1" 2>/dev/null |
  awk -F'\t' '$1 == "table" { t = $2; n[t] += 0 } $1 == "row" { n[t]++; sub(/^row/, ""); print t $0 > "/dev/stderr" }
              END { for (t in n) print t "\t" n[t] }' 2>"$1.rows" | sort; sort -o "$1.rows" "$1.rows"; }

declare -A source_counts
for src in "${sources[@]}"; do
  cp "$src" "$work/$(basename "$src")"
  source_counts[$src]=$(rows_of "$work/$(basename "$src")" "$src")
done

inputs=0 clean=0 compacted=0 refused=0 strict=0 unreadable=0 unlisted=0 countonly=0 foreign=0
printf 'input\tsource\tmutation\tcheck\tcompact\tstrict\tmdb-export\tunlisted losses\tcount only\trows not in source\n' >"$out/results.tsv"
for ((i = first; i < first + count; i++)); do
  src=${sources[$(( (i - first) % ${#sources[@]} ))]}
  name=$(basename "$src")
  export JETUTIL_PASSWORD=$(password_of "$src")
  in=$work/in.mdb dst=$work/out.mdb
  rm -f "$in" "$dst" "$dst.rows"
  mutation=$("$mutate" "$src" "$in" "$i")
  inputs=$((inputs + 1))
  set +e
  "$jetutil" check "$in" >/dev/null 2>&1; check=$?
  "$jetutil" compact "$in" "$dst" >/dev/null 2>"$work/report"; compact=$?
  set -e
  [ "$check" -eq 0 ] && clean=$((clean + 1))
  strict_ok=- export_ok=- lost=- onlycount=- extra=-
  if [ "$compact" -eq 0 ] || [ "$compact" -eq 3 ]; then
    compacted=$((compacted + 1))
    strict_ok=yes
    "$jetutil" check --strict "$dst" >"$work/strict" 2>&1 || { strict_ok=no; strict=$((strict + 1)); }
    export_ok=yes
    while IFS= read -r table; do
      [ -n "$table" ] || continue
      mdb-export "$dst" "$table" >/dev/null 2>&1 || export_ok=no
    done < <(mdb-tables -1 "$dst" 2>/dev/null || echo "(mdb-tables failed)")
    [ "$export_ok" = no ] && unreadable=$((unreadable + 1))
    lost=0 onlycount=0 extra=0
    after=$(rows_of "$dst" "$src")
    while IFS=$'\t' read -r table before; do
      [ -n "$table" ] || continue
      now=$(awk -F'\t' -v t="$table" '$1 == t { print $2 }' <<<"$after")
      lines=$(grep -F "table \"$table\": " "$work/report" || true)
      if grep -F "$table" "$dst.rows" | grep -vxFf "$work/$name.rows" | grep -q "^$table	"; then extra=$((extra + 1)); fi
      [ "${now:-0}" -lt "$before" ] || continue
      if grep -Eq ': (row [0-9]+:[0-9]+ dropped|[0-9]+ rows? lost|table left out)' <<<"$lines"; then continue; fi
      if grep -q ': row count corrected' <<<"$lines"; then onlycount=$((onlycount + 1)); else lost=$((lost + 1)); fi
    done <<<"${source_counts[$src]}"
    unlisted=$((unlisted + lost)) countonly=$((countonly + onlycount)) foreign=$((foreign + extra))
  elif [ "$compact" -eq 1 ]; then
    refused=$((refused + 1))
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$i" "$name" "$mutation" "$check" "$compact" "$strict_ok" "$export_ok" \
    "$lost" "$onlycount" "$extra" >>"$out/results.tsv"
  if [ "$strict_ok" = no ] || [ "$export_ok" = no ] || [[ "$lost$onlycount$extra" =~ [1-9] ]]; then
    cp "$in" "$out/kept/$i-$name"
    cp "$work/report" "$out/kept/$i-$name.compact.txt"
    [ "$strict_ok" = no ] && cp "$work/strict" "$out/kept/$i-$name.strict.txt"
  fi
done

printf 'inputs\t%d\ncheck clean\t%d\ncompacted\t%d\nrefused\t%d\nfailing strict\t%d\nmdb-export fails\t%d\n' \
  "$inputs" "$clean" "$compacted" "$refused" "$strict" "$unreadable"
printf 'unlisted losses\t%d\nonly count corrected\t%d\nrows not in source\t%d\n' "$unlisted" "$countonly" "$foreign"
echo "details: $out/results.tsv; inputs behind a figure: $out/kept"
