<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>workbook</name>
    <message>
        <source>The worksheet &quot;%1&quot; of the workbook &quot;%2&quot; holds a cell in a record of Excel 2.x (%3), which this tool does not read. Open the workbook in Excel or LibreOffice and save it again as an Excel 97–2003 workbook (*.xls).</source>
        <translation>工作簿“%2”的工作表“%1”中有一个单元格以 Excel 2.x 的记录（%3）保存，本工具无法读取。请用 Excel 或 LibreOffice 打开该工作簿，另存为 Excel 97–2003 工作簿（*.xls）。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; is written in code page %2, which this tool cannot convert. Open it in Excel or LibreOffice and save it again as an Excel 97–2003 workbook (*.xls).</source>
        <translation>工作簿“%1”使用代码页 %2 编写，本工具无法转换。请用 Excel 或 LibreOffice 打开它，另存为 Excel 97–2003 工作簿（*.xls）。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; is an Excel 2.x–4.0 worksheet, a format too old for this tool to read. Open it in Excel or LibreOffice and save it again as an Excel 97–2003 workbook (*.xls); then it can be read.</source>
        <translation>工作簿“%1”是 Excel 2.x–4.0 工作表，格式太旧，本工具无法读取。请用 Excel 或 LibreOffice 打开它，另存为 Excel 97–2003 工作簿（*.xls）后即可读取。</translation>
    </message>
</context>
</TS>
