#!/usr/bin/python3
"""Writes a product list for the fault and scale tests with python3-xlwt.

    make_workbook.py OUT.xls ROWS [--columns N] [--long-rows K] [--long-length L]

Sheet1 has the columns of the default mapping (商品条码, 商品名称, 类别编码, 规格,
单位, 进价, 售价). Every barcode is a distinct 13-digit code starting with 69
(69 followed by the row number), so a re-run recognises every converted row
as a duplicate and the tests can count. With --columns the worksheet is N
columns wide (at most 256): the extra columns are named 说明8 … 说明N and,
in the first K data rows, hold texts of L characters; the last column is
also filled in the last data row so that the worksheet's extent is N x ROWS.
"""
import argparse

import xlwt

NAMES = ["矿泉水", "绿茶", "薯片", "饼干", "洗衣粉", "大米", "酱油", "啤酒", "纯牛奶", "酸奶"]
UNITS = ["瓶", "袋", "盒", "箱"]


def long_text(row, col, length):
    # Chinese and ASCII mixed, different in every cell so that the string
    # table holds each one.
    stem = "第%d行第%d列说明文字ABC-" % (row, col)
    return (stem * (length // len(stem) + 1))[:length]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("rows", type=int)
    p.add_argument("--columns", type=int, default=7)
    p.add_argument("--long-rows", type=int, default=0)
    p.add_argument("--long-length", type=int, default=1000)
    a = p.parse_args()

    book = xlwt.Workbook(encoding="utf-8")
    ws = book.add_sheet("Sheet1")
    header = ["商品条码", "商品名称", "类别编码", "规格", "单位", "进价", "售价"]
    header += ["说明%d" % c for c in range(8, a.columns + 1)]
    for c, h in enumerate(header):
        ws.write(0, c, h)
    for r in range(1, a.rows + 1):
        ws.write(r, 0, "69%011d" % r)
        ws.write(r, 1, NAMES[r % len(NAMES)] + str(r))
        ws.write(r, 2, "0%d%02d" % (1 + r % 6, r % 20))
        ws.write(r, 3, "%dml" % (100 + r % 900))
        ws.write(r, 4, UNITS[r % len(UNITS)])
        ws.write(r, 5, (r % 1000) / 10.0 + 0.5)
        ws.write(r, 6, (r % 1000) / 10.0 + 1.25)
        if r <= a.long_rows:
            for c in range(7, a.columns):
                ws.write(r, c, long_text(r, c + 1, a.long_length))
    if a.columns > 7 and a.rows > 0:
        ws.write(a.rows, a.columns - 1, long_text(a.rows, a.columns, a.long_length))
    book.save(a.out)


if __name__ == "__main__":
    main()
