<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>jet</name>
    <message>
        <source>The text of &quot;%1&quot; is in code page %2, which this system cannot convert. Open the file in Access 2000 or later and convert it to the Access 2000 file format, whose text needs no code page.</source>
        <translation>“%1”中的文字使用代码页 %2，本程序无法转换。请在 Access 2000 或更高版本中打开该文件，并转换为 Access 2000 文件格式，这种格式的文字不需要代码页。</translation>
    </message>
    <message>
        <source>The mapping store &quot;%1&quot; does not exist or is not a file.</source>
        <translation>找不到字段对照表“%1”，或它不是文件。请用随程序安装的模板重新生成它（k2mapping write）。</translation>
    </message>
    <message>
        <source>The mapping store &quot;%1&quot; cannot be read: %2.</source>
        <translation>无法读取字段对照表“%1”（%2）。请让管理员给使用本程序的用户开放它的读取权限。</translation>
    </message>
    <message>
        <source>The mapping store &quot;%1&quot; cannot be opened for reading%2.</source>
        <translation>无法打开字段对照表“%1”%2。请让管理员给使用本程序的用户开放它的读取权限。</translation>
    </message>
    <message>
        <source>The mapping store &quot;%1&quot; cannot be read.</source>
        <translation>无法读取字段对照表“%1”。请检查这个文件和磁盘。</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; is not an Access (Jet) database.</source>
        <translation>文件“%1”不是 Access 数据库，不能作为字段对照表。请用随程序安装的模板重新生成 format.mdb（k2mapping write）。</translation>
    </message>
    <message>
        <source>The mapping store &quot;%1&quot; has no table &quot;%2&quot;.</source>
        <translation>字段对照表“%1”中没有表“%2”。请用随程序安装的模板重新生成它（k2mapping write）。</translation>
    </message>
    <message>
        <source>The mapping file &quot;%1&quot; is protected with a database password, which this tool cannot open. Write it again from the template that is installed with the program (k2mapping write).</source>
        <translation>字段对照表“%1”设有数据库密码，本程序无法打开。请用随程序安装的模板重新生成它（k2mapping write）。</translation>
    </message>
    <message>
        <source>The mapping file &quot;%1&quot; is damaged or truncated. Write it again from the template that is installed with the program (k2mapping write).</source>
        <translation>字段对照表“%1”已损坏或不完整。请用随程序安装的模板重新生成它（k2mapping write）。</translation>
    </message>
    <message>
        <source>The mapping file &quot;%1&quot; is too large to be a mapping file. Write it again from the template that is installed with the program (k2mapping write).</source>
        <translation>字段对照表“%1”太大，不可能是字段对照表。请用随程序安装的模板重新生成它（k2mapping write）。</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; is an Access database of a later format than this tool reads. Write format.mdb again from the template that is installed with the program (k2mapping write).</source>
        <translation>文件“%1”是较新格式的 Access 数据库，本程序无法读取。请用随程序安装的模板重新生成 format.mdb（k2mapping write）。</translation>
    </message>
    <message>
        <source>The table &quot;%1&quot; of the mapping file has no column &quot;%2&quot;. Write format.mdb again from the template that is installed with the program (k2mapping write).</source>
        <translation>字段对照表 format.mdb 中的表“%1”没有列“%2”。请用随程序安装的模板重新生成 format.mdb（k2mapping write）。</translation>
    </message>
    <message>
        <source>A value in the mapping file format.mdb is not the number it must be. Correct it in the mapping&apos;s text (k2mapping dump), then write format.mdb again from that text (k2mapping write).</source>
        <translation>字段对照表 format.mdb 中有一个值不是应有的数字。请用 k2mapping dump 导出字段对照表的文本，改正这个值，再用 k2mapping write 重新生成 format.mdb。</translation>
    </message>
    <message>
        <source>The mapping file format.mdb lacks the column &quot;%1&quot; that the program reads. Write format.mdb again from the template that is installed with the program (k2mapping write).</source>
        <translation>字段对照表 format.mdb 缺少程序要读取的列“%1”。请用随程序安装的模板重新生成 format.mdb（k2mapping write）。</translation>
    </message>
    <message>
        <source>the text &quot;%1&quot; is longer than 255 characters</source>
        <translation>文本“%1”超过 255 个字符</translation>
    </message>
    <message>
        <source>the text &quot;%1&quot; is not valid UTF-8</source>
        <translation>文本“%1”不是有效的 UTF-8</translation>
    </message>
    <message>
        <source>the catalog does not fit one page</source>
        <translation>目录放不进一页（程序内部错误，请报告）</translation>
    </message>
    <message>
        <source>the text &quot;%1&quot; has characters that GBK lacks, which a Jet 3 file cannot hold; write a Jet 4 file (leave out --jet3)</source>
        <translation>文本“%1”含有 GBK 中没有的字符，Jet 3 文件无法保存；请写成 Jet 4 文件（去掉 --jet3）</translation>
    </message>
    <message>
        <source>the text &quot;%1&quot; begins with U+FEFF (a byte-order mark), which an Access file cannot hold at the start of a text; remove it</source>
        <translation>文本“%1”以 U+FEFF（字节顺序标记）开头，Access 文件的文本不能以它开头；请删掉它</translation>
    </message>
    <message>
        <source>a row needs %1 bytes, more than the 255 that this Jet 3 writer supports</source>
        <translation>一行需要 %1 字节，超过了 Jet 3 写入支持的 255 字节；请缩短该行的文本，或写成 Jet 4 文件（去掉 --jet3）</translation>
    </message>
    <message>
        <source>a row of %1 bytes does not fit a page</source>
        <translation>一行有 %1 字节，放不进一页；请缩短该行的文本</translation>
    </message>
    <message>
        <source>a table definition does not fit a page</source>
        <translation>表定义放不进一页（程序内部错误，请报告）</translation>
    </message>
</context>
</TS>
