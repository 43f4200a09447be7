#!/bin/bash
# k2convert-batch across a slow link: a delay proxy (bench/delay_proxy.py, on
# 127.0.0.1 only) holds back what passes by half the round-trip time each way,
# between the batch command and throw-away PostgreSQL and MariaDB servers.
# For each engine and each round-trip time (0, 1, 5 and 20 ms) it converts a
# generated product list into a fresh database and then stores the same
# final rows of spda and spdw with COPY (PostgreSQL) or LOAD DATA (MariaDB)
# through the same proxy. It reports rows per second of both, the round
# trips per converted row (the client's sends after an answer, counted at
# the proxy) and the ratio of the two times. With STORED, the database holds
# that many products (other barcodes, the same categories) before each run.
#   [ENGINES=...] bench/network_bench.sh [BUILD_DIR] [ROWS] [STORED] [RTTS]
#   (default: both engines, build-release, 65535, 0, "0 1 5 20")
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
rows=${2:-65535}
stored=${3:-0}
rtts=${4:-0 1 5 20}
bin=$build/bin
work=$(mktemp -d /tmp/k2netbench.XXXXXX)
chmod 755 "$work"  # the servers run as their own users
pg=$work/pg
my=$work/my
proxy_pid=
cleanup() {
  if [ -n "$proxy_pid" ]; then kill "$proxy_pid" 2>/dev/null || true; fi
  bash "$root/scripts/pg-server.sh" stop "$pg" || true
  bash "$root/scripts/mysql-server.sh" stop "$my" || true
  rm -rf "$work"
}
trap cleanup EXIT
eval "$(bash "$root/scripts/pg-server.sh" start "$pg")"
eval "$(bash "$root/scripts/mysql-server.sh" start "$my")"
chmod 777 "$my"  # LOAD DATA's file is written by the server
psql() { "$K2_PG_BIN/psql" -X -h "$K2_PG_HOST" -p "$K2_PG_PORT" -U postgres -q -v ON_ERROR_STOP=1 "$@"; }
mysql() { mariadb --no-defaults -S "$K2_MY_SOCKET" -u root "$@"; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

/usr/bin/python3 "$root/defaults/make_products.py" "$work/products.xls" "$rows" 7
prog=$work/prog
mkdir -p "$prog"
cp "$bin/k2convert-batch" "$prog/"
"$bin/k2mapping" write "$root/defaults/mapping.csv" "$prog/format.mdb" >/dev/null

# The products stored before a run: numbers 0100001 on in the categories of
# the list, barcodes that the list does not hold.
stored_sql() {
  if [ "$stored" -gt 0 ]; then
    echo "insert into spda (objid, spmc, splb) select concat('0', (n % 6) + 1, lpad(cast(floor(n / 6) + 1 as char), 5, '0')), 'stored', concat('0', (n % 6) + 1) from k2n;"
    echo "insert into spdw (objid, sptm) select objid, concat('X', objid) from spda;"
  fi
}
numbers_pg() { echo "create temporary table k2n as select generate_series(0, $stored - 1) as n;"; }
numbers_my() { echo "create temporary table k2n as select seq as n from seq_0_to_$((stored - 1));"; }

fresh() {
  case $1 in
  postgres)
    psql -d postgres -c 'DROP DATABASE IF EXISTS k2bench' -c 'CREATE DATABASE k2bench'
    psql -d k2bench -f "$root/defaults/schema.sql" >/dev/null
    if [ "$stored" -gt 0 ]; then
      { numbers_pg; stored_sql | sed 's/ as char)/ as text)/'; echo 'analyze;'; } | psql -d k2bench >/dev/null
    fi
    ;;
  mariadb)
    mysql -e 'DROP DATABASE IF EXISTS k2bench; CREATE DATABASE k2bench'
    grep -v 'spda_category' "$root/defaults/schema.sql" | mysql k2bench
    if [ "$stored" -gt 0 ]; then
      { numbers_my; stored_sql; echo 'analyze table spda, spdw;'; } | mysql k2bench >/dev/null
    fi
    ;;
  esac
}

start_proxy() {  # RTT TARGET_PORT: sets proxy_port, proxy_pid
  proxy_port=$(free_port)
  /usr/bin/python3 "$root/bench/delay_proxy.py" "$proxy_port" "$2" "$1" "$work/trips" &
  proxy_pid=$!
  for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $proxy_port)).close()" 2>/dev/null && break
    sleep 0.05
  done
}
stop_proxy() {  # sets trips, the round trips counted (in this shell: wait needs its child)
  kill -TERM "$proxy_pid"
  wait "$proxy_pid" || true
  proxy_pid=
  trips=$(cat "$work/trips")
  rm -f "$work/trips"
}

now() { date +%s.%N; }

for engine in ${ENGINES:-postgres mariadb}; do
  for rtt in $rtts; do
    fresh $engine
    if [ $engine = postgres ]; then port=$K2_PG_PORT; else port=$K2_MY_PORT; fi
    start_proxy "$rtt" "$port"
    if [ $engine = postgres ]; then
      init="Provider=PostgreSQL;Data Source=127.0.0.1:$proxy_port;Initial Catalog=k2bench;User ID=postgres"
    else
      init="Provider=MySQLProv;Data Source=127.0.0.1:$proxy_port;Initial Catalog=k2bench;User ID=root"
    fi
    printf '[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n%s\r\n' "$init" \
      >"$prog/目标数据库连接.udl"
    t0=$(now)
    "$prog/k2convert-batch" "$work/products.xls" >"$work/out" 2>&1 || { cat "$work/out"; exit 1; }
    t1=$(now)
    stop_proxy
    run_trips=$trips
    # The rows of this run, as the bulk load stores them again.
    if [ $engine = postgres ]; then
      converted=$(psql -d k2bench -At -c "select count(*) from spda where spmc is distinct from 'stored'")
      psql -d k2bench -c "\\copy (select * from spda where spmc is distinct from 'stored') to '$work/spda.tsv'"
      psql -d k2bench -c "\\copy (select w.* from spdw w where sptm not like 'X%') to '$work/spdw.tsv'"
    else
      converted=$(mysql -N k2bench -e "select count(*) from spda where not (spmc <=> 'stored')")
      rm -f "$my/spda.tsv" "$my/spdw.tsv"
      mysql k2bench -e "select * from spda where not (spmc <=> 'stored') into outfile '$my/spda.tsv'"
      mysql k2bench -e "select * from spdw where sptm not like 'X%' into outfile '$my/spdw.tsv'"
      cp "$my/spda.tsv" "$my/spdw.tsv" "$work/"
    fi
    fresh $engine
    start_proxy "$rtt" "$port"
    t2=$(now)
    if [ $engine = postgres ]; then
      "$K2_PG_BIN/psql" -X -q -h 127.0.0.1 -p "$proxy_port" -U postgres -d k2bench -v ON_ERROR_STOP=1 \
        -c "\\copy spda from '$work/spda.tsv'" -c "\\copy spdw from '$work/spdw.tsv'"
    else
      mariadb --no-defaults --local-infile=1 -h 127.0.0.1 -P "$proxy_port" -u root k2bench \
        -e "load data local infile '$work/spda.tsv' into table spda; load data local infile '$work/spdw.tsv' into table spdw"
    fi
    t3=$(now)
    stop_proxy
    awk -v e=$engine -v d="$rtt" -v r="$rows" -v c="$converted" -v s=$stored -v n="$run_trips" \
      -v a="$t0" -v b="$t1" -v x="$t2" -v y="$t3" 'BEGIN {
      k = b - a; l = y - x
      printf "%-8s %3s ms  stored %6d  %d rows (%d converted): %6.2f s, %7.0f rows/s, %.4f round trips/row; bulk load %5.2f s, %7.0f rows/s; %.1fx\n",
             e, d, s, r, c, k, c / k, n / c, l, c / l, k / l }'
  done
done
