<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>workbook</name>
    <message>
        <source>The worksheet &quot;%1&quot; of the workbook &quot;%2&quot; holds a cell in a record of Excel 2.x (%3), which this tool does not read. Open the workbook in Excel or LibreOffice and save it again as an Excel 97–2003 workbook (*.xls).</source>
        <translation>工作簿“%2”的工作表“%1”中有一个单元格以 Excel 2.x 的记录（%3）保存，本程序无法读取。请用 Excel 或 LibreOffice 打开该工作簿，另存为 Excel 97–2003 工作簿（*.xls）。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; is written in code page %2, which this tool cannot convert. Open it in Excel or LibreOffice and save it again as an Excel 97–2003 workbook (*.xls).</source>
        <translation>工作簿“%1”使用代码页 %2 编写，本程序无法转换。请用 Excel 或 LibreOffice 打开它，另存为 Excel 97–2003 工作簿（*.xls）。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; is an Excel 2.x–4.0 worksheet, a format too old for this tool to read. Open it in Excel or LibreOffice and save it again as an Excel 97–2003 workbook (*.xls); then it can be read.</source>
        <translation>工作簿“%1”是 Excel 2.x–4.0 工作表，格式太旧，本程序无法读取。请用 Excel 或 LibreOffice 打开它，另存为 Excel 97–2003 工作簿（*.xls）后即可读取。</translation>
    </message>
    <message>
        <source>The CSV file &quot;%1&quot; is larger than 1 GB and is not read. Split it into smaller files.</source>
        <translation>CSV 文件“%1”大于 1 GB，不予读取。请把它拆分成较小的文件。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; cannot be read. Check that you may read it.</source>
        <translation>无法读取工作簿“%1”。请检查您是否有权限读取它。</translation>
    </message>
    <message>
        <source>The CSV file &quot;%1&quot; has more than 1,048,576 rows or 16,384 columns, which no worksheet holds. Split it into smaller files.</source>
        <translation>CSV 文件“%1”超过 1,048,576 行或 16,384 列，工作表容纳不下。请把它拆分成较小的文件。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; is refused: its repeated rows or cells reach past row 1,048,576, column 16,384 or 50 million cells. Remove the repeated rows and cells below and right of the data, and save it again.</source>
        <translation>工作簿“%1”不予读取：其中重复的行或单元格超出第 1,048,576 行、第 16,384 列或 5000 万个单元格。请删除数据下方和右侧重复的行和单元格，然后重新保存。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; is damaged or truncated. Open it in the program that made it and save it again.</source>
        <translation>工作簿“%1”已损坏或不完整。请用制作它的程序打开，然后重新保存。</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; is a zip package but no workbook (a document or an archive?). This tool reads Excel workbooks (.xls, .xlsx), OpenDocument spreadsheets (.ods) and CSV text files (.csv); choose one of these.</source>
        <translation>文件“%1”是 zip 压缩包，但不是工作簿（可能是文档或压缩档案）。本程序读取 Excel 工作簿（.xls、.xlsx）、OpenDocument 电子表格（.ods）和 CSV 文本文件（.csv），请选择其中一种文件。</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; is no workbook of a kind this tool reads. It reads Excel workbooks (.xls, .xlsx), OpenDocument spreadsheets (.ods) and CSV text files (.csv); save the data in one of these and choose that file.</source>
        <translation>文件“%1”不是本程序能读取的工作簿。本程序读取 Excel 工作簿（.xls、.xlsx）、OpenDocument 电子表格（.ods）和 CSV 文本文件（.csv）；请把数据保存为其中一种格式，再选择该文件。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; has a cell beyond row 1,048,576 or column 16,384, which no worksheet holds. Open it in the program that made it and save it again.</source>
        <translation>工作簿“%1”中有超出第 1,048,576 行或第 16,384 列的单元格，工作表容纳不下。请用制作它的程序打开，然后重新保存。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; is refused: one of its parts expands to %2 MB, more than a workbook holds. Save the data again in a new workbook.</source>
        <translation>工作簿“%1”不予读取：其中一部分解压后达 %2 MB，超出工作簿应有的大小。请把数据另存到新的工作簿中。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; holds a document type declaration, which no spreadsheet program writes, and is not read. Save the data again in a new workbook.</source>
        <translation>工作簿“%1”含有文档类型声明，电子表格程序不会写入这种内容，因此不予读取。请把数据另存到新的工作簿中。</translation>
    </message>
    <message>
        <source>No workbook file is given (the path is empty). Choose the workbook with 选择文件.</source>
        <translation>没有给出工作簿文件（路径为空）。请用“选择文件”选择工作簿。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; does not exist. Check its name and folder, or choose it again.</source>
        <translation>找不到工作簿“%1”。请检查文件名和文件夹，或重新选择。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is a folder, not a workbook file. Choose a workbook inside it.</source>
        <translation>“%1”是文件夹，不是工作簿文件。请选择其中的工作簿。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; is an empty file, not a workbook. Choose the file that holds the products.</source>
        <translation>工作簿“%1”是空文件，不是工作簿。请选择存有商品的文件。</translation>
    </message>
    <message>
        <source>The worksheet &quot;%1&quot; of the workbook &quot;%2&quot; has no column &quot;%3&quot;. Add the column to the worksheet&apos;s first row, or correct the mapping in format.mdb.</source>
        <translation>工作簿“%2”的工作表“%1”中没有“%3”这一列。请在工作表的第一行添加这一列，或在字段对照表 format.mdb 中改正。</translation>
    </message>
    <message>
        <source>A cell in the column &quot;%1&quot; of the worksheet &quot;%2&quot; holds no whole number, but its field needs one. Correct the cell in the workbook and convert again.</source>
        <translation>工作表“%2”中“%1”列的一个单元格不是整数，而对应的字段需要整数。请在工作簿中改正这个单元格，然后重新转换。</translation>
    </message>
    <message>
        <source>A cell in the column &quot;%1&quot; of the worksheet &quot;%2&quot; holds no number, but its field needs one. Correct the cell in the workbook and convert again.</source>
        <translation>工作表“%2”中“%1”列的一个单元格不是数字，而对应的字段需要数字。请在工作簿中改正这个单元格，然后重新转换。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; has no worksheet named &quot;%2&quot;; it has no worksheets. Choose the workbook that holds the products.</source>
        <translation>工作簿“%1”中没有名为“%2”的工作表，它没有任何工作表。请选择存有商品的工作簿。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; has no worksheet named &quot;%2&quot;; its worksheets: %3. Rename the worksheet that holds the products to %2, or choose the worksheet to read.</source>
        <translation>工作簿“%1”中没有名为“%2”的工作表，它的工作表有：%3。请把商品所在的工作表改名为 %2，或选择要读取的工作表。</translation>
    </message>
    <message>
        <source>The worksheet &quot;%1&quot; of the workbook &quot;%2&quot; is damaged or truncated. Open the workbook in the program that made it and save it again.</source>
        <translation>工作簿“%2”的工作表“%1”已损坏或不完整。请用制作它的程序打开工作簿，然后重新保存。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; is not an Excel 97–2003 workbook. Open it in the program that made it and save it as &quot;Excel 97–2003 workbook (*.xls)&quot;.</source>
        <translation>工作簿“%1”不是 Excel 97–2003 工作簿。请用制作它的程序打开，另存为“Excel 97–2003 工作簿（*.xls）”。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; is protected with a password. Open it in Excel, remove the password and save it again; then it can be read.</source>
        <translation>工作簿“%1”设有密码保护，无法读取。请在 Excel 中打开它，取消密码后重新保存，然后再转换。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; is refused: its worksheet holds more than %2 cells with values (repeated rows and cells counted), more than a real workbook of its size (%3) holds. Remove the rows and cells below and right of the products (repeated or filled-down values), or split the products into smaller workbooks, and save it again.</source>
        <translation>工作簿“%1”不予读取：其工作表中有值的单元格超过 %2 个（重复的行和单元格也计算在内），超出了同样大小（%3）的真实工作簿所能容纳的数量。请删除商品下方和右侧的行与单元格（重复或向下填充的值），或把商品分到几个较小的工作簿中，然后重新保存。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; is refused: it holds more than %2 texts, more than a real workbook of its size (%3) holds. Open it in the program that made it and save it again, or split the products into smaller workbooks.</source>
        <translation>工作簿“%1”不予读取：其中的文本超过 %2 条，超出了同样大小（%3）的真实工作簿所能容纳的数量。请用制作它的程序打开并重新保存，或把商品分到几个较小的工作簿中。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; is refused: its texts come to more than %2 MB, more than a real workbook of its size (%3) holds. Remove the overlong texts (runs of blanks, repeated text), or split the products into smaller workbooks, and save it again.</source>
        <translation>工作簿“%1”不予读取：其中的文本合计超过 %2 MB，超出了同样大小（%3）的真实工作簿所能容纳的数量。请删除过长的文本（成串的空格、重复的文字），或把商品分到几个较小的工作簿中，然后重新保存。</translation>
    </message>
    <message>
        <source>The CSV file &quot;%1&quot; holds a NUL byte in line %2, which no text holds. Open it in the program that made it and save it again as CSV text, or remove the NUL bytes.</source>
        <translation>CSV 文件“%1”的第 %2 行含有 NUL 字节，文本中不应有这种字节。请用制作它的程序打开，重新另存为 CSV 文本，或删除其中的 NUL 字节。</translation>
    </message>
</context>
</TS>
