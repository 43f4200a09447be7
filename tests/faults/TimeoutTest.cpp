// Nothing waits for ever: a lock that another session holds ends the run
// within the command timeout of the data-link file, and the interrupt stops
// a statement that waits.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "FaultFixture.h"

using namespace k2test;
using namespace std::chrono_literals;

namespace {

// Another session that takes a lock on spdw and holds it for 30 s, and what
// the driver says when the command timeout ends the wait for it.
struct LockCase {
    const char* name;
    bool mariadb;
    const char* hold;
    const char* timeoutWords;
};

const LockCase kLockCases[] = {
    {"Postgres", false, "begin; lock table spdw in access exclusive mode; select pg_sleep(30);",
     "statement timeout"},
    // A transaction that read every barcode for update: inserts wait
    // (innodb_lock_wait_timeout).
    {"MariadbRowLock", true, "begin; select count(*) from spdw for update; select sleep(30);",
     "Lock wait timeout exceeded"},
    // A table locked whole: every statement on it waits (lock_wait_timeout).
    {"MariadbTableLock", true, "lock tables spdw write; select sleep(30);",
     "Lock wait timeout exceeded"},
};

// A target whose data-link file sets `commandTimeout`, and the session of
// `c` that holds spdw locked.
struct LockedTarget {
    LockedTarget(const LockCase& c, int commandTimeout) {
        pg = sharedPgServer();
        my = sharedMyServer();
        if (!available(c)) return;
        folder.writeDefaultMapping();
        book = makeWorkbook(folder / "products.xls", 50);
        if (c.mariadb) {
            folder.useMariadb(my);
            folder.writeUdl("Provider=MySQLProv;Data Source=127.0.0.1:" + my.port +
                            ";Initial Catalog=" + folder.database() +
                            ";User ID=root;Command Timeout=" + std::to_string(commandTimeout));
            locker = std::make_unique<Child>(
                std::vector<std::string>{"/usr/bin/mariadb", "--no-defaults", "-u", "root", "-S",
                                         my.socket, folder.database(), "-e", c.hold},
                (folder / "locker.out").string());
        } else {
            folder.usePostgres(pg);
            folder.writeUdl("Provider=PostgreSQL;Data Source=127.0.0.1:" + pg.port +
                            ";Initial Catalog=" + folder.database() +
                            ";User ID=postgres;Command Timeout=" + std::to_string(commandTimeout));
            locker = std::make_unique<Child>(
                std::vector<std::string>{"/usr/bin/psql", "-X", "-q", "-h", pg.host, "-p", pg.port,
                                         "-U", "postgres", "-d", folder.database(), "-c", c.hold},
                (folder / "locker.out").string());
        }
        // Until the lock is taken: the session sleeps once it holds it.
        for (int i = 0; i < 100 && !held(c); ++i) std::this_thread::sleep_for(50ms);
    }
    // MariaDB's sleeping session would keep its lock after its client ends.
    ~LockedTarget() {
        if (!my.available() || folder.database().empty()) return;
        for (const std::string& id :
             my.query("", "select id from information_schema.processlist where db = '" +
                              folder.database() + "' and id <> connection_id()"))
            run(mariadbCommand("") + " -e 'kill " + id + "'");
    }

    bool available(const LockCase& c) const { return c.mariadb ? my.available() : pg.available(); }

    bool held(const LockCase& c) const {
        if (c.mariadb) {
            const auto sleeping =
                my.query("", "select count(*) from information_schema.processlist where db = '" +
                                 folder.database() + "' and info like 'select sleep(30)%'");
            return !sleeping.empty() && sleeping[0] == "1";
        }
        const auto held = pg.query(folder.database(),
                                   "select count(*) from pg_locks l join pg_class c on "
                                   "c.oid = l.relation where c.relname = 'spdw' and "
                                   "l.mode = 'AccessExclusiveLock' and l.granted");
        return !held.empty() && held[0] == "1";
    }

    PgServer pg;
    MyServer my;
    ProgramFolder folder;
    std::string book;
    std::unique_ptr<Child> locker;
};

class LockWait : public ::testing::TestWithParam<LockCase> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Servers, LockWait, ::testing::ValuesIn(kLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(LockWait, ALockHeldByAnotherSessionEndsTheRunWithinTheCommandTimeout) {
    LockedTarget t(GetParam(), 2);
    if (!t.available(GetParam()))
        GTEST_SKIP() << "no server of this kind (K2_PG_HOST, K2_MY_SOCKET)";
    const auto start = std::chrono::steady_clock::now();
    const CommandResult r = t.folder.runBatch(shellQuote(t.book));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_LT(took, 15s) << r.output;
    EXPECT_NE(r.output.find(GetParam().timeoutWords), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("waited for a lock that another program holds"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("spdw"), std::string::npos) << r.output;
}

TEST_P(LockWait, CtrlCStopsAStatementThatWaitsForALockAndTheRunEndsAsInterrupted) {
    LockedTarget t(GetParam(), 60);
    if (!t.available(GetParam()))
        GTEST_SKIP() << "no server of this kind (K2_PG_HOST, K2_MY_SOCKET)";
    Child run({t.folder.batch(), t.book}, (t.folder / "run.out").string());
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(run.running()) << readFile(t.folder / "run.out");
    const auto start = std::chrono::steady_clock::now();
    run.kill(SIGINT);
    const int code = run.wait();
    const std::string output = readFile(t.folder / "run.out");
    EXPECT_EQ(code, 130) << output;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << output;
    EXPECT_NE(output.find("档案转换已中断！"), std::string::npos) << output;
    EXPECT_EQ(t.folder.count("spda"), 0);
}
