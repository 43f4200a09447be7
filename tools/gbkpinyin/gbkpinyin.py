#!/usr/bin/python3
"""Builds text/GbkSyllableIndex.cpp, the character table of GetIMCode.

For every GBK code in the three Chinese character areas the code is decoded with glibc's
CP936 converter (the one the program itself uses), the character's Mandarin readings are
looked up in the Unicode Han database, and the first reading that reduces to a syllable of
the inventory (PinyinSyllables in text/IMCode.cpp) becomes the entry. A few characters are
fixed by hand. The result is checked against the table's invariants; any broken invariant
stops the generator without writing the file.

Usage: gbkpinyin.py [--unihan FILE] [--syllables text/IMCode.cpp] [--output FILE]
Run by `ninja regen-gbkpinyin` in a build folder.
"""

import argparse
import bz2
import ctypes
import ctypes.util
import os
import re
import sys
import unicodedata

LEAD_FIRST, LEAD_LAST = 0x81, 0xFE
TRAIL_FIRST, TRAIL_LAST = 0x40, 0xFE
TRAIL_COUNT = TRAIL_LAST - TRAIL_FIRST + 1  # 191, column 0x7F included
LEAD_COUNT = LEAD_LAST - LEAD_FIRST + 1  # 126

# Reading fields in the order they are tried; kMandarin is the usual reading.
READING_FIELDS = ["kMandarin", "kTGHZ2013", "kXHC1983", "kHanyuPinlu", "kHanyuPinyin"]

# Syllables of the inventory that no character may name.
UNNAMED = {"lia", "", "jv", "qv", "xv"}

# Characters whose entry is fixed whatever the database says: the telling rows, and the
# three characters of the GB 2312 area that have no entry (their readings "gei", "fo" and
# a reading the inventory lacks for the radical).
FIXED = {
    0xB0A1: "a",  # 啊
    0xD6D0: "zhong",  # 中
    0xB9FA: "guo",  # 国
    0xBBFA: "ji",  # 机
    0xC7C5: "qiao",  # 桥
    0xD2AA: "yao",  # 要
    0xB7F1: "fou",  # 否
    0xC5AE: "nv",  # 女
    0xC2C0: "lv",  # 吕
    0xC2D4: "lue",  # 略
    0xE0C7: "dia",  # 嗲
    0xDAC0: "ei",  # 诶
    0xC1A9: "liang",  # 俩
    0xD0D0: "hang",  # 行
    0xB3A4: "zhang",  # 长
    0xC1CB: "le",  # 了
    0x8140: "yu",  # 丂
    0xB8F8: None,  # 给
    0xB7F0: None,  # 佛
    0xF7D4: None,  # 髟
}
NO_ENTRY_GB2312 = {0xB7F0, 0xB8F8, 0xF7D4}

# The alphabetical run 1..393 with the four entries that stand out of place.
OUT_OF_PLACE = {85: "fou", 92: "ji", 127: "qiao", 220: "yao"}
TAIL = ["ei", "m", "n", "dia", "cen", "nou", "jv", "qv", "xv", "lv", "nv"]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def in_gb2312_area(lead, trail):
    return 0xB0 <= lead <= 0xF7 and 0xA1 <= trail <= 0xFE


def in_area(lead, trail):
    """The three areas where GBK places Chinese characters and the table may hold entries."""
    if trail == 0x7F:
        return False
    if in_gb2312_area(lead, trail):
        return True
    if 0x81 <= lead <= 0xA0 and 0x40 <= trail <= 0xFE:
        return True
    return 0xAA <= lead <= 0xFD and 0x40 <= trail <= 0xA0


def area_name(lead, trail):
    if in_gb2312_area(lead, trail):
        return "GB 2312 (B0..F7 x A1..FE)"
    if lead <= 0xA0:
        return "81..A0 x 40..FE"
    return "AA..FD x 40..A0"


# --- the syllable inventory ------------------------------------------------------------

def read_inventory(path):
    text = open(path, encoding="utf-8").read()
    m = re.search(r"// syllables-begin(.*?)// syllables-end", text, re.S)
    check(m is not None, f"{path}: the syllable list markers are missing")
    body = re.sub(r"//[^\n]*", "", m.group(1))
    words = re.findall(r'"([^"]*)"', body)
    return [None] + words  # index 1..405


def check_inventory(inv):
    check(len(inv) == 406, f"the inventory has {len(inv) - 1} entries, not 405")
    words = inv[1:]
    for i, w in enumerate(words, 1):
        check(re.fullmatch(r"[a-z]{0,6}", w) is not None, f"entry {i} {w!r} is not 0..6 small letters")
    check(inv[394] == "", "entry 394 is not empty")
    check(inv[395:] == TAIL, "entries 395..405 are not the added syllables in their order")
    check(len(set(words)) == len(words), "a syllable occurs twice")
    for i, w in OUT_OF_PLACE.items():
        check(inv[i] == w, f"entry {i} is {inv[i]!r}, not {w!r}")
    run = [inv[i] for i in range(1, 394) if i not in OUT_OF_PLACE]
    check(run == sorted(run), "entries 1..393 are not alphabetical outside the four out of place")
    check("gei" not in words and "fo" not in words, "the inventory has gei or fo")
    longest = max(len(w) for w in words)
    check(sorted(w for w in words if len(w) == longest) == ["chuang", "shuang", "zhuang"],
          "the longest entries are not chuang, shuang and zhuang")


# --- readings --------------------------------------------------------------------------

TONED_U_DIAERESIS = "üǖǘǚǜ"


def toneless(reading):
    """A reading with its tone marks removed, ü written as "v"; None if not pinyin."""
    r = reading.strip().lower()
    for ch in TONED_U_DIAERESIS:
        r = r.replace(ch, "v")
    r = r.replace("u\u0308", "v")
    r = "".join(c for c in unicodedata.normalize("NFD", r) if not unicodedata.combining(c))
    r = r.replace("ê", "e")
    if not re.fullmatch(r"[a-z]+", r):
        return None
    # ü after j, q, x and y is written u; lüe and nüe are lue and nue.
    if r[0] in "jqxy":
        r = r[0] + r[1:].replace("v", "u")
    r = {"lve": "lue", "nve": "nue"}.get(r, r)
    return r


def readings_of(fields):
    """Every reading of one character, in the order the fields are tried."""
    out = []
    for name in READING_FIELDS:
        value = fields.get(name)
        if not value:
            continue
        for item in value.split():
            if name == "kHanyuPinlu":
                item = item.split("(")[0]
                out.append(item)
            elif ":" in item:
                out.extend(item.split(":", 1)[1].split(","))
            else:
                out.append(item)
    return out


def read_unihan(path):
    table = {}
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if not line.startswith("U+"):
                continue
            code, field, value = line.rstrip("\n").split("\t", 2)
            if field in READING_FIELDS:
                table.setdefault(int(code[2:], 16), {})[field] = value
    return table


# --- code page 936 through glibc -------------------------------------------------------

class Cp936:
    def __init__(self):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.iconv_open = libc.iconv_open
        self.iconv_open.restype = ctypes.c_void_p
        self.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.iconv = libc.iconv
        self.iconv.restype = ctypes.c_size_t
        self.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
        self.cd = self.iconv_open(b"UTF-32LE", b"CP936")
        check(self.cd not in (None, ctypes.c_void_p(-1).value), "glibc has no CP936 converter")

    def decode(self, data):
        """The code points of data, or None when CP936 does not assign it."""
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(64)
        inptr = ctypes.c_char_p(ctypes.addressof(inbuf))
        outptr = ctypes.c_char_p(ctypes.addressof(outbuf))
        inleft = ctypes.c_size_t(len(data))
        outleft = ctypes.c_size_t(64)
        self.iconv(self.cd, None, None, None, None)
        r = self.iconv(self.cd, ctypes.byref(inptr), ctypes.byref(inleft),
                       ctypes.byref(outptr), ctypes.byref(outleft))
        if r == ctypes.c_size_t(-1).value or inleft.value != 0:
            return None
        raw = outbuf.raw[: 64 - outleft.value]
        return [int.from_bytes(raw[i:i + 4], "little") for i in range(0, len(raw), 4)]


# --- the table -------------------------------------------------------------------------

def build(inv, unihan, cp936):
    index = {w: i for i, w in enumerate(inv) if i > 0 and w not in UNNAMED}
    values = [0] * (LEAD_COUNT * TRAIL_COUNT)
    assigned_gb2312 = []
    for lead in range(LEAD_FIRST, LEAD_LAST + 1):
        for trail in range(TRAIL_FIRST, TRAIL_LAST + 1):
            code = lead << 8 | trail
            if not in_area(lead, trail):
                check(code not in FIXED, f"fixed character {code:04X} lies outside the areas")
                continue
            cps = cp936.decode(bytes([lead, trail]))
            if in_gb2312_area(lead, trail) and cps is not None:
                assigned_gb2312.append(code)
            if code in FIXED:
                syllable = FIXED[code]
                value = 0 if syllable is None else index[syllable]
            else:
                value = 0
                if cps is not None and len(cps) == 1:
                    for reading in readings_of(unihan.get(cps[0], {})):
                        syllable = toneless(reading)
                        if syllable in index:
                            value = index[syllable]
                            break
            values[(lead - LEAD_FIRST) * TRAIL_COUNT + (trail - TRAIL_FIRST)] = value
    return values, assigned_gb2312


def value_at(values, code):
    return values[((code >> 8) - LEAD_FIRST) * TRAIL_COUNT + ((code & 0xFF) - TRAIL_FIRST)]


def check_table(inv, values, assigned_gb2312):
    check(len(values) == 24066, "the table does not have 126 x 191 values")
    for pos, v in enumerate(values):
        lead, trail = LEAD_FIRST + pos // TRAIL_COUNT, TRAIL_FIRST + pos % TRAIL_COUNT
        check(0 <= v <= 405, f"value {v} at {lead:02X}{trail:02X} is out of range")
        if v:
            check(in_area(lead, trail), f"entry at {lead:02X}{trail:02X} lies outside the areas")
            check(inv[v] not in UNNAMED, f"{lead:02X}{trail:02X} names {inv[v]!r}")
            check(not (0xA1 <= lead <= 0xA9) and lead != 0xFE and trail != 0x7F,
                  f"entry at {lead:02X}{trail:02X} in a row or column that holds none")
    for code, syllable in FIXED.items():
        got = value_at(values, code)
        want = 0 if syllable is None else inv.index(syllable)
        check(got == want, f"{code:04X} holds {got}, not {want}")
    check(len(assigned_gb2312) == 6763, f"CP936 assigns {len(assigned_gb2312)} GB 2312 characters")
    missing = [c for c in assigned_gb2312 if value_at(values, c) == 0 and c not in NO_ENTRY_GB2312]
    check(not missing, "GB 2312 characters without an entry: " +
          " ".join(f"{c:04X}" for c in missing))


def counts(values):
    per_area = {}
    for pos, v in enumerate(values):
        if v:
            lead, trail = LEAD_FIRST + pos // TRAIL_COUNT, TRAIL_FIRST + pos % TRAIL_COUNT
            name = area_name(lead, trail)
            per_area[name] = per_area.get(name, 0) + 1
    return per_area


def write(path, inv, values, per_area, unihan_path):
    lines = [
        "// Generated by tools/gbkpinyin/gbkpinyin.py from " + os.path.basename(unihan_path) + "; do not edit.",
        "// Regenerate: /usr/bin/python3 tools/gbkpinyin/gbkpinyin.py (or `ninja regen-gbkpinyin`).",
        "//",
        "// GetIMCode's character table: for lead byte L (0x81..0xFE) and trail byte T",
        "// (0x40..0xFE) the value at (L - 0x81) * 191 + (T - 0x40) is the index of the",
        "// character's reading in PinyinSyllables, 0 for no entry.",
    ]
    for name in sorted(per_area):
        lines.append(f"// Entries in {name}: {per_area[name]}.")
    lines += [
        "",
        '#include "text/IMCode.h"',
        "",
        "namespace k2::text {",
        "",
        "// clang-format off",
        "const std::uint16_t GbkSyllableIndex[kGbkLeadCount * kGbkTrailCount] = {",
    ]
    for r in range(LEAD_COUNT):
        row = values[r * TRAIL_COUNT:(r + 1) * TRAIL_COUNT]
        lines.append(f"    // lead byte 0x{LEAD_FIRST + r:02X}")
        for start in range(0, TRAIL_COUNT, 16):
            chunk = row[start:start + 16]
            lines.append("    " + ",".join(str(v) for v in chunk) + ",")
    lines += ["};", "// clang-format on", "", "}  // namespace k2::text", ""]
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    os.replace(tmp, path)


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--unihan", default="/usr/share/unicode/Unihan_Readings.txt.bz2")
    ap.add_argument("--syllables", default=os.path.join(root, "text", "IMCode.cpp"))
    ap.add_argument("--output", default=os.path.join(root, "text", "GbkSyllableIndex.cpp"))
    args = ap.parse_args()
    try:
        inv = read_inventory(args.syllables)
        check_inventory(inv)
        values, assigned = build(inv, read_unihan(args.unihan), Cp936())
        check_table(inv, values, assigned)
    except Failure as e:
        print(f"gbkpinyin: {e}", file=sys.stderr)
        return 1
    per_area = counts(values)
    write(args.output, inv, values, per_area, args.unihan)
    for name in sorted(per_area):
        print(f"gbkpinyin: {name}: {per_area[name]} entries")
    print(f"gbkpinyin: {sum(per_area.values())} entries written to {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
