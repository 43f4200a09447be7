<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>tools</name>
    <message>
        <source>line %1: %2</source>
        <translation>第 %1 行：%2</translation>
    </message>
    <message>
        <source>a quoted field is not closed</source>
        <translation>带引号的字段缺少结尾的引号</translation>
    </message>
    <message>
        <source>text follows the closing quote of a field</source>
        <translation>字段结尾的引号后面还有文字</translation>
    </message>
    <message>
        <source>a quote inside an unquoted field</source>
        <translation>不带引号的字段中有引号</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; is not a 32-bit integer</source>
        <translation>%1 的值“%2”不是 32 位整数</translation>
    </message>
    <message>
        <source>descend &quot;%1&quot; is not a column name; a column name must be letters, digits and underscores, not beginning with a digit, at most 128 bytes</source>
        <translation>descend 的值“%1”不是列名；列名只能由字母、数字和下划线组成，不能以数字开头，最多 128 字节</translation>
    </message>
    <message>
        <source>a NUL byte, which a mapping store cannot hold in a text</source>
        <translation>有一个空字符（NUL），字段对照表的文本中不能保存它</translation>
    </message>
    <message>
        <source>the header line %1 is missing</source>
        <translation>缺少标题行 %1</translation>
    </message>
    <message>
        <source>the header line must be %1</source>
        <translation>标题行必须是 %1</translation>
    </message>
    <message>
        <source>%1 fields, but the header has %2</source>
        <translation>有 %1 个字段，但标题行有 %2 个</translation>
    </message>
    <message>
        <source>usage: k2mapping write [--force] [--jet3] [--uncompressed] [--unchecked-descend]
                       MAPPING.csv OUT.mdb
       k2mapping dump IN.mdb

write  makes a new Access database (Jet 4 unless --jet3) holding the table
       tabledef from a UTF-8 CSV with the header
       fver,ftable,fid,source,descend,ftype,fwidth
       An empty field is a null; &quot;&quot; is empty text. OUT is not replaced
       unless --force is given. --uncompressed stores all text as UCS-2.
       A descend of a k2 row must be a column name (letters, digits and
       underscores); --unchecked-descend writes any text, for testing readers.
dump   prints the tabledef of a Jet 3 or Jet 4 database as CSV in the same form.
</source>
        <translation>用法：k2mapping write [--force] [--jet3] [--uncompressed] [--unchecked-descend]
                       映射.csv 输出.mdb
      k2mapping dump 输入.mdb

write  从 UTF-8 编码的 CSV 文件新建一个 Access 数据库（不加 --jet3 时为 Jet 4），
       其中有表 tabledef。CSV 的标题行为
       fver,ftable,fid,source,descend,ftype,fwidth
       空字段为空值（null）；&quot;&quot; 为空文本。不加 --force 时不替换已有的输出文件。
       --uncompressed 把所有文本存为 UCS-2。
       k2 行的 descend 必须是列名（字母、数字和下划线）；
       --unchecked-descend 写入任意文本，用于测试读取程序。
dump   把 Jet 3 或 Jet 4 数据库中的 tabledef 以同样格式的 CSV 输出。
</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>未知的选项 %1</translation>
    </message>
    <message>
        <source>%1: cannot be read</source>
        <translation>%1：无法读取</translation>
    </message>
    <message>
        <source>%1 already exists; give --force to replace it</source>
        <translation>%1 已经存在；要替换它请加 --force</translation>
    </message>
    <message>
        <source>%1: cannot be written</source>
        <translation>%1：无法写入</translation>
    </message>
    <message>
        <source>%1: cannot be written: %2</source>
        <translation>%1：无法写入：%2</translation>
    </message>
    <message>
        <source>unknown command %1</source>
        <translation>未知的命令 %1</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1，%2</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
</context>
</TS>
