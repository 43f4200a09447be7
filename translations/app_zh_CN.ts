<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>app</name>
    <message>
        <source>unknown option %1</source>
        <translation>没有 %1 这个选项</translation>
    </message>
    <message>
        <source>give one workbook only: more than one was given</source>
        <translation>一次只能转换一个工作簿，但给出了多个</translation>
    </message>
    <message>
        <source>--clear takes no workbook</source>
        <translation>--clear 不需要工作簿</translation>
    </message>
    <message>
        <source>give the workbook to convert, or --clear</source>
        <translation>请给出要转换的工作簿，或者 --clear</translation>
    </message>
    <message>
        <source>The command failed for an unknown reason.</source>
        <translation>操作因未知原因失败。请重试；问题仍在时，请把这条信息告诉系统管理员。</translation>
    </message>
    <message numerus="yes">
        <source>standard output was closed or could not be written: %n line(s) of the run&apos;s output were lost. The run itself went on to its end as reported here; read the result in the database, or run again with the output going to a file.</source>
        <translation>
            <numerusform>标准输出已关闭或无法写入：本次转换有 %n 行输出丢失。转换本身已按这里报告的结果进行到底；请到数据库中查看结果，或把输出重定向到文件后重新转换。</numerusform>
        </translation>
    </message>
    <message>
        <source>--rows goes with --preview only</source>
        <translation>--rows 只能与 --preview 一起用</translation>
    </message>
    <message>
        <source>--sheet goes with a conversion or --preview only</source>
        <translation>--sheet 只能用于转换或与 --preview 一起用</translation>
    </message>
    <message>
        <source>give the workbook to read</source>
        <translation>请给出要读取的工作簿</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 后面需要给出值</translation>
    </message>
    <message>
        <source>--rows takes a number of rows (0 for all), not %1</source>
        <translation>--rows 后面应是行数（0 为全部），而不是 %1</translation>
    </message>
    <message>
        <source>The workbook has no worksheet Sheet1. Choose the worksheet that holds the products:</source>
        <translation>工作簿中没有名为 Sheet1 的工作表。请选择存放商品的工作表：</translation>
    </message>
    <message>
        <source>--dry-run goes with a conversion only</source>
        <translation>--dry-run 只能用于转换</translation>
    </message>
    <message>
        <source>give the worksheet to read with --sheet, for example: --sheet &quot;%1&quot;</source>
        <translation>请用 --sheet 给出要读取的工作表，例如：--sheet &quot;%1&quot;</translation>
    </message>
    <message>
        <source>--clear, --undo-last, --sheets and --preview do not go together</source>
        <translation>--clear、--undo-last、--sheets 和 --preview 不能一起用</translation>
    </message>
    <message>
        <source>--undo-last takes no workbook</source>
        <translation>--undo-last 不需要工作簿</translation>
    </message>
    <message>
        <source>--column goes with a conversion only</source>
        <translation>--column 只能用于转换</translation>
    </message>
    <message>
        <source>--column takes the mapping&apos;s column and the worksheet&apos;s, as in --column 商品条码=条码, not %1</source>
        <translation>--column 要写成“字段对照表的列名=工作表的列名”，例如 --column 商品条码=条码，而不是 %1</translation>
    </message>
    <message>
        <source>to read these columns as the likely matches, convert again with: %1</source>
        <translation>如果这些列就是对应的列，请这样重新转换：%1</translation>
    </message>
    <message>
        <source>--yes goes with --clear or --undo-last only</source>
        <translation>--yes 只能与 --clear 或 --undo-last 一起用</translation>
    </message>
    <message>
        <source>(none: the column stays missing)</source>
        <translation>（不对应，这一列仍然缺少）</translation>
    </message>
    <message>
        <source>The worksheet lacks columns that the mapping names. If the worksheet names them its own way, choose for each one the worksheet&apos;s column that holds it; nothing is converted before you confirm.</source>
        <translation>工作表缺少字段对照表要求的列。如果工作表用了别的列名，请为每一列选出工作表中对应的列；确认之前不会转换任何数据。</translation>
    </message>
    <message>
        <source>--show and --report go with a conversion only</source>
        <translation>--show 和 --report 只能与转换一起用</translation>
    </message>
    <message>
        <source>--show takes a number of rows, not %1</source>
        <translation>--show 后面应是行数，而不是 %1</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>中途失败</translation>
    </message>
    <message>
        <source>trial run finished, nothing was stored</source>
        <translation>试转换完毕，没有存入任何数据</translation>
    </message>
    <message>
        <source>completed</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>trial run interrupted, nothing was stored</source>
        <translation>试转换已中断，没有存入任何数据</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>已中断</translation>
    </message>
    <message>
        <source>--clear asks before it empties the tables, and only a terminal can answer: give --yes to clear without asking.</source>
        <translation>--clear 清空前要先询问，而只有在终端上才能回答：不询问直接清空请加 --yes。</translation>
    </message>
    <message>
        <source>%1 [y/N] </source>
        <translation>%1（输入 y 并回车即清空，直接回车取消）</translation>
    </message>
    <message>
        <source>Run %1 --help for the usage.</source>
        <translation>用法请运行 %1 --help 查看。</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>--undo-last asks before it removes the products, and only a terminal can answer: give --yes to undo without asking.</source>
        <translation>--undo-last 撤销前要先询问，而只有在终端上才能回答：不询问直接撤销请加 --yes。</translation>
    </message>
    <message>
        <source>Usage:
  %1 [OPTIONS] WORKBOOK.xls   convert the workbook&apos;s Sheet1 into the product tables
  %1 --clear [--yes]          empty the product tables spda and spdw
  %1 --undo-last [--yes]      undo the last conversion that is not undone yet
  %1 --sheets WORKBOOK        list the workbook&apos;s worksheets, one per line
  %1 --preview [--sheet NAME] [--rows N] WORKBOOK
                              show the worksheet as the conversion reads it

A workbook is an .xls, .xlsx, .ods or .csv file.

Options:
  --clear       empty spda and spdw; asks first on the terminal
  --undo-last   remove the products that the last run not yet undone stored;
                asks first on the terminal
  -y, --yes     with --clear or --undo-last: do not ask
  -q, --quiet   print only failures and the summary of the run
  --sheet NAME  read the worksheet NAME instead of Sheet1
  --column NAME=COLUMN
                read the mapping&apos;s column NAME from the worksheet&apos;s column COLUMN,
                for a worksheet that names it otherwise; once for each such column
  --sheets      print the names of the workbook&apos;s worksheets
  --preview     print the worksheet table as CSV: the column names as the
                conversion names them, then the rows as it reads them
  --rows N      with --preview: N rows (20 by default, 0 for all)
  --dry-run     a trial run: convert the whole workbook, then undo it; it says
                that nothing was stored
  --show N      print the first N converted rows as they are stored, as CSV
  --report FILE save the run&apos;s report as an .xlsx workbook: the summary, the
                rows skipped as stored already, the in-store codes, the bad cells
  --update-existing
                update the stored products of the workbook&apos;s rows (found by
                their barcode) instead of skipping them
  -h, --help    print this help
  --version     print the version

Examples:
  %1 商品.xls
  %1 --sheet 商品 商品.xlsx
  %1 --column 商品条码=条码 --column 售价=零售价 商品.xls
  %1 --preview --rows 5 商品.csv
  %1 --quiet 商品.xls &gt;&gt; convert.log
  %1 --dry-run --show 5 商品.xls
  %1 --report 转换结果.xlsx 商品.xls
  %1 --update-existing 商品.xls
  %1 --clear
  %1 --clear --yes
  %1 --undo-last

format.mdb and 目标数据库连接.udl are read from %2;
--sheets and --preview read neither.
Exit status: 0 done, 1 failure, 2 wrong arguments, 3 clearing or undoing not
confirmed, 4 nothing to undo, 130 interrupted (Ctrl-C), 143 stopped by SIGTERM,
129 by SIGHUP.
</source>
        <translation>用法：
  %1 [选项] 工作簿.xls        把工作簿的 Sheet1 转换到商品档案
  %1 --clear [--yes]          清空商品档案（spda 和 spdw 两个表）
  %1 --undo-last [--yes]      撤销最近一次尚未撤销的转换
  %1 --sheets 工作簿          列出工作簿中的工作表，每行一个
  %1 --preview [--sheet 名称] [--rows N] 工作簿
                              按转换时读到的内容显示工作表

工作簿可以是 .xls、.xlsx、.ods 或 .csv 文件。

选项：
  --clear       清空商品档案；先在终端上询问
  --undo-last   删除最近一次尚未撤销的转换存入的商品；先在终端上询问
  -y, --yes     与 --clear 或 --undo-last 一起用：不询问，直接执行
  -q, --quiet   只输出错误和本次转换的汇总
  --sheet 名称  读取名为“名称”的工作表，而不是 Sheet1
  --column 名称=列
                工作表中的列名与字段对照表不同时：把工作表的“列”当作字段对照表的“名称”
                读取；每个这样的列写一次
  --sheets      输出工作簿中各工作表的名称
  --preview     以 CSV 输出工作表：先是转换所用的列名，
                再是转换读到的各行
  --rows N      与 --preview 一起用：输出 N 行（默认 20，0 为全部）
  --dry-run     试转换：完整转换一遍后全部撤销，并说明没有存入任何数据
  --show N      以 CSV 输出前 N 条转换后的数据，与存入的一样
  --report 文件 把本次转换的结果保存为 .xlsx 工作簿：汇总、因已有而跳过的行、
                店内码、错误单元格
  --update-existing
                工作簿中已存入的商品（按条码找到）不跳过，而是更新
  -h, --help    显示本帮助
  --version     显示版本

示例：
  %1 商品.xls
  %1 --sheet 商品 商品.xlsx
  %1 --column 商品条码=条码 --column 售价=零售价 商品.xls
  %1 --preview --rows 5 商品.csv
  %1 --quiet 商品.xls &gt;&gt; 转换记录.txt
  %1 --dry-run --show 5 商品.xls
  %1 --report 转换结果.xlsx 商品.xls
  %1 --update-existing 商品.xls
  %1 --clear
  %1 --clear --yes
  %1 --undo-last

字段对照表 format.mdb 和数据库连接文件 目标数据库连接.udl 从 %2 读取；
--sheets 和 --preview 不需要这两个文件。
退出状态：0 完成，1 失败，2 参数有误，3 未确认清空或撤销，4 没有可撤销的转换，
130 已中断（Ctrl-C），143 被 SIGTERM 停止，129 被 SIGHUP 停止。
</translation>
    </message>
    <message>
        <source>--update-existing goes with a conversion only</source>
        <translation>--update-existing 只能用于转换</translation>
    </message>
    <message>
        <source>Undo last run</source>
        <translation>撤销上次转换</translation>
    </message>
    <message>
        <source>Save result</source>
        <translation>保存结果</translation>
    </message>
    <message>
        <source>Save the run&apos;s result</source>
        <translation>保存转换结果</translation>
    </message>
    <message>
        <source>Excel workbook (*.xlsx)</source>
        <translation>Excel 工作簿 (*.xlsx)</translation>
    </message>
    <message>
        <source>result</source>
        <translation>转换结果</translation>
    </message>
    <message>
        <source>The result was saved in %1.</source>
        <translation>转换结果已保存到 %1。</translation>
    </message>
</context>
</TS>
