#!/usr/bin/python3
"""Writes a realistic Chinese product list as an Excel 97-2003 workbook.

    make_products.py OUT.xls [ROWS] [SEED]

The worksheet "Sheet1" has the columns the default mapping reads: 商品条码,
商品名称, 类别编码, 规格, 单位, 进价, 售价. Most barcodes are 13-digit EAN codes
starting with 69, some are imported goods with other prefixes, a few cells are
empty and a few barcodes repeat. Needs Debian's python3-xlwt.
"""
import random
import sys

import xlwt

CATEGORIES = {
    "01": ("饮料", ["矿泉水", "绿茶", "冰红茶", "橙汁", "可乐", "苏打水", "椰子汁", "酸梅汤"],
           ["瓶", "罐", "箱"], ["330ml", "500ml", "550ml", "1.5L", "2L"]),
    "02": ("休闲零食", ["薯片", "瓜子", "花生", "饼干", "巧克力", "果冻", "牛肉干", "海苔"],
           ["袋", "盒", "包"], ["70g", "100g", "150g", "250g", "500g"]),
    "03": ("日用品", ["洗衣粉", "洗发水", "牙膏", "香皂", "卷纸", "洗洁精", "沐浴露", "牙刷"],
           ["瓶", "支", "提", "块", "个"], ["120g", "400ml", "750ml", "10卷", "1kg"]),
    "04": ("粮油调味", ["大米", "面粉", "花生油", "酱油", "食醋", "食盐", "白糖", "挂面"],
           ["袋", "桶", "瓶", "包"], ["500g", "1kg", "5kg", "5L", "800ml"]),
    "05": ("酒类", ["啤酒", "白酒", "黄酒", "葡萄酒", "米酒"],
           ["瓶", "听", "箱"], ["330ml", "500ml", "750ml", "12听"]),
    "06": ("乳制品", ["纯牛奶", "酸奶", "奶粉", "奶酪", "豆奶"],
           ["盒", "袋", "罐", "箱"], ["250ml", "200g", "400g", "900g", "12盒"]),
}
BRANDS = ["康师傅", "统一", "农夫山泉", "娃哈哈", "伊利", "蒙牛", "青岛", "燕京", "洽洽", "旺旺",
          "金龙鱼", "海天", "立白", "蓝月亮", "中华", "心相印", "五粮液", "古越龙山", "达利园", "好丽友"]
FLAVOURS = ["", "", "", "原味", "香辣", "低糖", "经典", "柠檬味", "草莓味", "特浓", "清爽"]
IMPORT_PREFIXES = ["471", "489", "880", "450", "500", "400", "760", "930"]


def ean13(stem12):
    total = sum(int(d) * (3 if i % 2 else 1) for i, d in enumerate(stem12))
    return stem12 + str((10 - total % 10) % 10)


def main():
    out = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    book = xlwt.Workbook(encoding="utf-8")
    ws = book.add_sheet("Sheet1")
    header = ["商品条码", "商品名称", "类别编码", "规格", "单位", "进价", "售价"]
    for c, h in enumerate(header):
        ws.write(0, c, h)
    seen = []
    for r in range(1, rows + 1):
        code = rng.choice(sorted(CATEGORIES))
        _, goods, units, specs = CATEGORIES[code]
        roll = rng.random()
        if roll < 0.02:
            barcode = ""
        elif roll < 0.04 and seen:
            barcode = rng.choice(seen)
        elif roll < 0.16:
            barcode = ean13(rng.choice(IMPORT_PREFIXES) + "%09d" % rng.randrange(10 ** 9))
        else:
            barcode = ean13("69" + "%010d" % rng.randrange(10 ** 10))
        if barcode:
            seen.append(barcode)
        name = rng.choice(BRANDS) + rng.choice(FLAVOURS) + rng.choice(goods)
        cost = round(rng.uniform(0.8, 180.0), 2)
        price = round(cost * rng.uniform(1.08, 1.6), 1)
        ws.write(r, 0, barcode)
        ws.write(r, 1, name)
        ws.write(r, 2, code + "%02d" % rng.randrange(1, 20))
        ws.write(r, 3, rng.choice(specs))
        ws.write(r, 4, rng.choice(units))
        ws.write(r, 5, cost)
        ws.write(r, 6, price)
    book.save(out)


if __name__ == "__main__":
    main()
