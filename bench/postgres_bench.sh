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

fresh() {
  psql -d postgres -c 'DROP DATABASE IF EXISTS k2bench' -c 'CREATE DATABASE k2bench'
  psql -d k2bench -f "$root/defaults/schema.sql" >/dev/null
}
converted_rows() { psql -d k2bench -At -c 'select count(*) from spda'; }

. "$root/bench/server_bench_common.sh"
bench_program "Provider=PostgreSQL;Data Source=127.0.0.1:$K2_PG_PORT;Initial Catalog=k2bench;User ID=postgres"
bench_measure
