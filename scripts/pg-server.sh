#!/bin/bash
# Starts or stops a throw-away PostgreSQL server for the tests.
#   pg-server.sh start DIR   -> prints "export K2_PG_HOST=... K2_PG_PORT=..."
#   pg-server.sh stop DIR
# The server listens on a Unix socket in DIR and on 127.0.0.1 at a free port,
# with trust authentication for the user "postgres", plus a user "k2pw" whose
# password is checked (for the tests that must never leak it).
set -euo pipefail
cmd=$1
dir=$2
bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
case "$cmd" in
start)
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir"; fi
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  as_pg "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  # Password logins over TCP, trust over the socket.
  cat >"$dir/data/pg_hba.conf" <<HBA
local all all trust
host all postgres 127.0.0.1/32 trust
host all all 127.0.0.1/32 scram-sha-256
HBA
  as_pg "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-k $dir -p $port -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
  as_pg "$bindir/psql" -h "$dir" -p "$port" -U postgres -d postgres -q \
    -c "CREATE USER k2pw PASSWORD 'Secret-pw-42';" -c "CREATE DATABASE k2test;" \
    -c "ALTER DATABASE k2test OWNER TO k2pw;" >/dev/null
  echo "export K2_PG_HOST=$dir K2_PG_PORT=$port K2_PG_BIN=$bindir"
  ;;
stop)
  if [ -d "$dir/data" ]; then
    as_pg "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
