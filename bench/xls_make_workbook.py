#!/usr/bin/python3
"""Writes the benchmark workbook: a header row and 65,535 product rows of 20
columns (ten text, ten numeric), with python3-xlwt.

    /usr/bin/python3 bench/xls_make_workbook.py OUT.xls
"""
import sys

import xlwt

ROWS = 65535
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Sheet1")
header = ["商品条码", "商品名称", "规格", "单位", "产地", "类别", "品牌", "供应商", "备注", "拼音",
          "数量", "进价", "售价", "会员价", "重量", "库存", "最低库存", "最高库存", "保质期", "税率"]
for c, h in enumerate(header):
    ws.write(0, c, h)
units = ["瓶", "盒", "袋", "箱", "个"]
for r in range(1, ROWS + 1):
    row = ws.row(r)
    row.write(0, "69%011d" % r)
    row.write(1, "商品名称%05d" % r)
    row.write(2, "%dml" % (r % 500 + 100))
    row.write(3, units[r % 5])
    row.write(4, "产地%d" % (r % 30))
    row.write(5, "类别%02d" % (r % 40))
    row.write(6, "Brand %d" % (r % 200))
    row.write(7, "供应商%03d" % (r % 300))
    row.write(8, "备注 %d" % r)
    row.write(9, "SPMC%05d" % r)
    row.write(10, r % 1000)
    row.write(11, (r % 997) * 0.37)
    row.write(12, (r % 991) * 0.53 + 0.01)
    row.write(13, (r % 983) * 0.49)
    row.write(14, r * 0.001)
    row.write(15, r * 3)
    row.write(16, 10)
    row.write(17, 1000 + r)
    row.write(18, 365)
    row.write(19, 0.13)
    if r % 4096 == 0:
        ws.flush_row_data()
wb.save(sys.argv[1])
