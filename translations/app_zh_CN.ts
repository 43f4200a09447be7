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
        <source>--yes goes with --clear only</source>
        <translation>--yes 只能与 --clear 一起用</translation>
    </message>
    <message>
        <source>The command failed for an unknown reason.</source>
        <translation>操作因未知原因失败。请重试；问题仍在时，请把这条信息告诉系统管理员。</translation>
    </message>
    <message>
        <source>Usage:
  %1 [OPTIONS] WORKBOOK.xls   convert the workbook&apos;s Sheet1 into the product tables
  %1 --clear [--yes]          empty the product tables spda and spdw

Options:
  --clear       empty spda and spdw; asks first on the terminal
  -y, --yes     with --clear: do not ask
  -q, --quiet   print only failures and the summary of the run
  -h, --help    print this help
  --version     print the version

Examples:
  %1 商品.xls
  %1 --quiet 商品.xls &gt;&gt; convert.log
  %1 --clear
  %1 --clear --yes

format.mdb and 目标数据库连接.udl are read from the folder of this program.
Exit status: 0 done, 1 failure, 2 wrong arguments, 3 clearing not confirmed,
130 interrupted (Ctrl-C), 143 stopped by SIGTERM, 129 by SIGHUP.
</source>
        <translation>用法：
  %1 [选项] 工作簿.xls        把工作簿的 Sheet1 转换到商品档案
  %1 --clear [--yes]          清空商品档案（spda 和 spdw 两个表）

选项：
  --clear       清空商品档案；先在终端上询问
  -y, --yes     与 --clear 一起用：不询问，直接清空
  -q, --quiet   只输出错误和本次转换的汇总
  -h, --help    显示本帮助
  --version     显示版本

示例：
  %1 商品.xls
  %1 --quiet 商品.xls &gt;&gt; 转换记录.txt
  %1 --clear
  %1 --clear --yes

format.mdb 和 目标数据库连接.udl 从本程序所在的文件夹读取。
退出状态：0 完成，1 失败，2 参数有误，3 未确认清空，
130 已中断（Ctrl-C），143 被 SIGTERM 停止，129 被 SIGHUP 停止。
</translation>
    </message>
    <message numerus="yes">
        <source>standard output was closed or could not be written: %n line(s) of the run&apos;s output were lost. The run itself went on to its end as reported here; read the result in the database, or run again with the output going to a file.</source>
        <translation>
            <numerusform>标准输出已关闭或无法写入：本次转换有 %n 行输出丢失。转换本身已按这里报告的结果进行到底；请到数据库中查看结果，或把输出重定向到文件后重新转换。</numerusform>
        </translation>
    </message>
</context>
</TS>
