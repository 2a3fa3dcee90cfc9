#!/usr/bin/env bash
# Compaction against a plain copy of the same file.
#   bench_compact.sh JET_INFLATE JETUTIL FIXTURE MEGABYTES
# Inflates FIXTURE to MEGABYTES, then times `cp` and `jetutil compact` of it
# (best of three each, the file warm in the page cache for both) and prints
# the time ratio (goal <= 1.5) and the compaction's peak resident memory
# (goal <= 64 MiB). The compaction checks its source first; the time of that
# check alone is printed beside it.
set -euo pipefail
inflate=$1 jetutil=$2 fixture=$3 megabytes=${4:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$inflate" "$fixture" "$work/big.mdb" "$megabytes" >/dev/null
size=$(stat -c %s "$work/big.mdb")

seconds() { # command...: wall time of one run in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
best() { sort -g | head -1; }

cat "$work/big.mdb" >/dev/null
copy=$(for i in 1 2 3; do rm -f "$work/copy.mdb"; seconds cp "$work/big.mdb" "$work/copy.mdb"; done | best)
compact=$(for i in 1 2 3; do rm -f "$work/out.mdb"; seconds "$jetutil" compact "$work/big.mdb" "$work/out.mdb"; done | best)
check=$(for i in 1 2 3; do seconds "$jetutil" check "$work/big.mdb"; done | best)
rm -f "$work/out.mdb"
peak_kib=$( { /usr/bin/time -f '%M' "$jetutil" compact "$work/big.mdb" "$work/out.mdb" >/dev/null; } 2>&1 | tail -1)
out_size=$(stat -c %s "$work/out.mdb")

printf 'database: %d bytes (%s MB inflated from %s)\n' "$size" "$megabytes" "$(basename "$fixture")"
printf 'compacted: %d bytes\n' "$out_size"
printf 'cp: %.3f s\n' "$copy"
printf 'compact: %.3f s (of which the check of the source, run alone: %.3f s)\n' "$compact" "$check"
printf 'ratio compact/cp: %.2f (goal <= 1.5)\n' "$(echo "$compact / $copy" | bc -l)"
printf 'peak memory: %.1f MiB (goal <= 64)\n' "$(echo "$peak_kib / 1024" | bc -l)"
