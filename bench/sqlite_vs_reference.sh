#!/bin/bash
# k2convert-batch on SQLite beside the C reference program that runs the same
# statements over values read beforehand, on generated product lists of
# 10,000 and 65,535 rows, each into a fresh database with the default schema.
# Prints for each size the best of RUNS runs of each (wall time, GNU time),
# rows per second, the ratio of the two times and peak memory, then how the
# cost per row at 65,535 rows compares with that at 10,000. Both runs must
# leave the same rows.
#   bench/sqlite_vs_reference.sh [BUILD_DIR] [RUNS]   (default: build-release, 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
runs=${2:-3}
bin=$build/bin
group=$(sed -n 's/.*kGroupRows = \([0-9]*\);.*/\1/p' "$root/convert/RowCommitter.h")
work=$(mktemp -d /tmp/k2bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

fresh() {  # fresh DIR: a program folder with the default mapping and an empty target
  rm -rf "$1"
  mkdir -p "$1"
  cp "$bin/k2convert-batch" "$1/"
  "$bin/k2mapping" write "$root/defaults/mapping.csv" "$1/format.mdb" >/dev/null
  bash "$root/defaults/make_target.sh" "$1" >/dev/null
}

best() {  # best FILE...: the smallest "seconds kb" line
  sort -n "$@" | head -1
}

rows_of() {
  sqlite3 "$1" 'select a.objid, a.spmc, a.zjm, a.gg, a.dw, a.jj, a.sj, a.splb, w.sptm
                from spda a join spdw w on w.objid = a.objid order by a.objid' | md5sum
}

printf 'commit groups of %s rows\n' "$group"
for rows in 10000 65535; do
  /usr/bin/python3 "$root/defaults/make_products.py" "$work/p$rows.xls" "$rows" 7
  "$bin/rows_to_tsv" "$work/p$rows.xls" >"$work/p$rows.tsv"
  for i in $(seq "$runs"); do
    fresh "$work/k2"
    (cd "$work/k2" && /usr/bin/time -f '%e %M' -o "$work/k2-$rows-$i" \
      ./k2convert-batch "$work/p$rows.xls" >/dev/null)
    fresh "$work/ref"
    /usr/bin/time -f '%e %M' -o "$work/ref-$rows-$i" \
      "$bin/sqlite_reference" "$work/ref/k2target.db" "$work/p$rows.tsv" "$group" >/dev/null
  done
  if [ "$(rows_of "$work/k2/k2target.db")" != "$(rows_of "$work/ref/k2target.db")" ]; then
    echo "the two programs left different rows at $rows rows" >&2
    exit 1
  fi
  read -r k2s k2kb < <(best "$work"/k2-$rows-*)
  read -r refs refkb < <(best "$work"/ref-$rows-*)
  echo "$rows $k2s $refs" >>"$work/summary"
  awk -v r="$rows" -v a="$k2s" -v b="$refs" -v ka="$k2kb" -v kb="$refkb" 'BEGIN {
    printf "%6d rows: k2convert-batch %.3f s (%.0f rows/s, %.1f us/row, peak %.1f MB), " \
           "reference %.3f s (%.0f rows/s, peak %.1f MB), ratio %.2f\n",
           r, a, r / a, 1e6 * a / r, ka / 1024, b, r / b, kb / 1024, a / b }'
done
awk '{ cost[NR] = $2 / $1 } END {
  printf "cost per row of k2convert-batch at 65,535 rows / at 10,000 rows: %.2f\n", cost[2] / cost[1] }' \
  "$work/summary"
