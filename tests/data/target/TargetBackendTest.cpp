// The target backend against real engines: a SQLite file, the test
// PostgreSQL server through libpq, the same server through unixODBC and the
// PostgreSQL ODBC driver, and the test MariaDB server through libmariadb.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/Dataset.h"
#include "data/target/ClientLibraries.h"
#include "text/Gbk.h"

namespace {

using k2test::myPort;
using k2test::mySocket;
using k2test::pgHost;
using k2test::pgPort;
using k2test::run;
using k2test::shellQuote;

std::string gbk(const std::string& utf8) {
    return k2::text::utf8ToGbk(utf8);
}

// A data-link file as Windows writes it: UTF-16LE with a byte-order mark.
std::string udlUtf16(const std::string& initUtf8) {
    const std::u16string text =
        u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" +
        k2::text::gbkToUtf16(gbk(initUtf8)) + u"\r\n";
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

std::string psql(const std::string& db) {
    const char* bin = std::getenv("K2_PG_BIN");
    const std::string exe = bin ? std::string(bin) + "/psql" : std::string("psql");
    return shellQuote(exe) + " -X -q -v ON_ERROR_STOP=1 -At -h " + shellQuote(pgHost()) + " -p " +
           pgPort() + " -U postgres -d " + db;
}

std::string freshPgDatabase() {
    std::random_device rd;
    const std::string name = "k2t_" + std::to_string(rd()) + std::to_string(rd());
    const auto r = run(psql("postgres") + " -c 'CREATE DATABASE " + name + " OWNER k2pw'");
    if (r.exitCode != 0) throw std::runtime_error("createdb failed: " + r.output);
    return name;
}

void dropPgDatabase(const std::string& name) {
    run(psql("postgres") + " -c 'DROP DATABASE IF EXISTS " + name + " WITH (FORCE)'");
}

// Runs a statement through the system's own query and returns nothing.
void exec(k2::Connection& c, const std::string& sqlUtf8) {
    k2::Query q(&c);
    q.addSql(gbk(sqlUtf8));
    q.execSql();
}

std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const k2::DataError& e) {
        return e.what();
    }
    return "(no failure)";
}

std::string mysql() {
    return "mariadb --no-defaults -u root -S " + shellQuote(mySocket());
}

std::string freshMyDatabase() {
    std::random_device rd;
    const std::string name = "k2t_" + std::to_string(rd()) + std::to_string(rd());
    const auto r = run(mysql() + " -e 'CREATE DATABASE " + name + "'");
    if (r.exitCode != 0) throw std::runtime_error("CREATE DATABASE failed: " + r.output);
    return name;
}

enum class Engine { Sqlite, Postgres, OdbcPostgres, MySql };

const char* engineName(Engine e) {
    switch (e) {
        case Engine::Sqlite:
            return "Sqlite";
        case Engine::Postgres:
            return "Postgres";
        case Engine::OdbcPostgres:
            return "OdbcPostgres";
        case Engine::MySql:
            return "MySql";
    }
    return "?";
}

// A fresh target database, the data-link file naming it, and a connection
// whose string is the one the program builds.
class TargetTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        const Engine engine = GetParam();
        if ((engine == Engine::Postgres || engine == Engine::OdbcPostgres) && pgHost().empty()) {
            GTEST_SKIP()
                << "K2_PG_HOST is unset: no PostgreSQL server (scripts/test.sh starts one)";
        }
        if (engine == Engine::MySql && mySocket().empty()) {
            GTEST_SKIP() << "K2_MY_SOCKET is unset: no MariaDB server (scripts/test.sh starts one)";
        }
        std::string init;
        switch (engine) {
            case Engine::Sqlite:
                k2test::writeFile(dir_ / "target.db", "");
                init = "Provider=SQLite;Data Source=target.db";
                break;
            case Engine::Postgres:
                database_ = freshPgDatabase();
                init = "Provider=PostgreSQL OLE DB Provider;Data Source=" + pgHost() + ":" +
                       pgPort() + ";Location=" + database_ + ";User ID=postgres";
                break;
            case Engine::OdbcPostgres:
                database_ = freshPgDatabase();
                init =
                    "Provider=MSDASQL.1;User ID=postgres;Extended Properties=\"DRIVER={PostgreSQL "
                    "Unicode};SERVER=127.0.0.1;PORT=" +
                    pgPort() + ";DATABASE=" + database_ + "\"";
                break;
            case Engine::MySql:
                myDatabase_ = freshMyDatabase();
                init = "Provider=MySQLProv;Data Source=" + mySocket() + ";Location=" + myDatabase_ +
                       ";User ID=root";
                break;
        }
        udl_ = (dir_ / "目标数据库连接.udl").string();
        init_ = init;
        writeUdl(init);
        connection_ = std::make_unique<k2::Connection>();
        connection_->setConnectionString(k2::targetConnectionString(dir_.path().string() + "/"));
        exec(*connection_,
             "CREATE TABLE t (id INTEGER, name VARCHAR(40), price NUMERIC(20,4), qty INTEGER, "
             "ratio DOUBLE PRECISION)");
    }

    void TearDown() override {
        connection_.reset();
        if (!database_.empty()) dropPgDatabase(database_);
        if (!myDatabase_.empty())
            run(mysql() + " -e 'DROP DATABASE IF EXISTS " + myDatabase_ + "'");
    }

    // The exact text of a numeric column; MySQL casts to CHAR, not VARCHAR.
    std::string asText(const std::string& column) {
        return "cast(" + column +
               (GetParam() == Engine::MySql ? " as char(40))" : " as varchar(40))");
    }

    // The connections open on the target: Qt SQL's for its drivers, the
    // server's sessions on the database for libmariadb and libpq, which end
    // a moment after the client closes them.
    int openConnections(int expected) {
        if (GetParam() != Engine::MySql && GetParam() != Engine::Postgres)
            return static_cast<int>(QSqlDatabase::connectionNames().size());
        const std::string sessions =
            GetParam() == Engine::MySql
                ? mysql() + " -N -e \"select count(*) from " +
                      "information_schema.processlist where db = '" + myDatabase_ + "'\""
                : psql(database_) +
                      " -c 'select count(*) from pg_stat_activity where datname = "
                      "current_database() and pid <> pg_backend_pid()'";
        for (int attempt = 0;; ++attempt) {
            const auto r = run(sessions);
            const int n = std::atoi(r.output.c_str());
            if (n == expected || attempt == 1200)
                return n;  // a minute: sessions end late on a busy machine
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    int count(const std::string& table) {
        k2::Query q(connection_.get());
        q.addSql("select count(*) as n from " + table);
        q.open();
        return q.fieldAsInteger("N");
    }

    void insert(std::int32_t id, const std::string& nameUtf8, const char* price, std::int32_t qty,
                double ratio) {
        k2::Query q(connection_.get());
        q.addSql("insert into t (id, name, price, qty, ratio)");
        q.addSql("values (:id, :name, :price, :qty, :ratio)");
        q.setParam("id", id);
        q.setParam("NAME", gbk(nameUtf8));
        q.setParam("price", *k2::Currency::fromString(price));
        q.setParam("qty", qty);
        q.setParam("ratio", ratio);
        q.execSql();
    }

    k2test::TempDir dir_;
    // Windows writes UTF-16; a file saved by a Linux editor is UTF-8.
    void writeUdl(const std::string& init) {
        k2test::writeFile(
            udl_, GetParam() == Engine::Sqlite ? "[oledb]\n; c\n" + init + "\n" : udlUtf16(init));
    }

    std::string udl_;
    std::string init_;
    std::string database_;
    std::string myDatabase_;
    std::unique_ptr<k2::Connection> connection_;
};

TEST_P(TargetTest, BoundValuesOfEveryKindComeBackUnchanged) {
    // The same statement text twice: the second row goes through the statement
    // prepared for the first.
    insert(1, "可口可乐 500ml", "3.1416", 24, 0.1);
    insert(2, "", "-0.0001", -7, 1e-300);
    exec(*connection_, "insert into t (id) values (3)");

    k2::Query q(connection_.get());
    q.addSql("select id, name, " + asText("price") + " as p, qty, ratio from t where id >= :lo");
    q.addSql("order by id");
    q.setParam("lo", std::int32_t{1});
    q.open();
    ASSERT_EQ(q.recordCount(), 3);
    EXPECT_EQ(q.fieldAsText("NAME"), gbk("可口可乐 500ml"));
    EXPECT_EQ(q.fieldAsText("p"), "3.1416");
    EXPECT_EQ(q.fieldAsInteger("Qty"), 24);
    EXPECT_EQ(q.fieldAsFloat("ratio"), 0.1);
    EXPECT_EQ(q.fieldAsText("qty"), "24");
    q.next();
    EXPECT_EQ(q.fieldAsText("p"), "-0.0001");
    EXPECT_EQ(q.fieldAsInteger("qty"), -7);
    EXPECT_EQ(q.fieldAsFloat("ratio"), 1e-300);
    q.next();
    // Nulls read as empty text and as zero.
    EXPECT_EQ(q.fieldAsText("name"), "");
    EXPECT_EQ(q.fieldAsText("p"), "");
    EXPECT_EQ(q.fieldAsInteger("qty"), 0);
    EXPECT_EQ(q.fieldAsFloat("ratio"), 0.0);

    // The same select again with another value, through the kept statement.
    q.close();
    q.setParam("lo", std::int32_t{3});
    q.open();
    EXPECT_EQ(q.recordCount(), 1);
}

// A lookup that reads only the first row may get only that one; a new text
// on the same query reads its whole result again.
TEST_P(TargetTest, AFirstRowLookupGivesTheFirstRowAndANewTextTheWholeResult) {
    for (std::int32_t id = 1; id <= 3; ++id) insert(id, "x", "1", id, 0.5);
    k2::Query q(connection_.get());
    q.addSql("select id from t where id >= :lo order by id desc");
    q.setFirstRowOnly(true);
    q.setParam("lo", std::int32_t{1});
    q.open();
    ASSERT_FALSE(q.isEmpty());
    EXPECT_EQ(q.fieldAsInteger("id"), 3);
    q.close();
    q.setParam("lo", std::int32_t{4});
    q.open();
    EXPECT_TRUE(q.isEmpty());

    q.clearSql();
    q.addSql("select id from t where id >= :lo order by id desc");
    q.setParam("lo", std::int32_t{1});
    q.open();
    EXPECT_EQ(q.recordCount(), 3);
}

// A lookup reads the first row's field without a cursor: the same text as
// the cursor's, for every kind of value, and the same failure.
TEST_P(TargetTest, ALookupReadsWhatTheCursorReadsWithoutOne) {
    insert(1, "可口可乐 500ml", "3.1416", 24, 0.1);
    insert(2, "plain ascii", "-2", -7, 1e-300);
    exec(*connection_, "insert into t (id) values (3)");
    struct Case {
        const char* what;
        std::int32_t id;
        std::string field;
    };
    const Case cases[] = {
        {"a Chinese text", 1, "name"},
        {"an ASCII text, its name in capitals", 2, "NAME"},
        {"a null", 3, "name"},
        {"an integer", 1, "qty"},
        {"a negative integer", 2, "qty"},
        {"a double", 1, "ratio"},
        {"a tiny double", 2, "ratio"},
        {"a decimal as text", 1, "p"},
        {"no row", 4, "name"},
        {"the row only", 1, ""},
    };
    k2::Query q(connection_.get());
    q.addSql("select id, name, " + asText("price") + " as p, qty, ratio from t where id = :id");
    q.setFirstRowOnly(true);
    for (const Case& c : cases) {
        q.close();
        q.setParam("id", c.id);
        q.open();
        const bool expectedFound = !q.isEmpty();
        const std::string expected =
            expectedFound && !c.field.empty() ? q.fieldAsText(c.field) : "";
        std::string text = "stale";
        EXPECT_EQ(q.lookUp(c.field, text), expectedFound) << c.what;
        EXPECT_EQ(text, expected) << c.what;
        EXPECT_FALSE(q.active()) << c.what;
        EXPECT_EQ(q.exists(), expectedFound) << c.what;
    }
    // The lookup's failure also names the database file as its place.
    const auto headlineAndDetail = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const k2::DataError& e) {
            return e.headline() + "\n" + e.detail();
        }
        return std::string("(no failure)");
    };
    q.setParam("id", std::int32_t{1});
    q.open();
    const std::string cursorFailure = headlineAndDetail([&] { q.fieldAsText(gbk("价格")); });
    std::string text;
    EXPECT_EQ(headlineAndDetail([&] { q.lookUp(gbk("价格"), text); }), cursorFailure);
}

// The rows bind their values by parameter number, texts into the memory of
// the last row's (the first into a place that held no text): each row
// stores its own values, a name used twice gets the value at both places,
// and a name the statement lacks has no number.
TEST_P(TargetTest, ParametersSetByNumberStoreEachRowsOwnValues) {
    k2::Query q(connection_.get());
    q.addSql("insert into t (id, name, qty) values (:id, :NAME, :id)");
    EXPECT_EQ(q.paramSlot("price"), k2::Query::kNoParam);
    const std::size_t id = q.paramSlot("ID");
    const std::size_t name = q.paramSlot("name");
    ASSERT_NE(id, k2::Query::kNoParam);
    ASSERT_NE(name, k2::Query::kNoParam);
    struct Row {
        std::int32_t id;
        std::string name;
    };
    const Row rows[] = {{1, gbk("一个比下一行长得多的商品名称")}, {2, "short"}, {3, ""}};
    for (const Row& row : rows) {
        q.setParam(id, row.id);
        q.setParamText(name, row.name);
        q.execSql();
    }
    k2::Query check(connection_.get());
    check.addSql("select id, name, qty from t order by id");
    check.open();
    for (const Row& row : rows) {
        EXPECT_EQ(check.fieldAsInteger("id"), row.id);
        EXPECT_EQ(check.fieldAsText("name"), row.name) << row.id;
        EXPECT_EQ(check.fieldAsInteger("qty"), row.id);
        check.next();
    }
    EXPECT_TRUE(check.eof());
}

TEST_P(TargetTest, CurrencyIsStoredAsItsExactDecimal) {
    if (GetParam() == Engine::Sqlite) {
        GTEST_SKIP()
            << "SQLite keeps numbers as doubles: exactness past 15 digits is not its to give";
    }
    // Eighteen significant digits: a double would change the last ones.
    insert(1, "x", "12345678901234.5678", 0, 0);
    k2::Query q(connection_.get());
    q.addSql("select " + asText("price") + " as p from t");
    q.open();
    EXPECT_EQ(q.fieldAsText("p"), "12345678901234.5678");
}

TEST_P(TargetTest, TextWithoutAGbkFormReadsAsQuestionMarks) {
    // U+1F600 has no GBK form; the engine makes it from its code point.
    std::string value = "'条码' || char(128512)";
    if (GetParam() == Engine::Postgres || GetParam() == Engine::OdbcPostgres) {
        value = "'条码' || chr(128512)";
    } else if (GetParam() == Engine::MySql) {
        value = "concat('条码', convert(char(128512 using utf32) using utf8mb4))";
    }
    exec(*connection_, "insert into t (id, name) values (1, " + value + ")");
    k2::Query q(connection_.get());
    q.addSql("select name from t where id = :id");
    q.setParam("id", std::int32_t{1});
    q.open();
    EXPECT_EQ(q.fieldAsText("name"), gbk("条码") + "?");
}

TEST_P(TargetTest, TruncateEmptiesTheTableHoweverItIsWritten) {
    for (const char* statement :
         {"TRUNCATE TABLE t ", "  truncate\n\ttable   t", "Truncate Table t;"}) {
        insert(1, "a", "1", 1, 1);
        insert(2, "b", "2", 2, 2);
        ASSERT_EQ(count("t"), 2);
        exec(*connection_, statement);
        EXPECT_EQ(count("t"), 0) << statement;
    }
}

TEST_P(TargetTest, UnknownNamesFailNamingThemAndTheStatement) {
    k2::Query q(connection_.get());
    q.addSql("select id from t where id = :id");
    const std::string parameter = failureOf([&] { q.setParam("idx", std::int32_t{1}); });
    EXPECT_NE(parameter.find("\"idx\""), std::string::npos) << parameter;
    EXPECT_NE(parameter.find("select id from t"), std::string::npos) << parameter;

    insert(1, "a", "1", 1, 1);
    q.setParam("ID", std::int32_t{1});
    q.open();
    const std::string field = failureOf([&] { q.fieldAsText(gbk("价格")); });
    EXPECT_NE(field.find("\"价格\""), std::string::npos) << field;
    EXPECT_NE(field.find("select id from t where id = :id"), std::string::npos) << field;
    EXPECT_FALSE(q.hasField("name"));
    EXPECT_TRUE(q.hasField("ID"));
}

TEST_P(TargetTest, AFailingStatementSaysWhereAndWhy) {
    const std::string message =
        failureOf([&] { exec(*connection_, "insert into nosuch (id) values (1)"); });
    EXPECT_NE(message.find("insert into nosuch (id) values (1)"), std::string::npos) << message;
    // Which target, once: the SQLite file's path, or the data-link file that names the server.
    const std::string file = GetParam() == Engine::Sqlite ? (dir_ / "target.db").string() : udl_;
    EXPECT_EQ(k2test::countOf(message, file), 1u) << message;
    // The engine's own reason follows the statement.
    EXPECT_GT(message.size(), message.find("values (1)\": ") + 14) << message;

    // A failed statement with parameters is prepared afresh when it comes again.
    k2::Query q(connection_.get());
    q.addSql("insert into t (id, qty) values (:id, :qty)");
    q.setParam("id", std::int32_t{1});
    q.setParam("qty", gbk("不是数字"));
    if (GetParam() != Engine::Sqlite) {  // SQLite stores the text as it is
        EXPECT_NE(failureOf([&] { q.execSql(); }), "(no failure)");
    }
    q.setParam("qty", std::int32_t{5});
    q.execSql();
    EXPECT_EQ(count("t"), 1);
}

TEST_P(TargetTest, TransactionsCommitAndRollBack) {
    connection_->beginTransaction();
    insert(1, "a", "1", 1, 1);
    connection_->rollback();
    EXPECT_EQ(count("t"), 0);
    connection_->beginTransaction();
    insert(1, "a", "1", 1, 1);
    connection_->commit();
    EXPECT_EQ(count("t"), 1);
}

TEST_P(TargetTest, ReopeningClosesQueriesAndFreesTheConnection) {
    insert(1, "a", "1", 1, 1);
    k2::Query q(connection_.get());
    q.addSql("select name from t");
    q.open();
    ASSERT_TRUE(q.active());

    connection_->close();
    EXPECT_FALSE(q.active());
    EXPECT_EQ(openConnections(0), 0);
    connection_->setConnectionString(k2::targetConnectionString(dir_.path().string() + "/"));
    connection_->open();
    q.open();
    EXPECT_EQ(q.fieldAsText("name"), "a");
    // A second connection to the same database at the same time.
    {
        k2::Connection other;
        other.setConnectionString(connection_->connectionString());
        exec(other, "insert into t (id, name) values (2, 'b')");
        EXPECT_EQ(openConnections(2), 2);
    }
    EXPECT_EQ(openConnections(1), 1);
    EXPECT_EQ(count("t"), 2);
}

// What another session runs, inside its transaction, to hold the lock that
// the statements under test then wait for.
const char* lockStatement(Engine engine) {
    if (engine == Engine::Sqlite) return "insert into t (id) values (9)";
    if (engine == Engine::MySql) return "lock tables t write";
    return "lock table t in access exclusive mode";
}

// The interrupt's cancel comes from another thread while a statement waits
// for a lock that another session holds: the statement fails at once, not
// after the command timeout (30 s by default).
TEST_P(TargetTest, ACancelFromAnotherThreadEndsAStatementThatWaitsForALock) {
    if (GetParam() == Engine::OdbcPostgres) GTEST_SKIP() << "no cancel through ODBC";
    k2::Connection other;
    other.setConnectionString(connection_->connectionString());
    other.beginTransaction();
    exec(other, lockStatement(GetParam()));
    // However late the statement begins to wait, a cancel comes after it.
    std::atomic<bool> ended{false};
    std::thread canceller([this, &ended] {
        while (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            connection_->cancelStatement();
        }
    });
    const std::string failure = failureOf([this] { insert(1, "a", "1", 1, 1); });
    ended = true;
    canceller.join();
    EXPECT_NE(failure, "(no failure)");
    // The cancel ended it, not the command timeout. SQLite's busy handler
    // gives up on the cancel, and SQLite reports that as the lock it waited for.
    if (GetParam() != Engine::Sqlite) {
        EXPECT_EQ(failure.find("within the command timeout"), std::string::npos) << failure;
    }
    other.rollback();
    other.close();
}

// A statement that waits for a lock that another session holds fails after
// the data-link file's Command Timeout, saying so: the server's own timeout
// for PostgreSQL and MySQL, SQLite's busy timeout, and for ODBC the
// statement handle's query timeout.
TEST_P(TargetTest, AStatementThatWaitsForALockEndsAfterTheCommandTimeout) {
    writeUdl(init_ + ";Command Timeout=2");
    k2::Connection limited;
    limited.setConnectionString(connection_->connectionString());
    limited.open();
    k2::Connection other;
    other.setConnectionString(connection_->connectionString());
    other.beginTransaction();
    exec(other, lockStatement(GetParam()));
    // A statement as plain text, and one with parameters, prepared.
    const std::function<void()> statements[] = {
        [&] { exec(limited, "insert into t (id, name) values (1, 'a')"); },
        [&] {
            k2::Query q(&limited);
            q.addSql("insert into t (id, name) values (:id, 'a')");
            q.setParam("id", std::int32_t{1});
            q.execSql();
        }};
    for (const auto& statement : statements) {
        const std::string failure = failureOf(statement);
        EXPECT_NE(failure.find("did not finish a statement within the command timeout"),
                  std::string::npos)
            << failure;
    }
    other.rollback();
    other.close();
}

INSTANTIATE_TEST_SUITE_P(Engines, TargetTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres, Engine::OdbcPostgres,
                                           Engine::MySql),
                         [](const auto& info) { return engineName(info.param); });

// ---- Opening -----------------------------------------------------------------

std::string openFailure(const k2test::TempDir& dir, const std::string& udlBytes) {
    if (!udlBytes.empty()) k2test::writeFile(dir / "目标数据库连接.udl", udlBytes);
    k2::Connection c;
    c.setConnectionString(k2::targetConnectionString(dir.path().string() + "/"));
    const std::string message = failureOf([&] { c.open(); });
    EXPECT_FALSE(c.connected());
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
    return message;
}

TEST(TargetOpen, FolderNamesKeepTheirCaseAndChineseCharacters) {
    k2test::TempDir top;
    const auto dir = top / "K2 商品档案";
    std::filesystem::create_directory(dir);
    k2test::writeFile(dir / "Shop.db", "");
    k2test::writeFile(dir / "目标数据库连接.udl", udlUtf16("Provider=SQLite;Data Source=Shop.db"));
    k2::Connection c;
    c.setConnectionString(k2::targetConnectionString(dir.string() + "/"));
    exec(c, "create table x (a integer)");
    c.close();
    EXPECT_GT(std::filesystem::file_size(dir / "Shop.db"), 0u);
}

TEST(TargetOpen, AMissingDataLinkFileOrDatabaseFileIsNamed) {
    k2test::TempDir dir;
    const std::string udl = (dir / "目标数据库连接.udl").string();
    std::string message = openFailure(dir, "");
    EXPECT_NE(message.find(udl), std::string::npos) << message;

    // A wrong path must not leave an empty new database behind.
    message = openFailure(dir, udlUtf16("Provider=SQLite;Data Source=missing.db"));
    EXPECT_NE(message.find((dir / "missing.db").string()), std::string::npos) << message;
    EXPECT_NE(message.find("does not exist"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));

    message = openFailure(dir, udlUtf16("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=k2.mdb"));
    EXPECT_NE(message.find(udl), std::string::npos) << message;
    EXPECT_NE(message.find("Access"), std::string::npos) << message;
}

TEST(TargetOpen, NoPasswordEverReachesAMessage) {
    if (pgHost().empty()) GTEST_SKIP() << "K2_PG_HOST is unset: no PostgreSQL server";
    const std::string server = "127.0.0.1:" + pgPort();
    const std::string odbc =
        "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=" + pgPort() + ";DATABASE=k2test";
    struct Case {
        const char* name;
        std::string init;
    } wrong[] = {
        {"PostgreSQL driver", "Provider=PostgreSQL;Data Source=" + server +
                                  ";Location=k2test;User ID=k2pw;Password=Wrong-pw-7"},
        {"ODBC, password from the login",
         "Provider=MSDASQL.1;Password=Wrong-pw-7;User ID=k2pw;Extended Properties=\"" + odbc +
             "\""},
        {"ODBC, password inside the ODBC string",
         "Provider=MSDASQL.1;Extended Properties=\"" + odbc + ";UID=k2pw;PWD=Wrong-pw-7\""},
        {"MySQL driver", "Provider=MySQLProv;Data Source=127.0.0.1:" + myPort() +
                             ";Location=k2test;User ID=k2pw;Password=Wrong-pw-7"},
    };
    for (const auto& c : wrong) {
        if (c.init.starts_with("Provider=MySQL") && mySocket().empty()) continue;
        k2test::TempDir dir;
        const std::string message = openFailure(dir, udlUtf16(c.init));
        EXPECT_EQ(message.find("Wrong-pw-7"), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(message.find("Secret-pw-42"), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find("cannot be opened"), std::string::npos) << c.name << ": " << message;
    }

    // The right password logs in, and a failure afterwards does not show it either.
    for (const std::string& init :
         {"Provider=PostgreSQL;Data Source=" + server +
              ";Location=k2test;User ID=k2pw;Password=Secret-pw-42",
          "Provider=MSDASQL.1;Password=Secret-pw-42;User ID=k2pw;Extended Properties=\"" + odbc +
              "\""}) {
        k2test::TempDir dir;
        k2test::writeFile(dir / "目标数据库连接.udl", udlUtf16(init));
        k2::Connection c;
        c.setConnectionString(k2::targetConnectionString(dir.path().string() + "/"));
        c.open();
        const std::string message = failureOf([&] { exec(c, "select * from nosuch"); });
        EXPECT_NE(message.find("nosuch"), std::string::npos) << message;
        EXPECT_EQ(message.find("Secret-pw-42"), std::string::npos) << message;
    }
}

TEST(TargetOpen, OdbcDataSourceFromTheUsersOdbcIni) {
    if (pgHost().empty()) GTEST_SKIP() << "K2_PG_HOST is unset: no PostgreSQL server";
    k2test::TempDir dir;
    k2test::writeFile(dir / "odbc.ini",
                      "[k2 shop]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" +
                          pgPort() + "\nDatabase=k2test\n");
    const char* before = std::getenv("ODBCINI");
    const std::string saved = before ? before : "";
    setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
    k2test::writeFile(
        dir / "目标数据库连接.udl",
        udlUtf16("Provider=MSDASQL.1;Password=Secret-pw-42;User ID=k2pw;Data Source=k2 shop"));
    k2::Connection c;
    c.setConnectionString(k2::targetConnectionString(dir.path().string() + "/"));
    k2::Query q(&c);
    q.addSql(gbk("select current_user as who, :x || '库' as t"));
    q.setParam("x", gbk("目标"));
    const std::string message = failureOf([&] { q.open(); });
    if (before) {
        setenv("ODBCINI", saved.c_str(), 1);
    } else {
        unsetenv("ODBCINI");
    }
    ASSERT_EQ(message, "(no failure)");
    EXPECT_EQ(q.fieldAsText("who"), "k2pw");
    EXPECT_EQ(q.fieldAsText("T"), gbk("目标库"));
}

// The client libraries of the server targets are loaded when first called;
// one that cannot be loaded, or lacks a function, is named in the failure.
TEST(ClientLibraries, AreLoadedWhenFirstCalledAndNamedWhenTheyCannotBe) {
    struct Case {
        const char* what;
        const char* soname;
        const char* symbol;
        const char* detailHas;  // nullptr: found
    };
    const Case cases[] = {
        {"a function of libpq", "libpq.so.5", "PQlibVersion", nullptr},
        {"a library that is not installed", "libk2-no-such-client.so.1", "f",
         "libk2-no-such-client.so.1"},
        {"a function the library lacks", "libpq.so.5", "PQk2NoSuchFunction", "PQk2NoSuchFunction"},
    };
    for (const Case& c : cases) {
        try {
            EXPECT_NE(k2::clientSymbol(c.soname, c.symbol), nullptr) << c.what;
            EXPECT_EQ(c.detailHas, nullptr) << c.what;
        } catch (const k2::DataError& e) {
            ASSERT_NE(c.detailHas, nullptr) << c.what << ": " << e.what();
            EXPECT_NE(e.headline().find(c.soname), std::string::npos) << c.what;
            EXPECT_NE(e.detail().find(c.detailHas), std::string::npos)
                << c.what << ": " << e.detail();
        }
    }
}

}  // namespace
