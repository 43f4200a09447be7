#!/bin/bash
# Prepares the embedded default in a program folder, only where files are
# absent, so that a user's own files are never overwritten:
#   format.mdb           the default mapping, written by k2mapping from mapping.csv
#   目标数据库连接.udl   the data-link file naming k2target.db
#   k2target.db          a SQLite database with the default schema
#   示例商品.xls         a sample product list of 300 rows
#   prepare.sh PROGRAM_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
if [ ! -e "$dir/format.mdb" ]; then
  "$dir/k2mapping" write "$here/mapping.csv" "$dir/format.mdb" >/dev/null
  echo "created $dir/format.mdb"
fi
bash "$here/make_target.sh" "$dir"
if [ ! -e "$dir/示例商品.xls" ]; then
  /usr/bin/python3 "$here/make_products.py" "$dir/示例商品.xls" 300 2024
  echo "created $dir/示例商品.xls"
fi
