#!/bin/bash
# Prepares the embedded default target in a program folder, only where the
# files are absent: a SQLite database k2target.db with the default schema and
# the data-link file 目标数据库连接.udl naming it, written as Windows writes it
# (UTF-16LE with a byte-order mark). The data-link file names the database
# by DATA_SOURCE, k2target.db beside it unless told otherwise.
#   make_target.sh PROGRAM_DIR [DATA_SOURCE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
source=${2:-k2target.db}
db=$dir/k2target.db
udl=$dir/目标数据库连接.udl

if [ ! -e "$db" ]; then
  sqlite3 "$db" <"$here/schema.sql"
  # Write-ahead logging: a committed row costs no full sync of the database
  # file (see the README on durability).
  sqlite3 "$db" 'PRAGMA journal_mode=WAL;' >/dev/null
  echo "created $db"
fi
if [ ! -e "$udl" ]; then
  printf '[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nProvider=SQLite;Data Source=%s\r\n' "$source" |
    iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$udl"
  echo "created $udl"
fi
