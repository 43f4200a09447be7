<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>data</name>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Worksheet</source>
        <translation>工作表</translation>
    </message>
    <message>
        <source>Row</source>
        <translation>行</translation>
    </message>
    <message>
        <source>Column</source>
        <translation>列</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>表</translation>
    </message>
    <message>
        <source>Table column</source>
        <translation>目标列</translation>
    </message>
    <message>
        <source>Mapping rule</source>
        <translation>对照规则</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>详细信息</translation>
    </message>
    <message>
        <source>workbook</source>
        <translation>工作簿</translation>
    </message>
    <message>
        <source>data-link file</source>
        <translation>数据库连接文件</translation>
    </message>
    <message>
        <source>mapping file format.mdb</source>
        <translation>字段对照表 format.mdb</translation>
    </message>
    <message>
        <source>SQLite database</source>
        <translation>SQLite 数据库</translation>
    </message>
    <message>
        <source>a folder</source>
        <translation>一个文件夹</translation>
    </message>
    <message>
        <source>a named pipe (FIFO)</source>
        <translation>一个命名管道（FIFO）</translation>
    </message>
    <message>
        <source>a device</source>
        <translation>一个设备</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>一个套接字</translation>
    </message>
    <message>
        <source>no regular file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <source>The %1 &quot;%2&quot; is %3, not a file. Give the path of the file itself.</source>
        <translation>%1“%2”是%3，不是文件。请给出该文件本身的路径。</translation>
    </message>
    <message>
        <source>The %1 &quot;%2&quot; is %3 MB, larger than a %1 can be (at most %4 MB). Check that the path names the right file.</source>
        <translation>%1“%2”有 %3 MB，超过了%1的上限（最多 %4 MB）。请检查路径是否指向正确的文件。</translation>
    </message>
    <message>
        <source>This program was built without support for this kind of connection.</source>
        <translation>这个程序编译时没有包含这种连接的支持。请安装完整的程序。</translation>
    </message>
    <message>
        <source>The connection has no connection string, or it names no provider.</source>
        <translation>连接没有连接字符串，或其中没有写明 Provider。</translation>
    </message>
    <message>
        <source>The provider &quot;%1&quot; is not supported for this connection.</source>
        <translation>这种连接不支持 Provider“%1”。</translation>
    </message>
    <message>
        <source>The command stopped because of a fault in the program itself, not in your files or database. Please report it, with the details below, to whoever looks after this program.</source>
        <translation>程序自身出了错，操作已停止（不是您的文件或数据库有问题）。请把这条消息连同下面的详细信息一起报告给负责维护本程序的人员。</translation>
    </message>
    <message>
        <source>&quot;%1&quot;</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
</context>
</TS>
