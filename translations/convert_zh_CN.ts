<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>convert</name>
    <message>
        <source>The mapping names the column &quot;%1&quot; of table %2, which is no column name. Correct its descend in format.mdb: letters, digits and underscores, not beginning with a digit, at most 128 bytes.</source>
        <translation>字段对照表中给表 %2 指定的列名“%1”不是合法的列名。请在 format.mdb 中改正该行的 descend：只能用字母、数字和下划线，不能以数字开头，最长 128 字节。</translation>
    </message>
    <message numerus="yes">
        <source>%n worksheet row(s) of this run are stored in the database.</source>
        <translation>
            <numerusform>本次转换已有 %n 行工作表数据存入数据库。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Converting the same workbook again adds once more the %n of them whose barcode was generated (no barcode starting with 69): remove those rows from the workbook before converting again.</source>
        <translation>
            <numerusform>其中 %n 行的条码是自动生成的（条码不以 69 开头）；再次转换同一工作簿会把它们再添加一次：请先从工作簿中删去这些行，再重新转换。</numerusform>
        </translation>
    </message>
    <message>
        <source>worksheet row %1, column &quot;%2&quot;: &quot;%3&quot; is no integer</source>
        <translation>工作表第 %1 行，列“%2”：“%3”不是整数</translation>
    </message>
    <message>
        <source>worksheet row %1, column &quot;%2&quot;: &quot;%3&quot; is no number</source>
        <translation>工作表第 %1 行，列“%2”：“%3”不是数字</translation>
    </message>
    <message numerus="yes">
        <source>The worksheet lacks %n column(s) that the mapping names: %1. Add them to the worksheet, or correct the mapping, and convert again. Nothing has been converted.</source>
        <translation>
            <numerusform>工作表缺少字段对照表要求的 %n 列：%1。请在工作表中添加这些列，或改正字段对照表，然后重新转换。本次没有转换任何数据。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n cell(s) of the worksheet cannot be read as the mapping asks. Correct them in the workbook and convert again; nothing has been converted.</source>
        <translation>
            <numerusform>工作表中有 %n 个单元格无法按字段对照表的类型读取。请在工作簿中改正后重新转换；本次没有转换任何数据。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>... and %n more cell(s).</source>
        <translation>
            <numerusform>……另有 %n 个单元格。</numerusform>
        </translation>
    </message>
</context>
</TS>
