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

// Another session that takes a lock on spdw and holds it for an hour (the
// test ends it), so that however slow the machine, the run never sees it
// released; and what the driver says when the command timeout ends the wait
// for it.
struct LockCase {
    const char* name;
    bool mariadb;
    const char* hold;
    const char* timeoutWords;
};

const LockCase kLockCases[] = {
    {"Postgres", false, "begin; lock table spdw in access exclusive mode; select pg_sleep(3600);",
     "statement timeout"},
    // A transaction that read every barcode for update: inserts wait
    // (innodb_lock_wait_timeout).
    {"MariadbRowLock", true, "begin; select count(*) from spdw for update; select sleep(3600);",
     "Lock wait timeout exceeded"},
    // A table locked whole: every statement on it waits (lock_wait_timeout).
    {"MariadbTableLock", true, "lock tables spdw write; select sleep(3600);",
     "Lock wait timeout exceeded"},
};

// A target whose data-link file sets `commandTimeout`, and the session of
// `c` that holds spdw locked.
struct LockedTarget {
    LockedTarget(const LockCase& c, int commandTimeout) : mariadb(c.mariadb) {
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
        } else {
            folder.usePostgres(pg);
            folder.writeUdl("Provider=PostgreSQL;Data Source=127.0.0.1:" + pg.port +
                            ";Initial Catalog=" + folder.database() +
                            ";User ID=postgres;Command Timeout=" + std::to_string(commandTimeout));
        }
        // Until the lock is taken: the session sleeps once it holds it. A
        // client that ended without it (a busy machine) is started again.
        for (int attempt = 0; attempt < 3 && !held(c); ++attempt) {
            locker = std::make_unique<Child>(
                c.mariadb
                    ? std::vector<std::string>{"/usr/bin/mariadb", "--no-defaults", "-u", "root",
                                               "-S", my.socket, folder.database(), "-e", c.hold}
                    : std::vector<std::string>{"/usr/bin/psql", "-X", "-q", "-h", pg.host, "-p",
                                               pg.port, "-U", "postgres", "-d", folder.database(),
                                               "-c", c.hold},
                (folder / "locker.out").string());
            while (!held(c) && locker->running()) std::this_thread::sleep_for(50ms);
        }
    }
    // A server's sleeping session would keep its lock after its client ends.
    ~LockedTarget() {
        if (folder.database().empty()) return;
        if (pg.available() && !mariadb)
            pg.query("postgres",
                     "select pg_terminate_backend(pid) from pg_stat_activity where "
                     "datname = '" +
                         folder.database() + "' and pid <> pg_backend_pid()");
        if (!my.available() || !mariadb) return;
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
                                 folder.database() + "' and info like 'select sleep(3600)%'");
            return !sleeping.empty() && sleeping[0] == "1";
        }
        const auto held = pg.query(folder.database(),
                                   "select count(*) from pg_locks l join pg_class c on "
                                   "c.oid = l.relation where c.relname = 'spdw' and "
                                   "l.mode = 'AccessExclusiveLock' and l.granted");
        return !held.empty() && held[0] == "1";
    }

    // A session of the run waits for the lock that the locker holds.
    bool runWaits() const {
        // A row lock holds the writes to spdw, a table lock every statement on it.
        if (mariadb) {
            const auto waiting = my.query(
                "", "select count(*) from information_schema.processlist where db = '" +
                        folder.database() +
                        "' and (info like 'insert into spdw%' or state like 'Waiting for%')");
            return !waiting.empty() && waiting[0] != "0";
        }
        const auto waiting =
            pg.query(folder.database(), "select count(*) from pg_stat_activity where datname = '" +
                                            folder.database() + "' and wait_event_type = 'Lock'");
        return !waiting.empty() && waiting[0] != "0";
    }

    bool mariadb;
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
    const CommandResult r = t.folder.runBatch(shellQuote(t.book));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // The run ended while the lock was still held: the timeout ended the wait.
    EXPECT_TRUE(t.held(GetParam()));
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
    while (!t.runWaits() && run.running()) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(run.running()) << readFile(t.folder / "run.out");
    const auto start = std::chrono::steady_clock::now();
    run.kill(SIGINT);
    const int code = run.wait();
    const std::string output = readFile(t.folder / "run.out");
    EXPECT_EQ(code, 130) << output;
    // The cancel ended the wait, not the command timeout: the lock is still
    // held, and the command timeout (60 s) had not passed.
    EXPECT_TRUE(t.held(GetParam()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << output;
    EXPECT_NE(output.find("档案转换已中断！"), std::string::npos) << output;
    EXPECT_EQ(t.folder.count("spda"), 0);
}

namespace {

// A PostgreSQL target reached through stall_proxy.py, with a short command
// timeout; the proxy goes after the folder, so that it ends first and lets
// the server's session go.
struct ProxiedTarget {
    explicit ProxiedTarget(const std::string& mode) {
        pg = sharedPgServer();
        if (!pg.available()) return;
        folder.writeDefaultMapping();
        folder.usePostgres(pg);
        proxy = std::make_unique<StallProxy>(mode, pg, folder / "proxy.out");
        folder.writeUdl("Provider=PostgreSQL;Data Source=127.0.0.1:" + proxy->port() +
                        ";Initial Catalog=" + folder.database() +
                        ";User ID=postgres;Command Timeout=2;Connect Timeout=2");
    }

    PgServer pg;
    ProgramFolder folder;
    std::unique_ptr<StallProxy> proxy;
};

// Enough time for either timeout, its grace and the cancel request, and far
// less than a hang.
constexpr auto kGuard = 60s;

class ProxyStall : public ::testing::TestWithParam<std::string> {};

}  // namespace

// The proxy stops forwarding once the first group of rows is committed;
// keepalives and the server's statement_timeout see nothing wrong.
TEST_P(ProxyStall, DuringTheRowsEndsTheRunWithinTheCommandTimeoutKeepingWholeRows) {
    ProxiedTarget t("after-commit");
    if (!t.pg.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
    // More rows than one commit group holds.
    const std::string book = makeWorkbook(t.folder / "products.xls", 20000);
    Child run({t.folder.batch(), book}, (t.folder / "run.out").string(),
              {"LANGUAGE=" + GetParam()});
    const auto start = std::chrono::steady_clock::now();
    while (run.running() && std::chrono::steady_clock::now() - start < kGuard)
        std::this_thread::sleep_for(100ms);
    ASSERT_FALSE(run.running()) << "still waiting after " << kGuard.count() << " s";
    const int code = run.wait();
    const std::string output = readFile(t.folder / "run.out");
    EXPECT_EQ(code, 1) << output;
    const bool english = GetParam() == "en";
    // The stall may catch a row's insert, which names its table, or the
    // savepoint or commit around it, which names none.
    EXPECT_NE(output.find(english ? "did not answer a statement" : "内没有应答"), std::string::npos)
        << output;
    EXPECT_NE(output.find(english ? "within the command timeout (2 s)" : "命令超时（2 秒）"),
              std::string::npos)
        << output;
    const long spda = t.folder.count("spda");
    EXPECT_GT(spda, 0);
    EXPECT_LT(spda, 20000);
    EXPECT_EQ(t.folder.count("spdw"), spda);
    EXPECT_EQ(t.folder.query("select count(*) from spda a join spdw w on w.objid = a.objid"),
              std::vector<std::string>{std::to_string(spda)});
}

INSTANTIATE_TEST_SUITE_P(Languages, ProxyStall, ::testing::Values("en", "zh_CN"),
                         [](const auto& info) { return info.param.substr(0, 2); });

TEST(Timeout, AServerThatAcceptsButNeverAnswersEndsTheRunWithinTheConnectTimeout) {
    ProxiedTarget t("silent");
    if (!t.pg.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
    const std::string book = makeWorkbook(t.folder / "products.xls", 5);
    const auto start = std::chrono::steady_clock::now();
    const CommandResult r = t.folder.runBatch(shellQuote(book));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kGuard) << r.output;
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("accepted the connection but did not answer within Connect Timeout "
                            "(2 s)"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("127.0.0.1, port " + t.proxy->port()), std::string::npos) << r.output;
    EXPECT_EQ(t.folder.count("spda"), 0);
}
