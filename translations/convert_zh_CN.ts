<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>convert</name>
    <message>
        <source>The mapping names the column &quot;%1&quot; of table %2, which is no column name. Correct its descend in format.mdb: letters, digits and underscores, not beginning with a digit, at most 128 bytes.</source>
        <translation>字段对照表中给表 %2 指定的列名“%1”不是合法的列名。请在字段对照表 format.mdb 中改正该行的 descend：只能用字母、数字和下划线，不能以数字开头，最长 128 字节。</translation>
    </message>
    <message>
        <source>worksheet row %1, column &quot;%2&quot;: &quot;%3&quot; is no integer</source>
        <translation>第 %1 行“%2”：“%3”不是整数</translation>
    </message>
    <message>
        <source>worksheet row %1, column &quot;%2&quot;: &quot;%3&quot; is no number</source>
        <translation>第 %1 行“%2”：“%3”不是数字</translation>
    </message>
    <message numerus="yes">
        <source>The worksheet lacks %n column(s) that the mapping names: %1. Add them to the worksheet, or correct the mapping, and convert again. Nothing has been converted.</source>
        <translation>
            <numerusform>工作表缺少字段对照表要求的 %n 列：%1。请在工作表中添加这些列，或改正字段对照表，然后重新转换。本次没有转换任何数据。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>... and %n more cell(s).</source>
        <translation>
            <numerusform>……另有 %n 个单元格。</numerusform>
        </translation>
    </message>
    <message>
        <source>A trial run needs a database that can undo a whole run, and this target (through ODBC) cannot. Convert without --dry-run, or try the workbook on a copy of the database.</source>
        <translation>试转换需要能撤销整次转换的数据库，而这个目标数据库（通过 ODBC 连接）做不到。请不用 --dry-run 直接转换，或在数据库的副本上试转换。</translation>
    </message>
    <message>
        <source>The target database has no table %1. Create the tables with schema.sql, which is installed with the program, or check that the data-link file names the right database.</source>
        <translation>目标数据库中没有表 %1。请用随程序安装的 schema.sql 建表，或检查数据库连接文件是否指向正确的数据库。</translation>
    </message>
    <message>
        <source>The table %1 of the target database lacks the columns %2, which format.mdb maps. Add them to the table, or correct the mapping in format.mdb.</source>
        <translation>目标数据库的表 %1 中没有字段对照表 format.mdb 所列的列：%2。请在表中添加这些列，或在字段对照表中改正。</translation>
    </message>
    <message>
        <source>The database file &quot;%1&quot; is read-only. Ask the administrator to let the users who convert write it.</source>
        <translation>数据库文件“%1”是只读的，无法修改商品档案。请让管理员给使用本程序的用户开放这个文件的写入权限。</translation>
    </message>
    <message>
        <source>The folder of the database file &quot;%1&quot; is read-only, and the database must write its journal there. Ask the administrator to let the users who convert write the folder.</source>
        <translation>数据库文件“%1”所在的文件夹是只读的，而数据库需要在其中写日志文件。请让管理员给使用本程序的用户开放这个文件夹的写入权限。</translation>
    </message>
    <message>
        <source>The workbook &quot;%1&quot; is open in another program (the lock file %2 lies beside it). Changes not saved there yet are not read: save the workbook in that program first.</source>
        <translation>工作簿“%1”正在被其他程序打开（旁边有锁文件 %2）。那个程序中还没保存的修改不会被读到；请先在那个程序中保存工作簿。</translation>
    </message>
    <message>
        <source>The mapping file format.mdb does not exist, so the columns of %1 are unknown. Write it again from the template installed with the program: k2mapping write %2 %3</source>
        <translation>字段对照表 format.mdb 不存在，无法知道表 %1 各列的来源。请用随程序安装的模板重新生成它：k2mapping write %2 %3</translation>
    </message>
    <message>
        <source>%1, the default port</source>
        <translation>%1，默认端口</translation>
    </message>
    <message>
        <source>%1, port %2</source>
        <translation>%1，端口 %2</translation>
    </message>
    <message>
        <source>The database server (%1) cannot be reached. Check that it is running and that the network reaches it; if it stands elsewhere, correct Data Source in the data-link file %2.</source>
        <translation>连接不上数据库服务器（%1）。请确认服务器已经启动、网络畅通；如果服务器在别的地址，请改正数据库连接文件 %2 中的 Data Source。</translation>
    </message>
    <message>
        <source>The database server (%1) refused the login of user &quot;%2&quot;. Correct User ID and Password in the data-link file %3, or ask the administrator for the login.</source>
        <translation>数据库服务器（%1）拒绝了用户“%2”的登录。请改正数据库连接文件 %3 中的 User ID 和 Password，或向管理员要正确的登录信息。</translation>
    </message>
    <message>
        <source>The database server (%1) has no database &quot;%2&quot; or no such user. Correct Initial Catalog and User ID in the data-link file %3, or ask the administrator to create them.</source>
        <translation>数据库服务器（%1）上没有数据库“%2”，或没有这个用户。请改正数据库连接文件 %3 中的 Initial Catalog 和 User ID，或请管理员建立它们。</translation>
    </message>
    <message>
        <source>The product tables could not be emptied: table %1 refused it. Both tables are left as they were; try again when no other program uses the database.</source>
        <translation>无法清空商品档案：表 %1 拒绝了清空。两个表都保持原样；请在没有其他程序使用数据库时再试。</translation>
    </message>
    <message>
        <source>Clearing was stopped while it waited for another conversion on the same database. Nothing has been cleared.</source>
        <translation>等待同一数据库上的另一次转换时，清空被中断。没有清空任何数据。</translation>
    </message>
    <message>
        <source>Waiting for another conversion or clearing on the same database to end; interrupt to stop waiting.</source>
        <translation>正在等待同一数据库上的另一次转换或清空结束；中断可停止等待。</translation>
    </message>
    <message>
        <source>The database server (%1) accepted the connection but did not answer within Connect Timeout (%2 s): the network to it, or a proxy or firewall on the way, passes no data, or the server is stuck. Check that the server runs and that the network reaches it; if the server is only slow, raise Connect Timeout in the data-link file %3.</source>
        <translation>数据库服务器（%1）接受了连接，却在 Connect Timeout（%2 秒）内没有应答：通往它的网络，或途中的代理、防火墙，不再传递数据，或者服务器卡住了。请确认服务器在运行、网络畅通；如果服务器只是较慢，请加大数据库连接文件 %3 中的 Connect Timeout。</translation>
    </message>
    <message>
        <source> (worksheet %1)</source>
        <translation>（工作表%1）</translation>
    </message>
    <message>
        <source>Rows converted: %1, duplicates skipped: %2.</source>
        <translation>已转换 %1 条，跳过重复 %2 条。</translation>
    </message>
    <message>
        <source>Of the rows converted, %1 had no barcode beginning with 69 and got a generated shop code; converting the same file again adds these %1 again.</source>
        <translation>转换的商品中有 %1 条没有 69 开头的条码，已生成店内码；再次转换同一文件会把这 %1 条再添加一次。</translation>
    </message>
    <message>
        <source>None of the worksheet rows of this run is stored in the database.</source>
        <translation>没有存入任何商品。</translation>
    </message>
    <message numerus="yes">
        <source>%1 worksheet row(s) of this run are stored in the database.</source>
        <translation>
            <numerusform>已存入 %1 条商品。</numerusform>
        </translation>
    </message>
    <message>
        <source>One of them got a generated barcode, its own not beginning with 69: worksheet row %1. Converting the same workbook again adds it once more: remove that row from the workbook before converting again.</source>
        <translation>其中 1 条的条码不以 69 开头，已生成店内码，即工作簿第 %1 行。再次转换同一工作簿会把它再添加一次：请先从工作簿中删去这一行，再重新转换。</translation>
    </message>
    <message>
        <source>%1 of them got a generated barcode, their own not beginning with 69, all within worksheet rows %2–%3. Converting the same workbook again adds them once more: remove those rows from the workbook before converting again.</source>
        <translation>其中 %1 条的条码不以 69 开头，已生成店内码，都在工作簿第 %2–%3 行中。再次转换同一工作簿会把它们再添加一次：请先从工作簿中删去这些行，再重新转换。</translation>
    </message>
    <message>
        <source>No workbook is open for the conversion yet. Choose the workbook with 选择文件 first, then convert.</source>
        <translation>请先点“选择文件”选好工作簿，再转换。</translation>
    </message>
    <message>
        <source>The worksheet&apos;s columns: %1.</source>
        <translation>工作表现有的列：%1。</translation>
    </message>
    <message>
        <source>worksheet row %1, column &quot;%2&quot; is empty</source>
        <translation>第 %1 行“%2”是空的</translation>
    </message>
    <message>
        <source>worksheet row %1, column &quot;%2&quot;: write &quot;%3&quot; as %4</source>
        <translation>第 %1 行“%2”：“%3”请写成 %4</translation>
    </message>
    <message numerus="yes">
        <source>%n cell(s) of the worksheet must hold a number. Correct them in the workbook and convert again; nothing has been converted:</source>
        <translation>
            <numerusform>有 %n 个单元格应填数字。请在工作簿中改正下列单元格后重新转换，本次没有转换任何数据：</numerusform>
        </translation>
    </message>
    <message>
        <source> (barcode in the workbook %1)</source>
        <translation>（原条码 %1）</translation>
    </message>
    <message>
        <source> (in-store code, barcode in the workbook %1)</source>
        <translation>（店内码，原条码 %1）</translation>
    </message>
    <message>
        <source>Row %1 has no barcode and equals in every column the mapping reads the product %2 (barcode %3) converted before: skipped.</source>
        <translation>第 %1 行没有条码，所转换的各列与此前已转换的商品 %2（条码 %3）完全相同，已跳过。</translation>
    </message>
    <message>
        <source>The table %1 of the target database is not the tool&apos;s import journal: it lacks some of the columns %2. The tool does not change it. Rename or remove that table, or ask the administrator to give it these columns (docs/import-journal.md).</source>
        <translation>目标数据库中的表 %1 不是本程序的导入记录表：它缺少 %2 中的某些列。本程序不会修改它。请把该表改名或删除，或请管理员按随程序安装的 schema.sql 为它加上这些列。</translation>
    </message>
    <message>
        <source>The import journal (tables k2_import_run and k2_import_row) is missing, and the database refused to create it. This run goes on without it, but a later run of the same list adds again the rows without a barcode beginning with 69, and this run cannot be undone. Ask the administrator to create the two tables (docs/import-journal.md) or to let this login create tables.</source>
        <translation>数据库中没有导入记录表（k2_import_run 和 k2_import_row），而且数据库不允许创建。本次转换照常进行，但以后再转换同一清单时，没有 69 开头条码的行会被再次添加，本次转换也无法撤销。请管理员用随程序安装的 schema.sql 创建这两张表，或允许本登录用户创建表。</translation>
    </message>
    <message>
        <source>The database said: %1</source>
        <translation>数据库的回答：%1</translation>
    </message>
    <message>
        <source>completed</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>已中断</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>中途失败</translation>
    </message>
    <message>
        <source>did not end (the program was stopped)</source>
        <translation>未正常结束（程序被终止）</translation>
    </message>
    <message>
        <source>Nothing can be undone: the database has no import journal (tables k2_import_run and k2_import_row). Runs are recorded from the first run that finds or creates it.</source>
        <translation>无法撤销：数据库中没有导入记录表（k2_import_run 和 k2_import_row）。从第一次能找到或创建这两张表的转换起，才会记录转换。</translation>
    </message>
    <message>
        <source>Nothing to undo: the import journal records no run that stored rows.</source>
        <translation>没有可撤销的转换：导入记录中没有存入过数据的转换。</translation>
    </message>
    <message>
        <source>Nothing to undo: every run that stored rows has been undone already.</source>
        <translation>没有可撤销的转换：存入过数据的转换都已撤销。</translation>
    </message>
    <message numerus="yes">
        <source>Undo run %1 of %2 (workbook %3, worksheet %4, %5)? It removes the %n product(s) that it stored from spda and spdw.</source>
        <translation>
            <numerusform>撤销 %2 的第 %1 次转换（工作簿 %3，工作表 %4，%5）吗？将从 spda 和 spdw 中删除它存入的 %n 条商品。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n of its products are no longer stored.</source>
        <translation>
            <numerusform>其中 %n 条商品已不在数据库中。</numerusform>
        </translation>
    </message>
    <message>
        <source>Undo was stopped while it waited for another conversion on the same database. Nothing has been undone.</source>
        <translation>撤销在等待同一数据库上的另一次转换时被中断，没有撤销任何数据。</translation>
    </message>
    <message>
        <source>Run %1 is no longer the last run to undo: another program converted or undid a run meanwhile. Nothing has been undone; undo again to see which run is the last now.</source>
        <translation>第 %1 次转换已不是最近一次可撤销的转换：其间另一个程序转换或撤销了数据。没有撤销任何数据；请再次撤销，查看现在最近的一次转换。</translation>
    </message>
    <message numerus="yes">
        <source>Run %1 undone: %n product(s) removed.</source>
        <translation>
            <numerusform>已撤销第 %1 次转换：删除商品 %n 条。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n of its products had been removed already.</source>
        <translation>
            <numerusform>其中 %n 条商品此前已被删除。</numerusform>
        </translation>
    </message>
    <message>
        <source>The database server (%1) has no such database or no such user. Correct the data-link file %2, or ask the administrator to create them.</source>
        <translation>数据库服务器（%1）上没有这个数据库，或没有这个用户。请改正数据库连接文件 %2，或请管理员建立它们。</translation>
    </message>
    <message>
        <source>The mapping reads no column &quot;%1&quot;, which was matched with the worksheet&apos;s column &quot;%2&quot;. The mapping reads: %3.</source>
        <translation>字段对照表中没有“%1”这一列，无法把工作表的“%2”列对应给它。字段对照表读取的列有：%3。</translation>
    </message>
    <message>
        <source>The worksheet has no column &quot;%1&quot;, which was matched with the mapping&apos;s column &quot;%2&quot;. Its columns are: %3.</source>
        <translation>工作表中没有“%1”这一列，无法把它对应给字段对照表的“%2”。工作表的列有：%3。</translation>
    </message>
    <message>
        <source>The worksheet&apos;s column &quot;%1&quot; was matched with two of the mapping&apos;s columns, &quot;%2&quot; and &quot;%3&quot;. Match each of them with a column of its own.</source>
        <translation>工作表的“%1”列同时对应了字段对照表的“%2”和“%3”两列。请给每一列各对应工作表中的一列。</translation>
    </message>
    <message>
        <source>Nothing has been converted.</source>
        <translation>本次没有转换任何数据。</translation>
    </message>
    <message>
        <source>none</source>
        <translation>（无）</translation>
    </message>
    <message>
        <source>&quot;%1&quot; may be &quot;%2&quot;</source>
        <translation>“%1”可能是“%2”</translation>
    </message>
    <message>
        <source>Likely matches: %1.</source>
        <translation>可能的对应：%1。</translation>
    </message>
    <message>
        <source>; </source>
        <translation>；</translation>
    </message>
    <message>
        <source>Of the rows converted, %1 had no barcode beginning with 69 and got a generated shop code; the import journal recognises them when the same file is converted again.</source>
        <translation>转换的商品中有 %1 条没有 69 开头的条码，已生成店内码；再次转换同一文件时，导入记录会认出它们。</translation>
    </message>
    <message>
        <source>Trial run interrupted, nothing was stored: up to here %1 row(s) can be converted, %2 already stored are skipped, %3 of the new ones get an in-store code.</source>
        <translation>试转换已中断，没有存入任何数据：到中断处可转换 %1 条，跳过已有 %2 条，其中 %3 条新商品将生成店内码。</translation>
    </message>
    <message>
        <source>Trial run finished, nothing was stored: %1 row(s) can be converted, %2 already stored are skipped, %3 of the new ones get an in-store code.</source>
        <translation>试转换完毕，没有存入任何数据：可转换 %1 条，跳过已有 %2 条，其中 %3 条新商品将生成店内码。</translation>
    </message>
    <message>
        <source>... the rest does not fit into one worksheet.</source>
        <translation>……其余的行超出了一个工作表能容纳的行数。</translation>
    </message>
    <message>
        <source>The report &quot;%1&quot; could not be written. Choose a folder where you may save files, and a name that ends in .xlsx.</source>
        <translation>无法保存转换结果“%1”。请选择有权限保存文件的文件夹，并用 .xlsx 结尾的文件名。</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>汇总</translation>
    </message>
    <message>
        <source>Item</source>
        <translation>项目</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>内容</translation>
    </message>
    <message>
        <source>Workbook</source>
        <translation>工作簿</translation>
    </message>
    <message>
        <source>Worksheet</source>
        <translation>工作表</translation>
    </message>
    <message>
        <source>Started</source>
        <translation>开始时间</translation>
    </message>
    <message>
        <source>Ended</source>
        <translation>结束时间</translation>
    </message>
    <message>
        <source>Outcome</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>Rows converted</source>
        <translation>已转换</translation>
    </message>
    <message>
        <source>Rows skipped as already stored</source>
        <translation>因已有而跳过</translation>
    </message>
    <message>
        <source>Rows that got an in-store code</source>
        <translation>生成店内码</translation>
    </message>
    <message>
        <source>Bad cells</source>
        <translation>错误单元格</translation>
    </message>
    <message>
        <source>Failure</source>
        <translation>失败原因</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>提醒</translation>
    </message>
    <message>
        <source>Skipped</source>
        <translation>跳过的行</translation>
    </message>
    <message>
        <source>Worksheet row</source>
        <translation>工作表行号</translation>
    </message>
    <message>
        <source>Barcode</source>
        <translation>条码</translation>
    </message>
    <message>
        <source>Why</source>
        <translation>原因</translation>
    </message>
    <message>
        <source>In-store codes</source>
        <translation>店内码</translation>
    </message>
    <message>
        <source>Barcode in the workbook</source>
        <translation>原条码</translation>
    </message>
    <message>
        <source>Stored in-store code</source>
        <translation>存入的店内码</translation>
    </message>
    <message>
        <source>Product number</source>
        <translation>商品编号</translation>
    </message>
    <message>
        <source>Column</source>
        <translation>列</translation>
    </message>
    <message>
        <source>Cell</source>
        <translation>单元格内容</translation>
    </message>
    <message>
        <source>Problem</source>
        <translation>问题</translation>
    </message>
    <message numerus="yes">
        <source>The category column &quot;%1&quot; holds numbers in %n row(s) (rows %2). A number has no leading zeros: 0101 typed as a number reads as 101 and goes into another category. Format the column as text and type its codes again.</source>
        <translation>
            <numerusform>类别列“%1”中有 %n 行是数字（第 %2 行）。数字没有前导零：作为数字输入的 0101 会读成 101，归入别的类别。请把该列设为文本格式，再重新输入类别编码。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n barcode(s) will be stored otherwise than the worksheet writes them (rows %1): blanks and control characters around them are removed, and a barcode beginning with 69 is cut to its first 13 characters.</source>
        <translation>
            <numerusform>有 %n 个条码存入时会与工作表中写的不同（第 %1 行）：去掉前后的空格和控制字符，69 开头的条码只保留前 13 位。</numerusform>
        </translation>
    </message>
    <message>
        <source>The worksheet &quot;%1&quot; holds no product rows below its header: nothing will be converted. Check that it is the worksheet with the products.</source>
        <translation>工作表“%1”在标题行下面没有商品行，不会转换任何数据。请检查选的是否是商品所在的工作表。</translation>
    </message>
    <message numerus="yes">
        <source>It gives the %n product(s) that it updated their earlier values again.</source>
        <translation>
            <numerusform>并把它更新过的 %n 条商品恢复为原来的值。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n updated product(s) have their earlier values again.</source>
        <translation>
            <numerusform>更新过的 %n 条商品已恢复为原来的值。</numerusform>
        </translation>
    </message>
    <message>
        <source>Rows converted: %1, updated: %2, unchanged: %3, duplicates skipped: %4.</source>
        <translation>已转换 %1 条，更新 %2 条，无变化 %3 条，跳过重复 %4 条。</translation>
    </message>
    <message numerus="yes">
        <source>%n stored product(s) have another category in the workbook and keep their product numbers; their rows are named above.</source>
        <translation>
            <numerusform>其中 %n 条已存商品在工作簿中的类别不同，商品编号保持不变，上面列出了这些行。</numerusform>
        </translation>
    </message>
    <message>
        <source>Updating stored products needs the import journal with its column oldvalues, which keeps what an update replaces so that the run can be undone, and the database refused to create it. Nothing has been written. Ask the administrator to create or extend the journal (docs/import-journal.md), or convert without updating.</source>
        <translation>更新已存商品需要带 oldvalues 列的导入记录（它保存更新前的值，以便撤销这次转换），但数据库拒绝创建它。未写入任何数据。请管理员创建或扩充导入记录（见 docs/import-journal.md），或者不选更新直接转换。</translation>
    </message>
    <message>
        <source>Row %1: the workbook gives product %2 (barcode %3) the category %4; the product keeps its number %2.</source>
        <translation>第 %1 行：工作簿把商品 %2（条码 %3）归入类别 %4；商品编号仍为 %2。</translation>
    </message>
    <message>
        <source>The import journal&apos;s old values of product %1 cannot be read, so its update cannot be taken back. Nothing has been undone.</source>
        <translation>导入记录中商品 %1 更新前的值无法读取，无法撤销对它的更新。未撤销任何内容。</translation>
    </message>
    <message>
        <source>%1 had a barcode beginning with 69 that is longer than 13 characters (more digits, a suffix or a blank after it): its first 13 are stored, and the workbook&apos;s barcode differs from the stored one.</source>
        <translation>转换的商品中有 %1 条的条码以 69 开头且长于 13 位（多出数字、带后缀或后面有空格）：只存入了前 13 位，工作簿中的条码与存入的不同。</translation>
    </message>
    <message numerus="yes">
        <source>Whether the %n row(s) converted after them are stored too is unknown: the connection was lost while the database committed them. Look them up in the database before you change the workbook or convert it again.</source>
        <translation>
            <numerusform>在此之后转换的 %n 行是否也已存入，无法得知：数据库提交它们时连接断开了。修改工作簿或再次转换之前，请先在数据库中查看这些行。</numerusform>
        </translation>
    </message>
</context>
</TS>
