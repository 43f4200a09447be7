#!/bin/bash
# k2convert-batch against a throw-away PostgreSQL server over loopback TCP
# (scripts/pg-server.sh): a generated product list of ROWS rows into a fresh
# database with the default schema. Reports rows per second and the round
# trips per converted row, counted on the client as the sends on its sockets
# (strace), which also slows the run: the rate comes from a run without it.
#   bench/postgres_bench.sh [BUILD_DIR] [ROWS]   (default: build-release, 20000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
rows=${2:-20000}
bin=$build/bin
work=$(mktemp -d /tmp/k2pgbench.XXXXXX)
pg=$work/pg
chmod 755 "$work"  # the server runs as postgres
cleanup() {
  bash "$root/scripts/pg-server.sh" stop "$pg" || true
  rm -rf "$work"
}
trap cleanup EXIT
start=$(bash "$root/scripts/pg-server.sh" start "$pg")
eval "$start"
psql() { "$K2_PG_BIN/psql" -h "$K2_PG_HOST" -p "$K2_PG_PORT" -U postgres -q -v ON_ERROR_STOP=1 "$@"; }

/usr/bin/python3 "$root/defaults/make_products.py" "$work/products.xls" "$rows" 7
prog=$work/prog
mkdir -p "$prog"
cp "$bin/k2convert-batch" "$prog/"
"$bin/k2mapping" write "$root/defaults/mapping.csv" "$prog/format.mdb" >/dev/null
printf '[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nProvider=PostgreSQL;Data Source=127.0.0.1:%s;Initial Catalog=k2bench;User ID=postgres\r\n' \
  "$K2_PG_PORT" >"$prog/目标数据库连接.udl"

fresh() {
  psql -d postgres -c 'DROP DATABASE IF EXISTS k2bench' -c 'CREATE DATABASE k2bench'
  psql -d k2bench -f "$root/defaults/schema.sql" >/dev/null
}

fresh
/usr/bin/time -f '%e %M' -o "$work/time" "$prog/k2convert-batch" "$work/products.xls" >/dev/null
read -r seconds kb <"$work/time"
converted=$(psql -d k2bench -At -c 'select count(*) from spda')

fresh
strace -f -qq -e trace=sendto,sendmsg,write -e signal=none -o "$work/strace" \
  "$prog/k2convert-batch" "$work/products.xls" >/dev/null
# The sends on the server's socket: find its descriptor from the connect call's
# neighbours is fragile, so count every send; the tool writes nothing else
# while it converts (standard output is a file and gets few writes).
sends=$(grep -cE '^[0-9]+ +(sendto|sendmsg)\(' "$work/strace" || true)
awk -v r="$rows" -v c="$converted" -v s="$seconds" -v kb="$kb" -v n="$sends" 'BEGIN {
  printf "%d rows (%d converted): %.2f s, %.0f rows/s, peak %.1f MB, %d sends, %.2f round trips per converted row\n",
         r, c, s, c / s, kb / 1024, n, n / c }'
