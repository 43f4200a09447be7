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

fresh() {
  sql -e 'DROP DATABASE IF EXISTS k2bench; CREATE DATABASE k2bench'
  grep -v 'spda_category' "$root/defaults/schema.sql" | sql k2bench
}
converted_rows() { sql -N k2bench -e 'select count(*) from spda'; }

. "$root/bench/server_bench_common.sh"
bench_program "Provider=MySQLProv;Data Source=127.0.0.1:$K2_MY_PORT;Initial Catalog=k2bench;User ID=root"
bench_measure
