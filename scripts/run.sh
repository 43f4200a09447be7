#!/bin/bash
# Sets up and starts the tool on its embedded default: installs what building
# and running need (no test tools), builds a release build, prepares the
# default configuration next to the executables (never overwriting a user's
# files) and starts the window. Without a display it converts the sample
# workbook with the batch command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh run
build=${K2_BUILD:-$root/build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DK2_BUILD_TESTS=OFF -DK2_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
bin=$build/bin
db=$bin/k2target.db

bash defaults/prepare.sh "$bin"
echo "run.sh: data folder $bin (format.mdb, 目标数据库连接.udl); database $db"
echo "run.sh: start the window later with: $bin/k2convert"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin/k2convert"
fi

rows=$(sqlite3 "$db" 'select count(*) from spda' 2>/dev/null || echo "?")
if [ "$rows" != "0" ]; then
  # A second start keeps the data: converting the sample again would add its
  # rows without a 69 barcode once more (their stored barcodes are generated).
  echo "run.sh: no display; the database already holds $rows products. Convert a workbook with: $bin/k2convert-batch WORKBOOK"
  exit 0
fi
echo "run.sh: no display; converting the sample: $bin/k2convert-batch $bin/示例商品.xls"
status=0
"$bin/k2convert-batch" "$bin/示例商品.xls" || status=$?
echo "run.sh: exit status $status; spda holds $(sqlite3 "$db" 'select count(*) from spda') rows, spdw $(sqlite3 "$db" 'select count(*) from spdw')"
exit $status
