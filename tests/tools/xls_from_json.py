#!/usr/bin/python3
"""Writes an Excel 97-2003 workbook with python3-xlwt from a JSON description.

    xls_from_json.py OUT.xls < description.json

The description is {"sheets": [{"name": "Sheet1", "rows": [[cell, ...], ...]}]}
or, for a single worksheet "Sheet1", just {"rows": [...]}. A string cell is
text, a number cell is a number, null leaves the cell empty, and
{"date": [y, m, d]} is a date cell.
"""
import datetime
import json
import sys

import xlwt


def main():
    out = sys.argv[1]
    desc = json.load(sys.stdin)
    sheets = desc.get("sheets") or [{"name": "Sheet1", "rows": desc["rows"]}]
    book = xlwt.Workbook(encoding="utf-8")
    date_style = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    for sheet in sheets:
        ws = book.add_sheet(sheet["name"])
        for r, row in enumerate(sheet["rows"]):
            for c, value in enumerate(row):
                if value is None:
                    continue
                if isinstance(value, dict) and "date" in value:
                    ws.write(r, c, datetime.date(*value["date"]), date_style)
                else:
                    ws.write(r, c, value)
    book.save(out)


if __name__ == "__main__":
    main()
