#!/bin/bash
# Converts generated product lists of 10,000 and 65,535 rows into a fresh
# SQLite target with the default schema and mapping, and reports rows per
# second and peak memory of the batch command.
#   bench/engine_bench.sh [BUILD_DIR]   (default: build-release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
bin=$build/bin
work=$(mktemp -d /tmp/k2bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

for rows in 10000 65535; do
  /usr/bin/python3 "$root/defaults/make_products.py" "$work/products-$rows.xls" "$rows" 7
done

for rows in 10000 65535; do
  prog=$work/prog-$rows
  mkdir -p "$prog"
  cp "$bin/k2convert-batch" "$prog/"
  "$bin/k2mapping" write "$root/defaults/mapping.csv" "$prog/format.mdb" >/dev/null
  bash "$root/defaults/make_target.sh" "$prog" >/dev/null
  /usr/bin/time -f '%e %M' -o "$work/time-$rows" \
    "$prog/k2convert-batch" "$work/products-$rows.xls" >"$work/out-$rows" 2>"$work/err-$rows" || {
      echo "run of $rows rows failed:"; cat "$work/err-$rows"; exit 1; }
  read -r seconds kb <"$work/time-$rows"
  converted=$(sqlite3 "$prog/k2target.db" 'select count(*) from spda')
  awk -v r="$rows" -v c="$converted" -v s="$seconds" -v kb="$kb" 'BEGIN {
    printf "%6d rows (%d converted): %.2f s, %.0f rows/s, %.1f us/row, peak %.1f MB\n",
           r, c, s, r / s, 1e6 * s / r, kb / 1024 }'
done
