#!/bin/bash
# k2convert-batch against a throw-away MariaDB server over loopback TCP
# (scripts/mysql-server.sh), like postgres_bench.sh: rows per second and the
# round trips per converted row, counted on the client as its sends (strace).
# MariaDB takes no index on an expression, so the schema goes without the
# numbering index and the numbering lookup reads the table: keep ROWS small.
#   bench/mariadb_bench.sh [BUILD_DIR] [ROWS]   (default: build-release, 5000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
rows=${2:-5000}
bin=$build/bin
work=$(mktemp -d /tmp/k2mybench.XXXXXX)
chmod 755 "$work"  # the server runs as mysql
my=$work/my
cleanup() {
  bash "$root/scripts/mysql-server.sh" stop "$my" || true
  rm -rf "$work"
}
trap cleanup EXIT
start=$(bash "$root/scripts/mysql-server.sh" start "$my")
eval "$start"
sql() { mariadb --no-defaults -S "$K2_MY_SOCKET" -u root "$@"; }

/usr/bin/python3 "$root/defaults/make_products.py" "$work/products.xls" "$rows" 7
prog=$work/prog
mkdir -p "$prog"
cp "$bin/k2convert-batch" "$prog/"
"$bin/k2mapping" write "$root/defaults/mapping.csv" "$prog/format.mdb" >/dev/null
printf '[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nProvider=MySQLProv;Data Source=127.0.0.1:%s;Initial Catalog=k2bench;User ID=root\r\n' \
  "$K2_MY_PORT" >"$prog/目标数据库连接.udl"

fresh() {
  sql -e 'DROP DATABASE IF EXISTS k2bench; CREATE DATABASE k2bench'
  grep -v 'spda_category' "$root/defaults/schema.sql" | sql k2bench
}

fresh
/usr/bin/time -f '%e %M' -o "$work/time" "$prog/k2convert-batch" "$work/products.xls" >/dev/null
read -r seconds kb <"$work/time"
converted=$(sql -N k2bench -e 'select count(*) from spda')

fresh
strace -f -qq -e trace=sendto,sendmsg,write -e signal=none -o "$work/strace" \
  "$prog/k2convert-batch" "$work/products.xls" >/dev/null
sends=$(grep -cE '^[0-9]+ +(sendto|sendmsg)\(' "$work/strace" || true)
awk -v r="$rows" -v c="$converted" -v s="$seconds" -v kb="$kb" -v n="$sends" 'BEGIN {
  printf "%d rows (%d converted): %.2f s, %.0f rows/s, peak %.1f MB, %d sends, %.2f round trips per converted row\n",
         r, c, s, c / s, kb / 1024, n, n / c }'
