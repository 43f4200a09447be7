#!/bin/bash
# Reads the same 65,535-row x 20-column product list as .xls (python3-xlwt),
# and as .xlsx and .ods (LibreOffice Calc, headless, from that .xls) and as
# UTF-8 CSV, each whole through the worksheet table with xls_read_bench:
# time and peak memory side by side.
#   bench/formats_bench.sh [BUILD_DIR]   (default: build-release, with -DK2_BUILD_BENCH=ON)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
work=$(mktemp -d /tmp/k2formats.XXXXXX)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$root/bench/xls_make_workbook.py" "$work/bench.xls"
for filter in "xlsx:Calc MS Excel 2007 XML" ods "csv:Text - txt - csv (StarCalc):44,34,76,1"; do
  soffice --headless "-env:UserInstallation=file://$work/profile" --convert-to "$filter" \
    --outdir "$work" "$work/bench.xls" >/dev/null 2>&1
done
mv "$work/bench.csv" "$work/Sheet1.csv"  # a CSV's one worksheet is named after the file

for book in bench.xls bench.xlsx bench.ods Sheet1.csv; do
  echo "== $book"
  "$build/bin/xls_read_bench" "$work/$book"
done
