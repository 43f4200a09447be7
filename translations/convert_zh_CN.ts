<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>convert</name>
    <message>
        <source>The mapping names the column &quot;%1&quot; of table %2, which is no column name. Correct its descend in format.mdb: letters, digits and underscores, not beginning with a digit, at most 128 bytes.</source>
        <translation>字段对照表中给表 %2 指定的列名“%1”不是合法的列名。请在 format.mdb 中改正该行的 descend：只能用字母、数字和下划线，不能以数字开头，最长 128 字节。</translation>
    </message>
</context>
</TS>
