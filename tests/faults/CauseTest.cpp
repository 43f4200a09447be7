// The common causes of a failed run, each against the first line of its
// message in English and in Chinese: what went wrong and what to do, the
// database's faults not blamed on the workbook, and no English left in the
// Chinese message outside its technical detail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <set>

#include "FaultFixture.h"

using namespace k2test;

namespace {

// The init strings below spell out this same password, and the test searches the output for it. A
// change in one place has to be made in the others, or the search would look for something that
// was not used.
constexpr const char* kPassword = "Secret-pw-42";

// The search resumes behind the inserted value, so a value that contains the key cannot make the
// loop run forever.
std::string fill(std::string s, const std::string& key, const std::string& value) {
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
        s.replace(at, key.size(), value);
    return s;
}

// One proxy that accepts every connection and never answers, for the whole
// test program.
const std::string& silentProxyPort() {
    // The folder is declared before the proxy that writes its output there. Statics are destroyed
    // in reverse order, so the proxy ends while the folder still exists. Both are created at the
    // first call, which spares runs that do not need them.
    static const TempDir dir;
    static const StallProxy proxy("silent", PgServer{}, dir / "proxy.out");
    return proxy.port();
}

struct CauseCase {
    const char* name;
    // Spoils the program folder (SQLite target, default mapping); or, with
    // `postgres`, the data-link file's init string (${PORT}, ${DB} filled in).
    std::function<void(ProgramFolder&)> spoil;
    std::string postgresInit;
    bool unprivileged;             // run as "nobody": root writes any file
    std::string english, chinese;  // parts of the first line
    bool atRow = false;            // a failure of a worksheet row, which names its row
    bool mariadb = false;          // the target on the MariaDB server; postgresInit is for it
    bool clear = false;            // the clear command (--clear --yes) instead of a run
};

// The header that the default mapping expects, as the first element of a JSON array of rows. The
// caller adds the other rows and the closing bracket.
constexpr const char* kHeaderRow =
    R"(["商品条码","商品名称","类别编码","规格","单位","进价","售价"])";

std::vector<CauseCase> cases() {
    namespace fs = std::filesystem;
    const std::string pg = "Provider=PostgreSQL;Data Source=127.0.0.1:${PORT};Initial Catalog=";
    return {
        {"ReadOnlyDatabaseFile",
         [](ProgramFolder& f) { fs::permissions(f / "target.db", fs::perms(0444)); }, "", true,
         "The database file \"target.db\" is read-only", "数据库文件“target.db”是只读的"},
        {"ReadOnlyDatabaseFolder",
         [](ProgramFolder& f) {
             fs::permissions(f / "target.db", fs::perms(0666));
             fs::permissions(f.dir(), fs::perms(0555));
         },
         "", true, "The folder of the database file \"target.db\" is read-only",
         "数据库文件“target.db”所在的文件夹是只读的"},
        {"ServerUnreachable", nullptr,
         "Provider=PostgreSQL;Data Source=127.0.0.1:1;Initial Catalog=${DB};User ID=k2pw;"
         "Password=Secret-pw-42",
         false, "The database server (127.0.0.1, port 1) cannot be reached",
         "连接不上数据库服务器（127.0.0.1，端口 1）"},
        {"ServerAcceptsButNeverAnswers",
         [](ProgramFolder& f) {
             f.writeUdl("Provider=PostgreSQL;Data Source=127.0.0.1:" + silentProxyPort() +
                        ";Initial Catalog=k2;User ID=k2pw;Connect Timeout=1");
         },
         pg + "${DB};User ID=k2pw", false,
         "The database server (127.0.0.1, port ${PROXY}) accepted the connection but did not "
         "answer within Connect Timeout (1 s)",
         "数据库服务器（127.0.0.1，端口 ${PROXY}）接受了连接，却在 Connect Timeout（1 "
         "秒）内没有应答"},
        {"LoginRefused", nullptr, pg + "${DB};User ID=k2pw;Password=Wr0ng-pw", false,
         "refused the login of user \"k2pw\". Correct User ID and Password",
         "拒绝了用户“k2pw”的登录。请改正数据库连接文件 目标数据库连接.udl 中的 User ID 和 "
         "Password"},
        {"UnknownDatabase", nullptr, pg + "k2_no_such_db;User ID=k2pw;Password=Secret-pw-42", false,
         "has no database \"k2_no_such_db\"", "上没有数据库“k2_no_such_db”"},
        {"TableMissing", [](ProgramFolder& f) { f.query("drop table spdw"); }, "", false,
         "The target database has no table spdw. Create the tables with schema.sql",
         "目标数据库中没有表 spdw。请用随程序安装的 schema.sql 建表"},
        {"MappedColumnsMissing",
         [](ProgramFolder& f) {
             f.writeMapping(
                 "k2,spda,1,=spbh(类别编码),objid,,0\n"
                 "k2,spda,2,商品名称,spmc,,40\n"
                 "k2,spda,3,规格,guige,,0\n"
                 "k2,spda,4,单位,danwei,,0\n"
                 "k2,spdw,1,=spbh(),objid,,0\n"
                 "k2,spdw,2,=zdytm(),sptm,,0\n");
         },
         "", false, "The table spda of the target database lacks the columns guige, danwei",
         "目标数据库的表 spda 中没有字段对照表 format.mdb 所列的列：guige、danwei"},
        {"FormatMdbMissing", [](ProgramFolder& f) { fs::remove(f / "format.mdb"); }, "", false,
         "The mapping file format.mdb does not exist", "字段对照表 format.mdb 不存在"},
        {"DamagedWorkbook",
         [](ProgramFolder& f) {
             const std::string book = readFile(f / "products.xls");
             writeFile(f / "products.xls", book.substr(0, book.size() / 2));
         },
         "", false,
         "is damaged or truncated. Open it in the program that made it and save it again",
         "已损坏或不完整。请用制作它的程序打开，然后重新保存"},
        {"PasswordProtectedWorkbook",
         [](ProgramFolder& f) {
             fs::copy_file(fixture("xls/password.xls"), f / "products.xls",
                           fs::copy_options::overwrite_existing);
         },
         "", false, "is protected with a password. Open it in Excel, remove the password",
         "设有密码保护，无法读取。请在 Excel 中打开它，取消密码后重新保存"},
        {"MissingWorksheet",
         [](ProgramFolder& f) {
             // Content decides the kind, not the name: this is an .xlsx.
             fs::copy_file(fixture("formats/openpyxl.xlsx"), f / "products.xls",
                           fs::copy_options::overwrite_existing);
         },
         "", false,
         "has no worksheet named \"Sheet1\"; its worksheets: \"商品\", \"第二页\". Rename the "
         "worksheet that holds the products to Sheet1",
         "中没有名为“Sheet1”的工作表，它的工作表有：“商品”、“第二页”。请把商品所在的工作表改名为 "
         "Sheet1"},
        {"DamagedFormatMdb",
         [](ProgramFolder& f) {
             const std::string mdb = readFile(f / "format.mdb");
             writeFile(f / "format.mdb", mdb.substr(0, mdb.size() - 4096));
         },
         "", false,
         "is damaged or truncated. Write it again from the template that is installed with the "
         "program (k2mapping write)",
         "已损坏或不完整。请用随程序安装的模板重新生成它（k2mapping write）"},
        {"MissingWorkbook", [](ProgramFolder& f) { fs::remove(f / "products.xls"); }, "", false,
         "The workbook \"products.xls\" does not exist. Check its name and folder",
         "找不到工作簿“products.xls”。请检查文件名和文件夹"},
        {"BadCell",
         [](ProgramFolder& f) {
             jsonWorkbook(f / "products.xls",
                          std::string("[") + kHeaderRow +
                              R"(,["6900000000011","甲","0101","","个","贵",1]])");
         },
         "", false, "1 cell(s) of the worksheet must hold a number. Correct them in the workbook",
         "有 1 个单元格应填数字。请在工作簿中改正下列单元格后重新转换"},
        {"MissingWorkbookColumn",
         [](ProgramFolder& f) {
             jsonWorkbook(f / "products.xls",
                          R"([["商品条码","商品名称","类别编码","规格","进价","售价"],)"
                          R"(["6900000000011","甲","0101","",1,1]])");
         },
         "", false, "The worksheet lacks 1 column(s) that the mapping names: \"单位\"",
         "工作表缺少字段对照表要求的 1 列：“单位”"},
        {"RowRefusedByTheDatabase",
         [](ProgramFolder& f) {
             f.query(
                 "create trigger refuse_second before insert on spdw "
                 "when (select count(*) from spdw) >= 1 "
                 "begin select raise(abort, 'refused by the shop''s rule'); end");
         },
         "", false, "The target database SQLite file target.db refused a statement",
         "目标数据库 SQLite 数据库文件 target.db 拒绝执行一条语句", true},
    };
}

// ASCII words that a Chinese message may hold: the names of tables, files
// and settings that the user must type or look for as they are.
bool allowedWord(const std::string& word) {
    static const std::set<std::string> names = {
        "spda", "spdw", "xx", "format.mdb", "schema.sql", "target.db", "udl", "Data", "Source",
        "User", "ID", "Password", "Initial", "Catalog", "k2pw", "k2mapping", "write", "ODBC",
        "Sheet1", "guige", "danwei", "objid", "fvalue", "k2_no_such_db", "Excel", "products.xls",
        "Connect", "Timeout", "SQLite", "sheet",
        // what the data-link file names: the server, the driver, the database
        "SQL", "Server", "k2", "PostgreSQL", "Unicode"};
    return names.count(word) > 0;
}

// The English words left in a Chinese message, outside its detail and the
// values of its places (paths, cells).
std::vector<std::string> englishWords(const std::string& message) {
    std::vector<std::string> words;
    for (const std::string& line : splitLines(message)) {
        // The detail is the last part of a message and quotes drivers and the database in their
        // own language, so the search ends there.
        if (line.starts_with("详细信息：")) break;
        std::string text = line;
        // The position counts bytes, and a Chinese character takes three in UTF-8. In "文件：" the
        // colon is at byte 6, so the line is a place. A colon deeper in the text belongs to a
        // sentence, whose words are still checked.
        if (const auto colon = text.find("："); colon != std::string::npos && colon < 20)
            continue;  // a place: 文件：/path
        // The program's name opens the first line in both languages and would otherwise count as
        // English.
        text = std::regex_replace(text, std::regex("^k2convert-batch: "), "");
        text = std::regex_replace(text, std::regex("(/[^ ，。；]*)"), "");  // paths
        // A word must end in a letter or digit, so "format.mdb" stays whole while a full stop
        // after a word is left out. The second branch catches single letters.
        static const std::regex word("[A-Za-z][A-Za-z0-9_.]*[A-Za-z0-9]|[A-Za-z]");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), word);
             it != std::sregex_iterator(); ++it)
            if (!allowedWord(it->str())) words.push_back(it->str());
    }
    return words;
}

// The causes that a MySQL/MariaDB target shares with the others, with the
// same first lines: the server, the login, the database, the tables.
std::vector<CauseCase> mariadbCases() {
    // Derived from cases() so that the wording is kept in one place and both servers are held to
    // the same messages.
    std::vector<CauseCase> out;
    for (CauseCase c : cases()) {
        const std::string name = c.name;
        if (name == "ServerUnreachable" || name == "LoginRefused" || name == "UnknownDatabase") {
            // The provider's name is the only part of the init string that differs. ${PORT} and
            // ${DB} stay in it and are filled in by the test, which knows the server.
            c.postgresInit = fill(c.postgresInit, "Provider=PostgreSQL", "Provider=MySQLProv");
        } else if (name != "TableMissing" && name != "MappedColumnsMissing") {
            continue;
        }
        // Without this flag the cases with an init string would be sent to PostgreSQL, and the two
        // without one to SQLite.
        c.mariadb = true;
        out.push_back(std::move(c));
    }
    return out;
}

// The server causes through the other providers: SQL Server through
// FreeTDS (whose "Adaptive Server is unavailable or does not exist" is an
// unreachable server), ODBC with the login inside Extended Properties, and
// a MariaDB server that never greets. ${PROXY} accepts and never answers.
std::vector<CauseCase> providerCases() {
    const std::string sqlServer =
        "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Password=Secret-pw-42;"
        "Initial Catalog=k2;";
    const std::string odbc =
        "Provider=MSDASQL.1;Extended Properties=\"DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;"
        "UID=k2pw;";
    CauseCase mariadbSilent{
        "MariadbAcceptsButNeverAnswers",
        nullptr,
        "Provider=MySQLProv;Data Source=127.0.0.1:${PROXY};Initial Catalog=k2;User "
        "ID=k2pw;Connect Timeout=1;Password=Secret-pw-42",
        false,
        "The database server (127.0.0.1, port ${PROXY}) accepted the connection but did not "
        "answer within Connect Timeout (1 s)",
        "数据库服务器（127.0.0.1，端口 ${PROXY}）接受了连接，却在 Connect Timeout（1 "
        "秒）内没有应答"};
    mariadbSilent.mariadb = true;
    return {
        {"SqlServerUnreachable", nullptr, sqlServer + "Data Source=127.0.0.1,1", false,
         "The database server (SQL Server database \"k2\" on 127.0.0.1,1) cannot be reached",
         "连接不上数据库服务器（127.0.0.1,1 上的 SQL Server 数据库“k2”）"},
        {"SqlServerAcceptsButNeverAnswers", nullptr,
         sqlServer + "Connect Timeout=1;Data Source=127.0.0.1,${PROXY}", false,
         "The database server (SQL Server database \"k2\" on 127.0.0.1,${PROXY}) cannot be "
         "reached",
         "连接不上数据库服务器（127.0.0.1,${PROXY} 上的 SQL Server 数据库“k2”）"},
        {"OdbcUnreachable", nullptr, odbc + "PORT=1;DATABASE=k2;Pwd=Secret-pw-42\"", false,
         "cannot be reached. Check that it is running", "连接不上数据库服务器"},
        {"OdbcLoginRefused", nullptr, odbc + "PORT=${PORT};DATABASE=k2;Pwd=Wr0ng-pw\"", false,
         "refused the login of user \"k2pw\". Correct User ID and Password",
         "拒绝了用户“k2pw”的登录。请改正数据库连接文件 目标数据库连接.udl 中的 User ID 和 "
         "Password"},
        {"OdbcUnknownDatabase", nullptr,
         odbc + "PORT=${PORT};DATABASE=k2_no_such_db;Pwd=Secret-pw-42\"", false,
         "has no database \"k2_no_such_db\"", "上没有数据库“k2_no_such_db”"},
        mariadbSilent,
    };
}

// The causes that the clear command meets too, with the run's first lines.
std::vector<CauseCase> clearCases() {
    const std::pair<std::string, const char*> names[] = {
        {"ReadOnlyDatabaseFile", "ClearingAReadOnlyDatabaseFile"},
        {"ReadOnlyDatabaseFolder", "ClearingInAReadOnlyDatabaseFolder"},
        {"TableMissing", "ClearingWithoutTableSpdw"},
    };
    std::vector<CauseCase> out;
    for (CauseCase c : cases()) {
        for (const auto& [run, clearing] : names) {
            if (c.name != run) continue;
            c.name = clearing;
            c.clear = true;
            out.push_back(c);
        }
    }
    return out;
}

class Cause : public ::testing::TestWithParam<CauseCase> {};

// GoogleTest puts this into the test's name, so a case name may hold letters and digits and must
// be unique within its suite.
std::string caseName(const ::testing::TestParamInfo<CauseCase>& info) {
    return info.param.name;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Common, Cause, ::testing::ValuesIn(cases()), caseName);
INSTANTIATE_TEST_SUITE_P(Mariadb, Cause, ::testing::ValuesIn(mariadbCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Providers, Cause, ::testing::ValuesIn(providerCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Clear, Cause, ::testing::ValuesIn(clearCases()), caseName);

TEST_P(Cause, HasAFirstLineThatSaysWhatToDoInEnglishAndInChinese) {
    const CauseCase& c = GetParam();
    ProgramFolder folder;
    folder.writeDefaultMapping();
    if (c.mariadb) {
        const MyServer my = sharedMyServer();
        if (!my.available()) GTEST_SKIP() << "no MariaDB server (K2_MY_SOCKET unset)";
        folder.useMariadb(my);
        if (!c.postgresInit.empty())
            folder.writeUdl(
                fill(fill(fill(c.postgresInit, "${PORT}", my.port), "${DB}", folder.database()),
                     "${PROXY}", silentProxyPort()));
    } else if (!c.postgresInit.empty()) {
        const PgServer pg = sharedPgServer();
        if (!pg.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
        folder.usePostgres(pg, "", "k2pw");
        folder.writeUdl(
            fill(fill(fill(c.postgresInit, "${PORT}", pg.port), "${DB}", folder.database()),
                 "${PROXY}", silentProxyPort()));
    } else {
        folder.useSqlite();
    }
    const std::string book = makeWorkbook(folder / "products.xls", 3);
    std::string prefix;
    if (c.unprivileged && geteuid() == 0) {
        prefix = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- ";
        if (run(prefix + "true").exitCode != 0) GTEST_SKIP() << "cannot drop privileges";
        std::filesystem::permissions(folder.dir(), std::filesystem::perms(0777));
    }
    if (c.spoil) c.spoil(folder);

    for (const char* language : {"en", "zh_CN"}) {
        // Standard error alone.
        const std::string what = c.clear ? std::string("--clear --yes") : shellQuote(book);
        const CommandResult r =
            run("(" + prefix + "env LANGUAGE=" + language + " " + shellQuote(folder.batch()) + " " +
                what + " 2>&1 >/dev/null < /dev/null)");
        const auto lines = splitLines(r.output);
        ASSERT_FALSE(lines.empty()) << language;
        const std::string& first = lines.front();
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_TRUE(first.starts_with("k2convert-batch: ")) << r.output;
        std::string expected = language[0] == 'e' ? c.english : c.chinese;
        if (expected.find("${PROXY}") != std::string::npos)
            expected = fill(expected, "${PROXY}", silentProxyPort());
        EXPECT_NE(first.find(expected), std::string::npos) << language << ":\n" << r.output;
        // The database's fault does not blame a worksheet row; a row's own
        // failure names it as a place.
        EXPECT_EQ(hasPlace(r.output, language[0] == 'e' ? "Row" : "行"), c.atRow) << r.output;
        EXPECT_EQ(r.output.find(kPassword), std::string::npos) << r.output;
        // A path appears once: on the file line, the headline names the file.
        const std::string file = placeOf(r.output, language[0] == 'e' ? "File" : "文件");
        if (!file.empty()) {
            EXPECT_EQ(countOf(r.output, file), 1u) << r.output;
        }
        if (language[0] == 'z') {
            EXPECT_EQ(englishWords(r.output), std::vector<std::string>{}) << r.output;
        }
        RecordProperty(std::string("message_") + language, r.output);
    }
    std::filesystem::permissions(folder.dir(), std::filesystem::perms(0755));
}
