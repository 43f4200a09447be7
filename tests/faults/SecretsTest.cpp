// A password in the data-link file never shows: whatever fails, with every
// provider, it is in no message, not on standard output or standard error,
// and in no file that the batch command writes; and the batch cannot be
// dumped while it holds one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "FaultFixture.h"

using namespace k2test;

namespace {

const char* kRight = "Secret-pw-42";  // k2pw's on both test servers

// The target the case's folder is made for; the init string then names it
// or spoils it.
enum class Server { Postgres, Mariadb, Sqlite };

struct SecretCase {
    const char* name;
    // The init string; ${PORT} (the server's), ${DB}, ${DIR} (the program
    // folder) and ${SILENT} (a port that accepts and never answers) are
    // filled in.
    std::string init;
    std::string secret;
    std::string args = "BOOK";  // BOOK, GOODBOOK or SECRETBOOK
    int exitCode = 1;
    std::string expected;  // part of the output
    Server server = Server::Postgres;
    bool lockedByAnotherWriter = false;  // another program holds SQLite's write lock
};

// One proxy that accepts every connection and never answers, for the whole
// test program.
const std::string& silentProxyPort() {
    static const TempDir dir;
    static const StallProxy proxy("silent", PgServer{}, dir / "proxy.out");
    return proxy.port();
}

// The search goes on behind the inserted value, so a value that contains the key is not filled
// again and the loop ends.
std::string fill(std::string s, const std::string& key, const std::string& value) {
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
        s.replace(at, key.size(), value);
    return s;
}

// Right for ASCII only, where each character is its byte and a zero: "pw" becomes 70 00 77 00.
std::string utf16le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// The forms a password takes in the texts that the program builds: as
// written, and in an ODBC string (a "}" doubled inside braces).
std::vector<std::string> forms(const std::string& secret) {
    std::string quoted;
    for (char c : secret) {
        quoted += c;
        if (c == '}') quoted += '}';
    }
    return {secret, quoted, utf16le(secret)};
}

const std::string kPg = "Provider=PostgreSQL;Data Source=127.0.0.1:${PORT};Initial Catalog=${DB};";
const std::string kOdbc =
    "Provider=MSDASQL.1;Extended Properties=\"DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;"
    "PORT=${PORT};DATABASE=${DB};";
const std::string kMy = "Provider=MySQLProv;Data Source=127.0.0.1:${PORT};Initial Catalog=${DB};";
const std::string kSqlServer = "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;";

std::vector<SecretCase> cases() {
    return {
        {"WrongPasswordWithQuotesAndSemicolon", kPg + "User ID=k2pw;Password=\"Wr0ng;pw'7\"",
         "Wr0ng;pw'7", "BOOK", 1, "cannot be opened"},
        {"UserNameEqualToThePassword", kPg + "User ID=Secret-pw-42;Password=Secret-pw-42", kRight,
         "BOOK", 1, "cannot be opened"},
        {"UnreachableServer",
         "Provider=PostgreSQL;Data Source=127.0.0.1:1;Initial Catalog=${DB};User "
         "ID=k2pw;Password=" +
             std::string(kRight),
         kRight, "BOOK", 1, "cannot be opened"},
        {"UnknownDatabase",
         "Provider=PostgreSQL;Data Source=127.0.0.1:${PORT};Initial Catalog=k2_no_such_db;User "
         "ID=k2pw;Password=" +
             std::string(kRight),
         kRight, "BOOK", 1, "k2_no_such_db"},
        {"StatementRejectedInTheMiddleOfARun", kPg + "User ID=k2pw;Password=" + kRight, kRight,
         "BOOK", 1, "numeric field overflow"},
        {"ClearingWithAWrongPassword", kPg + "User ID=k2pw;Password=Wr0ng-clear-9", "Wr0ng-clear-9",
         "--clear --yes", 1, "cannot be opened"},
        {"CompletedRunAndClearing", kPg + "User ID=k2pw;Password=" + kRight, kRight, "GOODBOOK", 0,
         "档案转换完毕！"},
        {"OdbcWrongPassword", kOdbc + "UID=k2pw;PWD=Wr0ng-odbc-7\"", "Wr0ng-odbc-7", "BOOK", 1,
         "cannot be opened"},
        {"OdbcStatementRejected", kOdbc + "UID=k2pw;PWD=" + kRight + "\"", kRight, "BOOK", 1,
         "overflow"},
        // Every cause that each provider can meet here, and one text that no
        // layer knows for a secret: a worksheet cell that holds the password.
        {"PostgresServerAcceptsButNeverAnswers",
         "Provider=PostgreSQL;Data Source=127.0.0.1:${SILENT};Initial Catalog=${DB};User "
         "ID=k2pw;Connect Timeout=1;Password=" +
             std::string(kRight),
         kRight, "BOOK", 1, "did not answer"},
        {"PostgresPasswordInAWorksheetCell", kPg + "User ID=k2pw;Password=" + kRight, kRight,
         "SECRETBOOK", 1, "****"},
        {"MariadbUnreachable",
         "Provider=MySQLProv;Data Source=127.0.0.1:1;Initial Catalog=${DB};User ID=k2pw;Password=" +
             std::string(kRight),
         kRight, "BOOK", 1, "cannot be reached", Server::Mariadb},
        {"MariadbLoginRefused", kMy + "User ID=k2pw;Password=\"Wr0ng;my'5\"", "Wr0ng;my'5", "BOOK",
         1, "refused the login of user \"k2pw\"", Server::Mariadb},
        {"MariadbUnknownDatabase",
         "Provider=MySQLProv;Data Source=127.0.0.1:${PORT};Initial Catalog=k2_no_such_db;User "
         "ID=k2pw;Password=" +
             std::string(kRight),
         kRight, "BOOK", 1, "has no database \"k2_no_such_db\"", Server::Mariadb},
        {"MariadbServerAcceptsButNeverAnswers",
         "Provider=MySQLProv;Data Source=127.0.0.1:${SILENT};Initial Catalog=${DB};User "
         "ID=k2pw;Connect Timeout=1;Password=" +
             std::string(kRight),
         kRight, "BOOK", 1, "did not answer", Server::Mariadb},
        {"MariadbStatementRejected", kMy + "User ID=k2pw;Password=" + kRight, kRight, "BOOK", 1,
         "Out of range", Server::Mariadb},
        {"MariadbCompletedRunAndClearing", kMy + "User ID=k2pw;Password=" + kRight, kRight,
         "GOODBOOK", 0, "档案转换完毕！", Server::Mariadb},
        // The ODBC string that the program builds holds the password, in
        // braces where it has a ";" or a "}".
        {"SqlServerUnreachable",
         kSqlServer + "Password=\"Secr}et;pw-42\";Initial Catalog=k2;Data Source=127.0.0.1,1",
         "Secr}et;pw-42", "BOOK", 1, "cannot be reached", Server::Sqlite},
        {"SqlServerNeverAnswers",
         kSqlServer + "Password=Secr}et-pw-43;Initial Catalog=k2;Connect Timeout=1;Data "
                      "Source=127.0.0.1,${SILENT}",
         "Secr}et-pw-43", "BOOK", 1, "cannot be reached", Server::Sqlite},
        {"OdbcPwdInsideExtendedPropertiesUnreachable",
         "Provider=MSDASQL.1;Extended Properties=\"DRIVER={PostgreSQL "
         "Unicode};SERVER=127.0.0.1;PORT=1;DATABASE=${DB};UID=k2pw;Pwd=" +
             std::string(kRight) + "\"",
         kRight, "BOOK", 1, "cannot be reached"},
        {"OdbcPwdInBracesLoginRefused", kOdbc + "UID=k2pw;Pwd={Wr0ng;odbc}}8}\"", "Wr0ng;odbc}8",
         "BOOK", 1, "refused the login of user \"k2pw\""},
        {"OdbcUnknownDatabase",
         "Provider=MSDASQL.1;Extended Properties=\"DRIVER={PostgreSQL "
         "Unicode};SERVER=127.0.0.1;PORT=${PORT};DATABASE=k2_no_such_db;UID=k2pw;Pwd=" +
             std::string(kRight) + "\"",
         kRight, "BOOK", 1, "has no database \"k2_no_such_db\""},
        {"OdbcNeverAnswers",
         "Provider=MSDASQL.1;Connect Timeout=1;Extended Properties=\"DRIVER={PostgreSQL "
         "Unicode};SERVER=127.0.0.1;PORT=${SILENT};DATABASE=${DB};UID=k2pw;Pwd=" +
             std::string(kRight) + "\"",
         kRight, "BOOK", 1, "cannot be reached"},
        // SQLite takes no password, but a data-link file may carry one.
        {"SqliteMissingFile",
         "Provider=SQLite;Data Source=${DIR}/none/target.db;Password=" + std::string(kRight),
         kRight, "BOOK", 1, "target.db", Server::Sqlite},
        {"SqliteLockedByAnotherWriter",
         "Provider=SQLite;Data Source=${DIR}/target.db;Command Timeout=1;Password=" +
             std::string(kRight),
         kRight, "BOOK", 1, "database is locked", Server::Sqlite, true},
        {"SqlitePasswordInAWorksheetCell",
         "Provider=SQLite;Data Source=${DIR}/target.db;Password=" + std::string(kRight), kRight,
         "SECRETBOOK", 1, "****", Server::Sqlite},
    };
}

class Secrets : public ::testing::TestWithParam<SecretCase> {};

// GoogleTest wants unique names of letters and digits here, so a new case needs such a name.
std::string caseName(const ::testing::TestParamInfo<SecretCase>& info) {
    return info.param.name;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Failures, Secrets, ::testing::ValuesIn(cases()), caseName);

TEST_P(Secrets, ThePasswordIsInNoMessageAndNoFileTheToolWrites) {
    const SecretCase& c = GetParam();
    const PgServer pg = sharedPgServer();
    const MyServer my = sharedMyServer();
    ProgramFolder folder;
    folder.writeDefaultMapping();
    std::string port;
    if (c.server == Server::Postgres) {
        if (!pg.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
        folder.usePostgres(pg, "", "k2pw");
        port = pg.port;
    } else if (c.server == Server::Mariadb) {
        if (!my.available()) GTEST_SKIP() << "no MariaDB server (K2_MY_SOCKET unset)";
        folder.useMariadb(my);
        port = my.port;
    } else {
        folder.useSqlite();
    }
    std::string init = fill(fill(c.init, "${PORT}", port), "${DB}", folder.database());
    init = fill(fill(init, "${DIR}", folder.dir().string()), "${SILENT}", silentProxyPort());
    folder.writeUdl(init);
    // The third row's price does not fit the target's NUMERIC(14,4).
    const std::string book = jsonWorkbook(folder / "products.xls", R"([
        ["商品条码","商品名称","类别编码","规格","单位","进价","售价"],
        ["6900000000001","绿茶","0101","500ml","瓶",2.5,3.5],
        ["6900000000002","红茶","0101","500ml","瓶",2.5,3.5],
        ["6900000000003","贵茶","0101","500ml","瓶",1e20,3.5]])");
    const std::string good = makeWorkbook(folder / "good.xls", 3);
    // A price cell that holds the password: the list of bad cells shows its
    // value. It is the user's file, outside the program's folder.
    const TempDir books;
    const std::string secretBook = jsonWorkbook(
        books / "secret.xls", R"([["商品条码","商品名称","类别编码","规格","单位","进价","售价"],
        ["6900000000001","绿茶","0101","500ml","瓶",)" +
                                  jsonString(c.secret) + R"(,3.5]])");
    std::string args = fill(c.args, "GOODBOOK", shellQuote(good));
    args = fill(fill(args, "SECRETBOOK", shellQuote(secretBook)), "BOOK", shellQuote(book));

    std::unique_ptr<Child> writer;
    if (c.lockedByAnotherWriter) {
        writer = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/python3", "-c",
                                     "import sqlite3, sys, time\n"
                                     "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                     "c.execute('begin immediate')\n"
                                     "print('held', flush=True)\n"
                                     "time.sleep(3600)\n",
                                     folder.database()},
            (folder / "writer.out").string());
        while (writer->running() &&
               readFile(folder / "writer.out").find("held") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(writer->running()) << readFile(folder / "writer.out");
    }
    CommandResult r = folder.runBatch(args);
    writer.reset();
    if (c.exitCode == 0) {
        const CommandResult clear = folder.runBatch("--clear --yes");
        EXPECT_EQ(clear.exitCode, 0) << clear.output;
        r.output += clear.output;
    }
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
    for (const std::string& form : forms(c.secret))
        EXPECT_EQ(r.output.find(form), std::string::npos) << r.output;
    RecordProperty("message", r.output);

    // Nothing that the run left in its folder holds the password, in any form.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.dir())) {
        if (!entry.is_regular_file() || entry.path().filename() == "目标数据库连接.udl") continue;
        const std::string bytes = readFile(entry.path());
        for (const std::string& form : forms(c.secret))
            EXPECT_EQ(bytes.find(form), std::string::npos) << entry.path();
    }
}

// From the moment it has read a data-link file with a password, the batch
// cannot be dumped: the kernel then gives its /proc/PID/status to root
// instead of the user who runs it. The run waits on a server that never
// answers.
TEST(SecretsHeld, MakeTheBatchNonDumpable) {
    ProgramFolder folder;
    folder.writeDefaultMapping();
    folder.useSqlite();
    folder.writeUdl("Provider=PostgreSQL;Data Source=127.0.0.1:" + silentProxyPort() +
                    ";Initial Catalog=k2;User ID=k2pw;Connect Timeout=60;Password=" + kRight);
    const std::string book = makeWorkbook(folder / "products.xls", 3);
    std::vector<std::string> argv{folder.batch(), book};
    if (geteuid() == 0) {
        // Root's own processes belong to root either way.
        if (run("setpriv --reuid=nobody --regid=nogroup --clear-groups -- true").exitCode != 0)
            GTEST_SKIP() << "cannot drop privileges";
        std::filesystem::permissions(folder.dir(), std::filesystem::perms(0777));
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                   "--clear-groups", "--"});
    }
    Child child(argv, (folder / "run.out").string());
    const std::string proc = "/proc/" + std::to_string(child.pid());
    // The process is the batch itself, as the user (not setpriv before its
    // exec, nor root before setpriv drops the privileges), and its status
    // belongs to root.
    const auto handedToRoot = [&] {
        const std::string cmdline = readFile(proc + "/cmdline");
        const std::string status = readFile(proc + "/status");
        const size_t uid = status.find("\nUid:\t");
        struct stat st {};
        return cmdline.substr(0, cmdline.find('\0')) == folder.batch() &&
               uid != std::string::npos && status.compare(uid + 6, 2, "0\t") != 0 &&
               ::stat((proc + "/status").c_str(), &st) == 0 && st.st_uid == 0;
    };
    bool handed = false;
    while (!handed && child.running()) {
        handed = handedToRoot();
        if (!handed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(handed) << readFile(folder / "run.out");
    child.kill(SIGKILL);
    child.wait();
    std::filesystem::permissions(folder.dir(), std::filesystem::perms(0755));
}

// The report file is a zip package, which the byte search above cannot see
// into: read back, its list of bad cells shows the password as "****".
TEST(SecretsHeld, TheReportFileShowsNoPassword) {
    ProgramFolder folder;
    folder.writeDefaultMapping();
    folder.useSqlite();
    folder.writeUdl("Provider=SQLite;Data Source=" + folder.database() +
                    ";Password=" + std::string(kRight));
    const TempDir books;
    const std::string book = jsonWorkbook(
        books / "secret.xls", R"([["商品条码","商品名称","类别编码","规格","单位","进价","售价"],
        ["6900000000001","绿茶","0101","500ml","瓶",")" +
                                  std::string(kRight) + R"(",3.5]])");
    const std::string report = (books / "report.xlsx").string();
    const CommandResult r =
        folder.runBatch("--report " + shellQuote(report) + " " + shellQuote(book));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    const CommandResult bad =
        folder.runBatch("--preview --rows 0 --sheet 'Bad cells' " + shellQuote(report));
    EXPECT_EQ(bad.exitCode, 0) << bad.output;
    EXPECT_NE(bad.output.find("****"), std::string::npos) << bad.output;
    EXPECT_EQ(bad.output.find(kRight), std::string::npos) << bad.output;
}
