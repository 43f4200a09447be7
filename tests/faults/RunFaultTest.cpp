// Real faults in the middle of a batch run: the PostgreSQL server goes away,
// the process is killed, the SQLite file system fills up. Each run works on
// a workbook of distinct 69 barcodes, so a re-run reports every row already
// converted as a duplicate and the counts add up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "FaultFixture.h"

using namespace k2test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kDuplicate = "条码重复:";

// Waits until the target holds at least `rows` rows of spdw (or the run ended).
void waitForRows(const ProgramFolder& folder, Child& child, long rows) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (child.running() && std::chrono::steady_clock::now() < deadline) {
        if (folder.count("spdw") >= rows) return;
        std::this_thread::sleep_for(50ms);
    }
}

// Every spda row has its spdw row and the other way round.
void expectWholeRows(const ProgramFolder& folder) {
    const long spda = folder.count("spda");
    EXPECT_EQ(folder.count("spdw"), spda);
    EXPECT_EQ(folder.query("select count(*) from spda a join spdw w on w.objid = a.objid"),
              std::vector<std::string>{std::to_string(spda)});
}

// The stored barcodes are exactly the first `rows` of the workbook, in order.
void expectFirstRows(const ProgramFolder& folder, long rows) {
    char last[32];
    std::snprintf(last, sizeof last, "69%011ld", rows);
    EXPECT_EQ(folder.query("select count(distinct sptm), max(sptm) from spdw"),
              std::vector<std::string>{std::to_string(rows) + "|" + last});
}

class ServerStop : public ::testing::TestWithParam<const char*> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Modes, ServerStop, ::testing::Values("fast", "immediate"));

TEST_P(ServerStop, EndsTheRunWithAClearMessageAndARerunAfterARestartConvertsTheRest) {
    PrivatePgServer pg;
    if (!pg.started())
        GTEST_SKIP() << "a private PostgreSQL server did not start: " << pg.failure();
    ProgramFolder folder;
    folder.writeDefaultMapping();
    folder.usePostgres(pg.server());
    // Three commit groups of rows: the first is seen stored while the run
    // still has two to go.
    constexpr long kRows = 24000;
    const std::string book = makeWorkbook(folder / "products.xls", kRows);

    Child first({folder.batch(), book}, (folder / "first.out").string());
    waitForRows(folder, first, 500);
    ASSERT_TRUE(first.running()) << "the run ended before the server could be stopped";
    pg.stop(GetParam());
    const int code = first.wait();
    const std::string output = readFile(folder / "first.out");
    EXPECT_EQ(code, 1) << output;
    // Where it stopped and why: the worksheet row, the target and the driver's
    // reason, right after the row count and with nothing else around it.
    const size_t at = output.find("k2convert-batch: ");
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.substr(0, at), "共(" + std::to_string(kRows) + ")条\n") << output;
    const std::string message = output.substr(at);
    const std::string row = placeOf(message, "Row");
    EXPECT_TRUE(!row.empty() && row.find_first_not_of("0123456789") == std::string::npos)
        << message;
    EXPECT_EQ(message.find("QSql"), std::string::npos) << message;
    EXPECT_EQ(message.find("WARNING"), std::string::npos) << message;
    EXPECT_NE(message.find("The target database PostgreSQL database \"" + folder.database() + "\""),
              std::string::npos)
        << message;
    EXPECT_TRUE(message.find("server closed the connection") != std::string::npos ||
                message.find("terminating connection") != std::string::npos ||
                message.find("no connection to the server") != std::string::npos)
        << message;

    pg.start();
    const long converted = folder.count("spdw");
    EXPECT_GE(converted, 500);
    EXPECT_LT(converted, kRows);
    expectWholeRows(folder);
    expectFirstRows(folder, converted);

    const CommandResult second = folder.runBatch(shellQuote(book));
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(countLinesStarting(second.output, kDuplicate), converted);
    EXPECT_EQ(folder.count("spdw"), kRows);
    expectWholeRows(folder);
}

TEST(ProcessKill, SigkillLeavesAnIntactSqliteDatabaseWithWholeRowsAndARerunCompletesTheWorkbook) {
    ProgramFolder folder;
    folder.writeDefaultMapping();
    folder.useSqlite();
    constexpr long kRows = 20000;
    const std::string book = makeWorkbook(folder / "products.xls", kRows);

    Child first({folder.batch(), book}, (folder / "first.out").string());
    waitForRows(folder, first, 1500);
    ASSERT_TRUE(first.running()) << "the run ended before it could be killed";
    first.kill(SIGKILL);
    EXPECT_EQ(first.wait(), 128 + SIGKILL);

    EXPECT_EQ(folder.query("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    const long converted = folder.count("spdw");
    EXPECT_GE(converted, 1500);
    EXPECT_LT(converted, kRows);
    expectWholeRows(folder);
    expectFirstRows(folder, converted);

    const CommandResult second = folder.runBatch(shellQuote(book));
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(countLinesStarting(second.output, kDuplicate), converted);
    EXPECT_EQ(folder.count("spdw"), kRows);
    expectWholeRows(folder);
}

// Mounts a small tmpfs for the target database; unmounted at destruction.
class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& at, const std::string& size) : at_(at) {
        std::filesystem::create_directory(at_);
        if (geteuid() != 0) {
            why_ = "not running as root";
            return;
        }
        const CommandResult r =
            run("mount -t tmpfs -o size=" + size + " k2full " + shellQuote(at_.string()));
        if (r.exitCode != 0) {
            why_ = "mount refused: " + r.output;
            return;
        }
        mounted_ = true;
    }
    ~SmallFileSystem() {
        if (mounted_)
            run("umount " + shellQuote(at_.string()) + " || umount -l " + shellQuote(at_.string()));
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    bool grow(const std::string& size) {
        return run("mount -o remount,size=" + size + " " + shellQuote(at_.string())).exitCode == 0;
    }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string why_;
};

TEST(DiskFull, AFullFileSystemEndsTheRunWithAClearMessageAndKeepsTheRowsBeforeIntact) {
    ProgramFolder folder;
    // Room for more than one commit group but not for the workbook: a group
    // ends at 5,000 rows on a fast machine and after 200 ms on a slow one, and
    // either way about 10,000 to 13,000 rows fit.
    SmallFileSystem small(folder / "small", "2600k");
    if (!small.mounted()) GTEST_SKIP() << "no small file system for the target: " << small.why();
    folder.writeDefaultMapping();
    folder.useSqlite("", folder / "small" / "target.db");
    constexpr long kRows = 30000;
    const std::string book = makeWorkbook(folder / "products.xls", kRows);

    const CommandResult first = folder.runBatch(shellQuote(book));
    EXPECT_EQ(first.exitCode, 1) << first.output;
    EXPECT_TRUE(hasPlace(first.output, "Row")) << first.output;
    EXPECT_NE(first.output.find("database or disk is full"), std::string::npos) << first.output;

    EXPECT_EQ(folder.query("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    const long converted = folder.count("spdw");
    EXPECT_GT(converted, 0);
    EXPECT_LT(converted, kRows);
    // The message counts what is stored, not what was sent: the disk may
    // fill at a commit.
    EXPECT_EQ(storedRowsStated(first.output), converted) << first.output;
    expectWholeRows(folder);
    expectFirstRows(folder, converted);
    // The rows kept are the rows of the workbook, field for field.
    EXPECT_EQ(folder.query("select spmc, splb, gg, dw, jj, sj from spda a join spdw w on "
                           "w.objid = a.objid where w.sptm = '6900000000007'"),
              std::vector<std::string>{"啤酒7|0207|107ml|箱|1.2|1.95"});

    // With room again, a re-run converts the rest.
    ASSERT_TRUE(small.grow("64m"));
    const CommandResult second = folder.runBatch(shellQuote(book));
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(countLinesStarting(second.output, kDuplicate), converted);
    EXPECT_EQ(folder.count("spdw"), kRows);
    expectWholeRows(folder);
}

// The connection goes while the database commits: a deferred trigger makes
// the COMMIT wait for a lock that the test holds, and the test ends the
// run's session there. Nobody knows then whether the last group is stored:
// the message says so and names no rows to remove from the workbook.
TEST(CommitLost, TheMessageSaysTheLastRowsAreOfUnknownFateAndAdvisesNoRemoval) {
    const PgServer pg = sharedPgServer();
    if (!pg.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
    ProgramFolder folder;
    folder.writeDefaultMapping();
    folder.usePostgres(pg, R"(
        create function wait_at_commit() returns trigger language plpgsql as $$
        begin
          if new.sptm = '6900000000004' then perform pg_advisory_xact_lock(4242); end if;
          return null;
        end $$;
        create constraint trigger wait_at_commit after insert on spdw
          deferrable initially deferred for each row execute function wait_at_commit();)");
    // Generated barcodes before the row that waits: the advice to remove
    // such rows must not come.
    const std::string book =
        jsonWorkbook(folder / "products.xls",
                     R"([["商品条码","商品名称","类别编码","规格","单位","进价","售价"],)"
                     R"(["4700000000001","甲","0101","","",1,1],)"
                     R"(["","乙","0101","","",1,1],)"
                     R"(["6900000000003","丙","0101","","",1,1],)"
                     R"(["6900000000004","丁","0101","","",1,1],)"
                     R"(["6900000000005","戊","0101","","",1,1]])");
    Child locker(
        {"/usr/bin/psql", "-X", "-q", "-h", pg.host, "-p", pg.port, "-U", "postgres", "-d",
         folder.database(), "-c", "select pg_advisory_lock(4242), pg_sleep(100000), 'k2locker'"},
        (folder / "locker.out").string());
    // The sessions that hold (or wait for) the trigger's lock.
    auto pidOf = [&](const std::string& granted) {
        return pg.query(folder.database(),
                        "select pid from pg_locks where locktype = 'advisory' and objid = 4242 "
                        "and granted = " +
                            granted +
                            " and database = (select oid from "
                            "pg_database where datname = current_database())");
    };
    while (pidOf("true").empty() && locker.running()) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(locker.running()) << readFile(folder / "locker.out");

    Child run({folder.batch(), book}, (folder / "run.out").string());
    std::vector<std::string> runPid;
    while ((runPid = pidOf("false")).empty() && run.running()) std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(runPid.empty()) << readFile(folder / "run.out");
    pg.query(folder.database(), "select pg_terminate_backend(" + runPid[0] + ")");
    EXPECT_EQ(run.wait(), 1);
    const std::string output = readFile(folder / "run.out");
    const long stored = folder.count("spdw");
    EXPECT_EQ(storedRowsStated(output), stored) << output;
    EXPECT_NE(output.find("are stored too is unknown"), std::string::npos) << output;
    EXPECT_EQ(output.find("from the workbook before converting again"), std::string::npos)
        << output;
    expectWholeRows(folder);
}
