<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>jet</name>
    <message>
        <source>The text of &quot;%1&quot; is in code page %2, which this system cannot convert. Open the file in Access 2000 or later and convert it to the Access 2000 file format, whose text needs no code page.</source>
        <translation>“%1”中的文字使用代码页 %2，本系统无法转换。请在 Access 2000 或更高版本中打开该文件，并转换为 Access 2000 文件格式，这种格式的文字不需要代码页。</translation>
    </message>
</context>
</TS>
