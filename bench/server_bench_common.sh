# Sourced by postgres_bench.sh and mariadb_bench.sh, after they have set root,
# bin, rows and work and started their server. The caller defines
#   fresh            an empty target database k2bench with the default schema
#   converted_rows   the number of rows in its spda
# and then calls bench_program and bench_measure.

# bench_program INITSTRING: a program folder $prog with the batch command, the
# default mapping, a product list of $rows rows and a data-link file.
bench_program() {
  /usr/bin/python3 "$root/defaults/make_products.py" "$work/products.xls" "$rows" 7
  prog=$work/prog
  mkdir -p "$prog"
  cp "$bin/k2convert-batch" "$prog/"
  "$bin/k2mapping" write "$root/defaults/mapping.csv" "$prog/format.mdb" >/dev/null
  printf '[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n%s\r\n' "$1" \
    >"$prog/目标数据库连接.udl"
}

# bench_measure: one timed run, then one under strace, each into a fresh
# target; prints rows per second and round trips per converted row.
bench_measure() {
  fresh
  /usr/bin/time -f '%e %M' -o "$work/time" "$prog/k2convert-batch" "$work/products.xls" >/dev/null
  read -r seconds kb <"$work/time"
  converted=$(converted_rows)

  fresh
  strace -f -qq -e trace=sendto,sendmsg,write -e signal=none -o "$work/strace" \
    "$prog/k2convert-batch" "$work/products.xls" >/dev/null
  # The sends on the server's socket: finding its descriptor from the connect
  # call's neighbours is fragile, so count every send; the tool writes nothing
  # else while it converts (standard output is a file and gets few writes).
  sends=$(grep -cE '^[0-9]+ +(sendto|sendmsg)\(' "$work/strace" || true)
  awk -v r="$rows" -v c="$converted" -v s="$seconds" -v kb="$kb" -v n="$sends" 'BEGIN {
    printf "%d rows (%d converted): %.2f s, %.0f rows/s, peak %.1f MB, %d sends, %.2f round trips per converted row\n",
           r, c, s, c / s, kb / 1024, n, n / c }'
}
