#!/bin/bash
# Sets up and starts the tool on its embedded default: installs what is
# missing, builds a release build, prepares the default configuration next to
# the executables (never overwriting a user's files) and starts the window.
# Without a display it converts the sample workbook with the batch command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
build=${K2_BUILD:-$root/build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DK2_BUILD_TESTS=OFF -DK2_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
bin=$build/bin

bash defaults/prepare.sh "$bin"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting $bin/k2convert"
  exec "$bin/k2convert"
fi

db=$bin/k2target.db
rows=$(sqlite3 "$db" 'select count(*) from spda' 2>/dev/null || echo "?")
if [ "$rows" != "0" ]; then
  # A second start keeps the data: converting the sample again would add its
  # rows without a 69 barcode once more (their stored barcodes are generated).
  echo "No display. The default database $db already holds $rows products;"
  echo "convert a workbook of your own with: $bin/k2convert-batch WORKBOOK.xls"
  exit 0
fi
echo "No display: converting the sample workbook with k2convert-batch instead."
echo "\$ $bin/k2convert-batch $bin/示例商品.xls"
status=0
"$bin/k2convert-batch" "$bin/示例商品.xls" || status=$?
echo
echo "Exit status $status. The target database is $db:"
sqlite3 "$db" "select '  spda: ' || count(*) || ' rows' from spda; select '  spdw: ' || count(*) || ' rows' from spdw;"
echo "  look inside with: sqlite3 $db 'select * from spda limit 10'"
exit $status
