<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>target</name>
    <message>
        <source>The data-link file %1 holds no connection string.</source>
        <translation>数据库连接文件 %1 中没有连接字符串。请用随程序安装的模板重写它，最后一行写上 Provider=…;Data Source=…。</translation>
    </message>
    <message>
        <source>The data-link file %1 does not exist.</source>
        <translation>找不到数据库连接文件 %1。请在程序文件夹中放好数据库连接文件“目标数据库连接.udl”，写明要连接的数据库。</translation>
    </message>
    <message>
        <source>The data-link file %1 cannot be read: %2.</source>
        <translation>无法读取数据库连接文件 %1（%2）。请让管理员给使用本程序的用户开放它的读取权限。</translation>
    </message>
    <message>
        <source>The data-link file %1 cannot be read.</source>
        <translation>无法读取数据库连接文件 %1。请检查这个文件和磁盘。</translation>
    </message>
    <message>
        <source>The target database %1 does not exist.</source>
        <translation>找不到目标数据库 %1。请改正数据库连接文件中的 Data Source，或用随程序安装的 schema.sql 建立数据库。</translation>
    </message>
    <message>
        <source>The target database %1 does not let this user write to it. Ask the administrator to let the users who convert write the database.</source>
        <translation>目标数据库 %1 不允许当前用户写入。请让管理员给使用本程序的用户开放数据库的写入权限。</translation>
    </message>
    <message>
        <source>The target database %1 lost its connection. Check that the database server runs and the network reaches it, then convert again.</source>
        <translation>与目标数据库 %1 的连接断开了。请确认数据库服务器正在运行、网络畅通，然后重新转换。</translation>
    </message>
    <message>
        <source>The target database %1 refused a value that does not fit its column. Correct the value in the workbook, or ask the administrator to widen the column.</source>
        <translation>目标数据库 %1 拒绝了一个放不进对应列的值。请在工作簿中改正这个值，或请管理员加宽这一列。</translation>
    </message>
    <message>
        <source>The target database %1 refused a statement. Ask the administrator to look at the details below.</source>
        <translation>目标数据库 %1 拒绝执行一条语句。请把下面的详细信息交给管理员查看。</translation>
    </message>
    <message>
        <source>the statement &quot;%1&quot;: %2</source>
        <translation>语句“%1”：%2</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>The target connection string names no data-link file.</source>
        <translation>目标连接没有指定数据库连接文件。</translation>
    </message>
    <message>
        <source>The data-link file %1 cannot be used: %2</source>
        <translation>数据库连接文件 %1 无法使用：%2</translation>
    </message>
    <message>
        <source>The port &quot;%1&quot; in %2 is not a port number.</source>
        <translation>%2 中的端口“%1”不是端口号。请在数据库连接文件中写 1 到 65,535 之间的数字。</translation>
    </message>
    <message>
        <source>the local server</source>
        <translation>本机服务器</translation>
    </message>
    <message>
        <source>PostgreSQL database &quot;%1&quot; on %2</source>
        <translation>%2 上的 PostgreSQL 数据库“%1”</translation>
    </message>
    <message>
        <source>the socket %1</source>
        <translation>套接字 %1</translation>
    </message>
    <message>
        <source>MySQL database &quot;%1&quot; on %2</source>
        <translation>%2 上的 MySQL 数据库“%1”</translation>
    </message>
    <message>
        <source>The SQLite provider needs a Data Source naming the database file.</source>
        <translation>SQLite 连接需要在 Data Source 中写明数据库文件。</translation>
    </message>
    <message>
        <source>SQLite file %1</source>
        <translation>SQLite 数据库文件 %1</translation>
    </message>
    <message>
        <source>Windows integrated login (Integrated Security=SSPI) is not supported here: the data-link file must give a User ID and a Password for SQL Server.</source>
        <translation>这里不支持 Windows 集成登录（Integrated Security=SSPI）：请在数据库连接文件中写明 SQL Server 的 User ID 和 Password。</translation>
    </message>
    <message>
        <source>The ODBC provider needs a Data Source naming an ODBC data source, or Extended Properties naming a DSN or a DRIVER.</source>
        <translation>ODBC 连接需要在 Data Source 中写明 ODBC 数据源，或在 Extended Properties 中写明 DSN 或 DRIVER。</translation>
    </message>
    <message>
        <source>It names no provider.</source>
        <translation>其中没有写明 Provider。</translation>
    </message>
    <message>
        <source>Its provider &quot;%1&quot; opens an Access file, and an Access file cannot be the target database here.</source>
        <translation>其中的 Provider“%1”打开的是 Access 文件，而 Access 文件在这里不能作为目标数据库。</translation>
    </message>
    <message>
        <source>Its provider &quot;%1&quot; is not supported here (supported: SQL Server, ODBC, PostgreSQL, MySQL, SQLite).</source>
        <translation>这里不支持其中的 Provider“%1”（支持：SQL Server、ODBC、PostgreSQL、MySQL、SQLite）。</translation>
    </message>
    <message>
        <source>The statement was not run: the command was interrupted.</source>
        <translation>语句没有执行：命令已被中断。</translation>
    </message>
    <message>
        <source>Its %1 &quot;%2&quot; is no number of seconds. Write a whole number, such as %3, or leave the setting out.</source>
        <translation>其中的 %1“%2”不是秒数。请写一个整数，例如 %3，或删去这一设置。</translation>
    </message>
    <message>
        <source>The target database %1 did not finish a statement within the command timeout: it waited for a lock that another program holds (the statement and the table are below). Convert again when that program is done, or raise Command Timeout in the data-link file.</source>
        <translation>目标数据库 %1 没有在命令超时内完成一条语句：它在等待另一个程序占用的锁（语句和表见下）。请在那个程序结束后重新转换，或在数据库连接文件中加大 Command Timeout。</translation>
    </message>
    <message>
        <source>The target database %1 cannot be opened. Check the connection settings in the data-link file.</source>
        <translation>无法打开目标数据库 %1。请检查数据库连接文件中的连接设置。</translation>
    </message>
    <message>
        <source>The target database %1 did not answer a statement within the command timeout (%2 s): the network to its server, or a proxy or firewall on the way, has stopped passing data, or the server is stuck. Check that the server runs and that the network reaches it, then convert again; if the server is only slow, raise Command Timeout in the data-link file.</source>
        <translation>目标数据库 %1 在命令超时（%2 秒）内没有应答一条语句：通往数据库服务器的网络，或途中的代理、防火墙，已不再传递数据，或者服务器卡住了。请确认服务器在运行、网络畅通，然后重新转换；如果服务器只是较慢，请加大数据库连接文件中的 Command Timeout。</translation>
    </message>
    <message>
        <source>The target database %1 did not answer a statement on the table %3 within the command timeout (%2 s): the network to its server, or a proxy or firewall on the way, has stopped passing data, or the server is stuck. Check that the server runs and that the network reaches it, then convert again; if the server is only slow, raise Command Timeout in the data-link file.</source>
        <translation>目标数据库 %1 在命令超时（%2 秒）内没有应答对表 %3 的一条语句：通往数据库服务器的网络，或途中的代理、防火墙，已不再传递数据，或者服务器卡住了。请确认服务器在运行、网络畅通，然后重新转换；如果服务器只是较慢，请加大数据库连接文件中的 Command Timeout。</translation>
    </message>
    <message>
        <source>A cell holds a NUL character, which a PostgreSQL database cannot store in a text. Remove the character from the cell in the workbook and convert again.</source>
        <translation>有一个单元格含有空字符（NUL），PostgreSQL 数据库无法在文本中保存它。请在工作簿中删掉这个单元格里的该字符，然后重新转换。</translation>
    </message>
    <message>
        <source>SQL Server database &quot;%1&quot; on %2</source>
        <translation>%2 上的 SQL Server 数据库“%1”</translation>
    </message>
    <message>
        <source>ODBC data source &quot;%1&quot;</source>
        <translation>ODBC 数据源“%1”</translation>
    </message>
    <message>
        <source>ODBC file data source %1</source>
        <translation>ODBC 文件数据源 %1</translation>
    </message>
    <message>
        <source>ODBC driver &quot;%1&quot;</source>
        <translation>ODBC 驱动程序“%1”</translation>
    </message>
    <message>
        <source>%1 on %2</source>
        <translation>%2 上的 %1</translation>
    </message>
    <message>
        <source>%1, database &quot;%2&quot;</source>
        <translation>%1，数据库“%2”</translation>
    </message>
    <message>
        <source>The library %1, which this program needs for this kind of database, cannot be loaded. Install it, or the package of the database&apos;s client library, and try again.</source>
        <translation>无法加载连接这种数据库所需的程序库 %1。请安装它（或这种数据库的客户端程序库软件包）后再试。</translation>
    </message>
    <message>
        <source>The data-link file %1 holds a NUL character in its connection string, which no connection string holds. Write it again from the template installed with the program.</source>
        <translation>数据库连接文件 %1 的连接字符串中含有 NUL 字符，连接字符串中不应有这种字符。请用随程序安装的模板重写它。</translation>
    </message>
    <message>
        <source>The target database %1 cannot be opened: the database driver %2 is not installed. Ask the administrator to install the package %3.</source>
        <translation>无法打开目标数据库 %1：没有安装数据库驱动 %2。请让管理员安装软件包 %3。</translation>
    </message>
</context>
</TS>
