// Several batch runs on one target at the same time, and runs killed at
// random moments: no barcode stored twice, no product number given twice,
// every run ends well, and every stored product is whole; also when the
// runs reach one database by different spellings.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "FaultFixture.h"

using namespace k2test;
using namespace std::chrono_literals;

namespace {

struct ConcurrencyCase {
    const char* name;
    bool postgres;
    bool primaryKey;
    int runs;
    bool mariadb = false;
};

class ConcurrentRuns : public ::testing::TestWithParam<ConcurrencyCase> {};

std::string schemaWithoutPrimaryKey() {
    std::string schema = readFile(sourceDir() / "defaults" / "schema.sql");
    const std::string key = "NOT NULL PRIMARY KEY,";  // the first is spda.objid
    const size_t at = schema.find(key);
    if (at != std::string::npos) schema.replace(at, key.size(), "NOT NULL,");
    return schema;
}

void expectEachProductOnce(const ProgramFolder& folder, long rows) {
    const std::string n = std::to_string(rows);
    EXPECT_EQ(folder.query("select count(*), count(distinct sptm) from spdw"),
              std::vector<std::string>{n + "|" + n});
    EXPECT_EQ(folder.query("select count(*), count(distinct objid) from spda"),
              std::vector<std::string>{n + "|" + n});
    EXPECT_EQ(folder.query("select count(*) from spda a join spdw w on w.objid = a.objid"),
              std::vector<std::string>{n});
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Targets, ConcurrentRuns,
    ::testing::Values(ConcurrencyCase{"SqliteTwo", false, true, 2},
                      ConcurrencyCase{"SqliteFourWithoutPrimaryKey", false, false, 4},
                      ConcurrencyCase{"PostgresThree", true, true, 3},
                      ConcurrencyCase{"PostgresFourWithoutPrimaryKey", true, false, 4},
                      ConcurrencyCase{"MariadbThree", false, true, 3, true},
                      ConcurrencyCase{"MariadbThreeWithoutPrimaryKey", false, false, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ConcurrentRuns, StoreEveryProductOnceAndAllEndWell) {
    const ConcurrencyCase& c = GetParam();
    const PgServer pg = sharedPgServer();
    const MyServer my = sharedMyServer();
    if (c.postgres && !pg.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
    if (c.mariadb && !my.available()) GTEST_SKIP() << "no MariaDB server (K2_MY_SOCKET unset)";
    ProgramFolder folder;
    folder.writeDefaultMapping();
    if (!c.primaryKey) folder.setSchema(schemaWithoutPrimaryKey());
    if (c.postgres)
        folder.usePostgres(pg);
    else if (c.mariadb)
        folder.useMariadb(my);
    else
        folder.useSqlite();
    constexpr long kRows = 1500;
    const std::string book = makeWorkbook(folder / "products.xls", kRows);

    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < c.runs; ++i) {
        children.push_back(
            std::make_unique<Child>(std::vector<std::string>{folder.batch(), book},
                                    (folder / ("run" + std::to_string(i) + ".out")).string()));
    }
    bool someoneWaited = false;
    for (int i = 0; i < c.runs; ++i) {
        const int code = children[static_cast<size_t>(i)]->wait();
        const std::string output = readFile(folder / ("run" + std::to_string(i) + ".out"));
        EXPECT_EQ(code, 0) << output;
        someoneWaited =
            someoneWaited || output.find("Waiting for another conversion") != std::string::npos;
    }
    expectEachProductOnce(folder, kRows);
    // PostgreSQL and MariaDB serialise whole runs; SQLite interleaves them
    // row by row under its write lock.
    if (c.postgres || c.mariadb) {
        EXPECT_TRUE(someoneWaited);
    }
}

// Killed at 20 random moments spread over a whole run, its set-up and its
// end included: whole rows every time, the claim goes with the killed
// session, and a run after the last kill completes the workbook. Every
// killed run starts from empty tables, so that each is a whole run.
TEST(ProcessKill, SigkillAtRandomMomentsOnPostgresLeavesWholeRowsAndARerunCompletes) {
    const PgServer pg = sharedPgServer();
    if (!pg.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
    ProgramFolder folder;
    folder.writeDefaultMapping();
    folder.usePostgres(pg);
    constexpr long kRows = 1000;
    constexpr int kKills = 20;
    const std::string book = makeWorkbook(folder / "products.xls", kRows);
    const auto start = std::chrono::steady_clock::now();
    const CommandResult whole = folder.runBatch(shellQuote(book));
    ASSERT_EQ(whole.exitCode, 0) << whole.output;
    // A tenth beyond the run's length: some kills come after its end.
    const long span = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count() *
                      11 / 10 / kKills;
    std::mt19937 random(20261218);
    std::uniform_int_distribution<long> within(0, span);
    std::string stored;  // rows stored at each kill, for the test's report
    for (int kill = 0; kill < kKills; ++kill) {
        folder.query("truncate spda, spdw, k2_import_row");
        const long at = kill * span + within(random);
        Child child({folder.batch(), book}, (folder / "killed.out").string());
        std::this_thread::sleep_for(std::chrono::milliseconds(at));
        child.kill(SIGKILL);
        child.wait();
        const long spda = folder.count("spda");
        stored += std::to_string(at) + " ms: " + std::to_string(spda) + "; ";
        SCOPED_TRACE("kill " + std::to_string(kill) + " at " + std::to_string(at) + " ms, " +
                     std::to_string(spda) + " rows");
        EXPECT_EQ(folder.count("spdw"), spda);
        EXPECT_EQ(folder.query("select count(*) from spda a join spdw w on w.objid = a.objid"),
                  std::vector<std::string>{std::to_string(spda)});
        // The journal's rows are committed with the products they describe.
        EXPECT_EQ(folder.query("select count(*) from k2_import_row j join spda a on a.objid = "
                               "j.objid join spdw w on w.objid = j.objid and w.sptm = j.sptm"),
                  std::vector<std::string>{std::to_string(spda)});
        EXPECT_EQ(folder.count("k2_import_row"), spda);
    }
    RecordProperty("rows_at_kills", stored);
    const CommandResult last = folder.runBatch(shellQuote(book));
    EXPECT_EQ(last.exitCode, 0) << last.output;
    expectEachProductOnce(folder, kRows);
}

// ---- One database, two spellings ----------------------------------------------

namespace {

enum class Engine { Postgres, Mariadb };

struct SpellingCase {
    const char* name;
    Engine engine;
};

class OneDatabaseTwoSpellings : public ::testing::TestWithParam<SpellingCase> {};

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Polls `done` until it is true or `alive` is false; true when done.
template <class Done, class Alive>
bool waitUntil(Done&& done, Alive&& alive) {
    while (alive()) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Servers, OneDatabaseTwoSpellings,
    ::testing::Values(
        // The socket folder and 127.0.0.1: the advisory lock is the database's.
        SpellingCase{"PostgresOverTheSocketAndOverTcp", Engine::Postgres},
        // With lower_case_table_names=1, K2F_… is the database k2f_….
        SpellingCase{"MariadbInitialCatalogInCapitals", Engine::Mariadb}),
    [](const auto& info) { return std::string(info.param.name); });

// A session holds the claim on the database as the program's own spelling
// takes it. A run through another spelling of the same database waits for
// it, and goes on once the session ends; a run on another database of the
// same server does not wait.
TEST_P(OneDatabaseTwoSpellings, WaitsForTheClaimOfTheOtherSpelling) {
    const SpellingCase& c = GetParam();
    const PgServer pg = sharedPgServer();
    const MyServer my = sharedMyServer();
    const bool postgres = c.engine == Engine::Postgres;
    if (postgres && !pg.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
    if (!postgres && !my.available()) GTEST_SKIP() << "no MariaDB server (K2_MY_SOCKET unset)";
    ProgramFolder target, other, spelled;
    for (ProgramFolder* f : {&target, &other, &spelled}) f->writeDefaultMapping();
    if (postgres) {
        target.usePostgres(pg);
        other.usePostgres(pg);
        spelled.writeUdl("Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port +
                         ";Initial Catalog=" + target.database() + ";User ID=postgres");
    } else {
        target.useMariadb(my);
        other.useMariadb(my);
        spelled.writeUdl("Provider=MySQLProv;Data Source=" + my.socket +
                         ";Initial Catalog=" + upper(target.database()) + ";User ID=root");
    }
    constexpr long kRows = 20;
    const std::string book = makeWorkbook(target / "products.xls", kRows);

    // The holding session sleeps once it has the claim.
    const std::string hold =
        postgres ? "exec psql -X -q -h " + shellQuote(pg.host) + " -p " + pg.port +
                       " -U postgres -d " + target.database() +
                       " -c 'select pg_advisory_lock(1798464374)' -c 'select pg_sleep(3600)'"
                 : "exec " + mariadbCommand(target.database()) +
                       " -e \"select get_lock(left(concat('k2convert.', database()), 64), 0); "
                       "select sleep(3600)\"";
    auto holder = std::make_unique<Child>(std::vector<std::string>{"/bin/sh", "-c", hold},
                                          (target / "holder.out").string());
    const std::string sleeping =
        postgres ? "select count(*) from pg_stat_activity where query = 'select pg_sleep(3600)'"
                 : "select count(*) from information_schema.processlist where info = 'select "
                   "sleep(3600)'";
    ASSERT_TRUE(waitUntil([&] { return target.query(sleeping) == std::vector<std::string>{"1"}; },
                          [&] { return holder->running(); }))
        << readFile(target / "holder.out");

    const CommandResult elsewhere = other.runBatch(shellQuote(book));
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.output;
    EXPECT_EQ(elsewhere.output.find("Waiting for another conversion"), std::string::npos)
        << elsewhere.output;

    Child run({spelled.batch(), book}, (spelled / "run.out").string());
    EXPECT_TRUE(waitUntil(
        [&] {
            return readFile(spelled / "run.out").find("Waiting for another conversion") !=
                   std::string::npos;
        },
        [&] { return run.running(); }))
        << readFile(spelled / "run.out");
    // The server ends the holding session: a sleeping session does not see
    // its client go.
    if (postgres) {
        target.query(
            "select pg_terminate_backend(pid) from pg_stat_activity where query = 'select "
            "pg_sleep(3600)'");
    } else {
        for (const std::string& id : target.query(
                 "select id from information_schema.processlist where info = 'select sleep(3600)'"))
            target.query("kill " + id);
    }
    holder->wait();
    EXPECT_EQ(run.wait(), 0) << readFile(spelled / "run.out");
    EXPECT_EQ(target.count("spdw"), kRows);
}

// Two runs at once on one SQLite file, one through an absolute path, the
// other through a symbolic link named by a relative path: SQLite locks the
// file itself, so each product is stored once.
TEST(OneSqliteFileTwoSpellings, StoresEveryProductOnce) {
    ProgramFolder target, spelled;
    target.writeDefaultMapping();
    spelled.writeDefaultMapping();
    target.useSqlite();
    std::filesystem::create_directory(spelled / "db");
    std::filesystem::create_symlink(target.database(), spelled / "db" / "link.db");
    spelled.writeUdl("Provider=SQLite;Data Source=db/./link.db");
    constexpr long kRows = 1500;
    const std::string book = makeWorkbook(target / "products.xls", kRows);
    Child a({target.batch(), book}, (target / "run.out").string());
    Child b({spelled.batch(), book}, (spelled / "run.out").string());
    EXPECT_EQ(a.wait(), 0) << readFile(target / "run.out");
    EXPECT_EQ(b.wait(), 0) << readFile(spelled / "run.out");
    expectEachProductOnce(target, kRows);
}
