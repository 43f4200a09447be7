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

// A PostgreSQL target whose data-link file sets `commandTimeout`, and a
// psql session that holds spdw locked for 30 s.
struct LockedTarget {
    explicit LockedTarget(int commandTimeout) {
        pg = sharedPgServer();
        if (!pg.available()) return;
        folder.writeDefaultMapping();
        folder.usePostgres(pg);
        folder.writeUdl("Provider=PostgreSQL;Data Source=127.0.0.1:" + pg.port +
                        ";Initial Catalog=" + folder.database() +
                        ";User ID=postgres;Command Timeout=" + std::to_string(commandTimeout));
        book = makeWorkbook(folder / "products.xls", 50);
        locker = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/psql", "-X", "-q", "-h", pg.host, "-p", pg.port,
                                     "-U", "postgres", "-d", folder.database(), "-c",
                                     "begin; lock table spdw in access exclusive mode; "
                                     "select pg_sleep(30);"},
            (folder / "locker.out").string());
        // Until the lock is taken.
        for (int i = 0; i < 100; ++i) {
            const auto held = pg.query(folder.database(),
                                       "select count(*) from pg_locks l join pg_class c on "
                                       "c.oid = l.relation where c.relname = 'spdw' and "
                                       "l.mode = 'AccessExclusiveLock' and l.granted");
            if (!held.empty() && held[0] == "1") return;
            std::this_thread::sleep_for(50ms);
        }
    }
    ~LockedTarget() {
        if (locker) locker->kill(SIGTERM);
    }

    PgServer pg;
    ProgramFolder folder;
    std::string book;
    std::unique_ptr<Child> locker;
};

}  // namespace

TEST(Timeout, ALockHeldByAnotherSessionEndsTheRunWithinTheCommandTimeout) {
    LockedTarget t(2);
    if (!t.pg.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
    const auto start = std::chrono::steady_clock::now();
    const CommandResult r = t.folder.runBatch(shellQuote(t.book));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_LT(took, 15s) << r.output;
    EXPECT_NE(r.output.find("statement timeout"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("waited for a lock that another program holds"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("spdw"), std::string::npos) << r.output;
}

TEST(Timeout, CtrlCStopsAStatementThatWaitsForALockAndTheRunEndsAsInterrupted) {
    LockedTarget t(60);
    if (!t.pg.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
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
