#!/bin/bash
# Starts or stops a throw-away MariaDB server for the tests.
#   mysql-server.sh start DIR   -> prints "export K2_MY_SOCKET=... K2_MY_PORT=..."
#   mysql-server.sh stop DIR
# The server listens on the socket DIR/mysql.sock and on 127.0.0.1 at a free
# port. The user "root" logs in without a password; the user "k2pw" has a
# password (for the tests that must never leak it) and owns database k2test.
# Names of databases and tables are compared without regard to letter case
# (lower_case_table_names=1, as on Windows), so that two spellings of one
# database reach it.
set -euo pipefail
cmd=$1
dir=$2
as_my() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u mysql -- "$@"; else "$@"; fi
}
case "$cmd" in
start)
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown mysql "$dir"; fi
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  as_my mariadb-install-db --no-defaults --datadir="$dir/data" \
    --auth-root-authentication-method=normal --skip-test-db \
    --innodb-log-file-size=8M --innodb-buffer-pool-size=16M >"$dir/install.log" 2>&1
  as_my /usr/sbin/mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/mysql.sock" \
    --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/mysqld.pid" \
    --log-error="$dir/error.log" --skip-log-bin --innodb-buffer-pool-size=16M \
    --innodb-log-file-size=8M \
    --character-set-server=utf8mb4 --lower-case-table-names=1 >/dev/null 2>&1 &
  for _ in $(seq 150); do
    if mariadb --no-defaults -S "$dir/mysql.sock" -u root -e 'select 1' >/dev/null 2>&1; then break; fi
    sleep 0.2
  done
  mariadb --no-defaults -S "$dir/mysql.sock" -u root -e "
    CREATE USER k2pw@'%' IDENTIFIED BY 'Secret-pw-42';
    CREATE USER k2pw@localhost IDENTIFIED BY 'Secret-pw-42';
    CREATE DATABASE k2test;
    GRANT ALL ON *.* TO k2pw@'%';
    GRANT ALL ON *.* TO k2pw@localhost;"
  echo "export K2_MY_SOCKET=$dir/mysql.sock K2_MY_PORT=$port"
  ;;
stop)
  if [ -f "$dir/mysqld.pid" ]; then
    pid=$(cat "$dir/mysqld.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
