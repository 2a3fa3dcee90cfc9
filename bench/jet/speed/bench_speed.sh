#!/usr/bin/env bash
# The engine's speed against a plain copy of the same file, in one run.
#   bench_speed.sh JET_INFLATE JETUTIL FIXTURES_DIR [MEGABYTES...]
# MEGABYTES defaults to "50 200 400"; RUNS (default 3) sets how many times
# each command runs (the best time counts); TMPDIR says where the databases
# are grown (each is removed once measured).
#
# For each size, two databases are grown from fixtures by jet-inflate:
#   plain    delTestV2000's table without indexes, identical short rows;
#   indexed  test2V2000's MSP_PROJECTS: two unique indexes rebuilt over the
#            new rows, and memo/OLE values on long-value pages.
# Each command is timed against `cp` of the same database two ways:
#   warm     the source in the page cache, the output left to the cache;
#   fsync    the command followed by `sync` of its output file, against
#            cp followed by `sync` of the copy (`compact` syncs its output
#            itself, so its warm time already includes one; `check`
#            writes nothing, its one time is set against both).
# `dump` writes every table to a file. Peak resident memory comes from
# /usr/bin/time. Each line ends with the live rows jet-inflate added, the
# share of the file's bytes in the long values it added, and the load. Goals: check <= 2x cp, compact <= 3x cp, memory <= 64 MiB
# at 2 GiB.
#
# Last, `jetutil dump DB TABLE` against `mdb-export DB TABLE`, one table at a
# time, summed over the tables of the largest Jet 4 fixture (goal >= 2).
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: bench_speed.sh JET_INFLATE JETUTIL FIXTURES_DIR [MEGABYTES...]" >&2
  exit 2
fi
inflate=$1 jetutil=$2 fixtures=$3
shift 3
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(50 200 400)
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The plain database is grown with its one table; the indexed one keeps the
# long values of one new row in 90, which puts about 30% of its bytes in
# long values (each such row carries 23 KB of memo and OLE data).
plain=(delTestV2000.mdb Table)
indexed=(test2V2000.mdb MSP_PROJECTS --long-every 90)

now() { date +%s.%N; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# run NAME SYNC_TARGET COMMAND...: runs the command $runs times, the output
# file removed before each run; sets best_<NAME> (seconds) and peak_<NAME>
# (KiB). SYNC_TARGET, when not empty, is synced after each run and counted.
run() {
  local name=$1 target=$2 best="" start end t
  shift 2
  for ((i = 0; i < runs; ++i)); do
    rm -f "$work/out" "$work/out.mdb"
    start=$(now)
    /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null
    [ -z "$target" ] || sync "$target"
    end=$(now)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf -v "best_$name" '%s' "$best"
  printf -v "peak_$name" '%s' "$(tail -1 "$work/peak")"
}

# A number jet-inflate reported ("rows added", ...), 0 when it did not.
reported() { sed -n "s/^$1: //p" "$work/inflate.txt" | grep . || echo 0; }
ratio() { printf '%6.2f' "$(echo "$1 / $2" | bc -l)"; }
mib() { printf '%6.1f' "$(echo "$1 / 1024" | bc -l)"; }

measure() { # DB: one line of the table
  local db=$1 mb=$2
  cat "$db" >/dev/null
  run cp "" cp "$db" "$work/out"
  run cpsync "$work/out" cp "$db" "$work/out"
  run check "" "$jetutil" check "$db"
  run compact "" "$jetutil" compact "$db" "$work/out.mdb"
  run compactsync "$work/out.mdb" "$jetutil" compact "$db" "$work/out.mdb"
  run dump "" sh -c '"$1" dump "$2" >"$3"' sh "$jetutil" "$db" "$work/out"
  run dumpsync "$work/out" sh -c '"$1" dump "$2" >"$3"' sh "$jetutil" "$db" "$work/out"
  printf '%5s %7d %7.3f %7.3f | %s %s %s | %s %s %s | %s %s %s | %9s %5.1f%% | %s\n' "$mb" \
    $(($(stat -c %s "$db") / 4096)) "$best_cp" "$best_cpsync" \
    "$(ratio "$best_check" "$best_cp")" "$(ratio "$best_check" "$best_cpsync")" "$(mib "$peak_check")" \
    "$(ratio "$best_compact" "$best_cp")" "$(ratio "$best_compactsync" "$best_cpsync")" "$(mib "$peak_compact")" \
    "$(ratio "$best_dump" "$best_cp")" "$(ratio "$best_dumpsync" "$best_cpsync")" "$(mib "$peak_dump")" \
    "$(reported 'rows added')" "$(echo "100 * $(reported 'long value bytes added') / $(stat -c %s "$db")" | bc -l)" \
    "$(load)"
}

table() { # FIXTURE TABLE [OPTIONS...]
  local fixture=$1 name=$2
  shift 2
  echo
  echo "database grown from $fixture, table $name${*:+ ($*)}; best of $runs runs"
  echo "   MB   pages  cp (s) cp+sync |  check: x cp  x cp  MiB | compact: x cp x cp  MiB |   dump: x cp  x cp  MiB |  new rows  long | load average"
  echo "                              |          warm fsync     |          warm fsync    |          warm fsync     |          values |"
  for mb in "${sizes[@]}"; do
    "$inflate" "$@" "$fixtures/jet4/$fixture" "$work/db.mdb" "$mb" "$name" >"$work/inflate.txt"
    measure "$work/db.mdb" "$mb"
    rm -f "$work/db.mdb" "$work/out" "$work/out.mdb"
  done
}

echo "machine: $(nproc) cores; load average at start: $(load)"
table "${plain[@]}"
table "${indexed[@]}"

# One table at a time against mdb-export, over the largest fixture. Each
# command is started directly (no shell, no /usr/bin/time) 20 times in a row,
# output to /dev/null, best of $runs; a run of `true` gives what starting a
# process costs on this machine, and the second ratio leaves it out of both.
repeat() { # NAME COMMAND...: sets best_<NAME>, seconds for one start
  local name=$1 best="" start end t
  shift
  for ((i = 0; i < runs; ++i)); do
    start=$(now)
    for ((k = 0; k < 20; ++k)); do "$@" >/dev/null; done
    end=$(now)
    t=$(echo "($end - $start) / 20" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf -v "best_$name" '%s' "$best"
}
largest=$(ls -S "$fixtures"/jet4/*.mdb | head -1)
mapfile -t tables < <(mdb-tables -1 "$largest")
ours=0 theirs=0 start_cost=0
for t in "${tables[@]}"; do
  repeat one "$jetutil" dump "$largest" "$t"
  ours=$(echo "$ours + $best_one" | bc -l)
  repeat other mdb-export "$largest" "$t"
  theirs=$(echo "$theirs + $best_other" | bc -l)
  repeat nothing "$(type -P true)"
  start_cost=$(echo "$start_cost + $best_nothing" | bc -l)
done
echo
printf 'one table at a time, %d tables of %s: jetutil dump %.4f s, mdb-export %.4f s, ratio %.2f (goal >= 2);\n' \
  "${#tables[@]}" "$(basename "$largest")" "$ours" "$theirs" "$(echo "$theirs / $ours" | bc -l)"
printf '  starting a process (true, summed the same way) %.4f s; without it: jetutil %.4f s, mdb-export %.4f s, ratio %.2f; load average %s\n' \
  "$start_cost" "$(echo "$ours - $start_cost" | bc -l)" "$(echo "$theirs - $start_cost" | bc -l)" \
  "$(echo "($theirs - $start_cost) / ($ours - $start_cost)" | bc -l)" "$(load)"
