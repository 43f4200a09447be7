// The import journal: a second run of the same list adds nothing, also for
// the rows that got an in-store code or had no barcode; the tables are made
// when missing, someone else's table of the same name is refused, and
// without the right to create them the run goes on as before and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>

#include "EngineFixture.h"
#include "LanguageGuard.h"
#include "convert/Commands.h"
#include "convert/DataComponents.h"
#include "data/DataError.h"

using k2test::EngineFixture;
using k2test::RecordingShell;
using k2test::TargetKind;

namespace {

constexpr const char* kHeader = R"(["商品条码","商品名称","类别编码","规格","单位","进价","售价"])";

class Journal : public ::testing::TestWithParam<TargetKind> {
protected:
    void SetUp() override {
        fx.emplace(GetParam());
        if (!fx->available()) GTEST_SKIP() << "no server of this kind";
        fx->writeDefaultMapping();
    }

    // Converts the workbook with a fresh shell and returns what the run did.
    k2::RunCounts convert(const std::string& book) {
        shell = RecordingShell();
        k2::DataComponents dc;
        k2::connectWorkbook(dc, shell, book);
        EXPECT_EQ(k2::runConversion(dc, shell, "x"), k2::RunOutcome::Completed);
        EXPECT_EQ(shell.summaries.size(), 1u);
        return lastCounts(shell);
    }
    // The counts of the summary line "Rows converted: n, duplicates skipped: m".
    static k2::RunCounts lastCounts(const RecordingShell& s) {
        k2::RunCounts c;
        if (s.summaries.empty()) return c;
        std::sscanf(s.summaries.back().c_str(), "Rows converted: %d, duplicates skipped: %d",
                    &c.converted, &c.skipped);
        return c;
    }
    std::string count(const std::string& table) {
        return fx->query("select count(*) from " + table).at(0);
    }

    std::optional<EngineFixture> fx;
    RecordingShell shell;
};

std::string kindName(const ::testing::TestParamInfo<TargetKind>& info) {
    return k2test::targetName(info);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Targets, Journal,
                         ::testing::Values(TargetKind::Sqlite, TargetKind::Postgres,
                                           TargetKind::Mariadb),
                         kindName);

TEST_P(Journal, TheSampleWorkbookConvertedTwiceAddsNothingTheSecondTime) {
    const auto book = fx->dir() / "示例商品.xls";
    const auto made = k2test::run(
        "/usr/bin/python3 " +
        k2test::shellQuote((k2test::sourceDir() / "defaults/make_products.py").string()) + " " +
        k2test::shellQuote(book.string()) + " 300 2024");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const k2::RunCounts first = convert(book.string());
    EXPECT_EQ(first.converted, 296);
    EXPECT_EQ(count("spda"), "296");
    const auto before = fx->query("select objid, sptm from spdw order by objid, sptm");

    const k2::RunCounts second = convert(book.string());
    EXPECT_EQ(second.converted, 0);
    EXPECT_EQ(second.skipped, 300);
    EXPECT_EQ(fx->query("select objid, sptm from spdw order by objid, sptm"), before);
    // A row that got an in-store code names it and the barcode it was read with.
    const auto coded = fx->query(
        "select sptm, sheetcode from k2_import_row where sheetcode <> '' and sheetcode <> sptm "
        "order by sheetrow");
    ASSERT_FALSE(coded.empty());
    const std::string sptm = coded[0].substr(0, coded[0].find('|'));
    const std::string sheetcode = coded[0].substr(coded[0].find('|') + 1);
    const std::string line =
        "条码重复:" + sptm + " (in-store code, barcode in the workbook " + sheetcode + ")";
    EXPECT_NE(std::find(shell.memo.begin(), shell.memo.end(), line), shell.memo.end()) << line;
    EXPECT_EQ(fx->query("select runid, rowsconverted, rowsskipped, outcome from k2_import_run "
                        "order by runid"),
              (std::vector<std::string>{"1|296|4|done", "2|0|300|done"}));
}

TEST_P(Journal, ARowWithoutBarcodeIsKnownByTheValuesTheMappingReads) {
    // Rows 2 and 3 are alike in every column; row 4 differs in its price only.
    const auto book = fx->writeWorkbook(
        "b.xls", std::string("[") + kHeader + R"(,["","散装糖","0101","","斤",1,2])" +
                     R"(,["","散装糖","0101","","斤",1,2])" +
                     R"(,["","散装糖","0101","","斤",1,3])" +
                     R"(,["4700000000011","进口糖","0101","","袋",1,2]])");
    k2::RunCounts c = convert(book);
    EXPECT_EQ(c.converted, 3);
    EXPECT_EQ(c.skipped, 1);
    ASSERT_EQ(shell.memo.size(), 1u);
    EXPECT_EQ(shell.memo[0],
              "Row 3 has no barcode and equals in every column the mapping reads the product "
              "0100001 (barcode 2010000101000) converted before: skipped.");

    c = convert(book);
    EXPECT_EQ(c.converted, 0);
    EXPECT_EQ(c.skipped, 4);
    EXPECT_EQ(count("spda"), "3");

    // A product taken away by hand is converted again: only stored products count.
    fx->exec("delete from spdw where objid = '0100002'");
    fx->exec("delete from spda where objid = '0100002'");
    c = convert(book);
    EXPECT_EQ(c.converted, 1);
    EXPECT_EQ(fx->query("select spmc, sj from spda where objid = '0100004'").size(), 1u);
}

TEST_P(Journal, IsCreatedWhenMissingAndATableOfOtherColumnsIsRefusedUntouched) {
    fx->exec("drop table k2_import_row");
    fx->exec("drop table k2_import_run");
    const auto book = fx->writeWorkbook(
        "c.xls", std::string("[") + kHeader + R"(,["123","散装糖","0101","","斤",1,2]])");
    EXPECT_EQ(convert(book).converted, 1);
    EXPECT_EQ(count("k2_import_row"), "1");
    EXPECT_EQ(convert(book).converted, 0);

    // Someone else's table of that name.
    fx->exec("delete from spda");
    fx->exec("delete from spdw");
    fx->exec("drop table k2_import_row");
    fx->exec("create table k2_import_row (runid integer, note varchar(10))");
    fx->exec("insert into k2_import_row (runid, note) values (7, 'theirs')");
    shell = RecordingShell();
    k2::DataComponents dc;
    k2::connectWorkbook(dc, shell, book);
    try {
        k2::runConversion(dc, shell, "x");
        FAIL() << "a foreign journal table must stop the run";
    } catch (const k2::DataError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("The table k2_import_row of the target database is not the tool's "
                         "import journal"),
                  std::string::npos)
            << m;
        EXPECT_NE(m.find("runid, sheetrow, sheetcode, sptm, objid, valuehash"), std::string::npos)
            << m;
        EXPECT_EQ(k2test::placeOf(m, "Table"), "k2_import_row") << m;
    }
    EXPECT_EQ(count("spda"), "0");
    EXPECT_EQ(fx->query("select runid, note from k2_import_row"),
              std::vector<std::string>{"7|theirs"});
}

// A login that may write the product tables but create nothing.
TEST(JournalWithoutRights, OnPostgresTheRunGoesOnAsBeforeAndSaysSoOnceBeforeTheFirstRow) {
    EngineFixture fx(TargetKind::Postgres);
    if (!fx.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
    fx.writeDefaultMapping();
    fx.exec("drop table k2_import_row");
    fx.exec("drop table k2_import_run");
    std::random_device rd;
    const std::string role = "k2clerk" + std::to_string(rd() % 1000000);
    const std::string database = fx.query("select current_database()").at(0);
    fx.exec("create role " + role + " login password 'Clerk-pw-7'");
    fx.exec("revoke create on schema public from public");
    fx.exec("grant select, insert, update, delete on spda, spdw, xx to " + role);
    k2test::writeFile(fx.dir() / "目标数据库连接.udl",
                      k2test::udlBytes("Provider=PostgreSQL;Data Source=127.0.0.1:" +
                                       k2test::pgPort() + ";Initial Catalog=" + database +
                                       ";User ID=" + role + ";Password=Clerk-pw-7"));
    const auto book = fx.writeWorkbook(
        "d.xls", std::string("[") + kHeader + R"(,["6900000000011","可乐","0101","","罐",1,2])" +
                     R"(,["123","散装糖","0101","","斤",1,2]])");
    std::vector<std::string> memos[2];
    for (auto& memo : memos) {
        RecordingShell shell;
        k2::DataComponents dc;
        k2::connectWorkbook(dc, shell, book);
        EXPECT_EQ(k2::runConversion(dc, shell, "x"), k2::RunOutcome::Completed);
        memo = shell.memo;
        ASSERT_FALSE(memo.empty());
        EXPECT_NE(memo[0].find("The import journal (tables k2_import_run and k2_import_row) is "
                               "missing, and the database refused to create it."),
                  std::string::npos)
            << memo[0];
        EXPECT_NE(memo[0].find("permission denied"), std::string::npos) << memo[0];
        ASSERT_EQ(shell.summaries.size(), 1u);
        EXPECT_NE(shell.summaries[0].find("converting the same file again adds these 1 again"),
                  std::string::npos)
            << shell.summaries[0];
    }
    // Said once, before the first row; and the row without a 69 barcode is
    // indeed added again by the second run.
    EXPECT_EQ(memos[0].size(), 1u);
    EXPECT_EQ(memos[1], (std::vector<std::string>{memos[0][0], "条码重复:6900000000011"}));
    EXPECT_EQ(fx.query("select count(*) from spda"), std::vector<std::string>{"3"});
    EXPECT_EQ(fx.query("select count(*) from pg_tables where tablename like 'k2_import%'"),
              std::vector<std::string>{"0"});
    fx.exec("drop owned by " + role);
    fx.exec("drop role " + role);
}

namespace {

// Everything both product tables hold, value for value.
std::vector<std::string> tables(EngineFixture& fx) {
    auto rows = fx.query("select * from spda order by objid");
    rows.push_back("--");
    const auto w = fx.query("select * from spdw order by objid, sptm");
    rows.insert(rows.end(), w.begin(), w.end());
    return rows;
}

std::string products(const std::string& more = "") {
    return std::string("[") + kHeader + R"(,["6900000000011","可乐","0101","330ml","罐",1.5,2.5])" +
           R"(,["4700000000012","进口糖","0101","","袋",3,4.2])" +
           R"(,["","散装糖","0102","","斤",1,2])" +
           R"(,["6900000000013","雪碧","0101","","罐",1,2])" +
           R"(,["20123","面包","0201","","个",1,2])" + more + "]";
}

}  // namespace

TEST_P(Journal, UndoLeavesBothTablesAsTheyWereAfterACompletedInterruptedOrFailedRun) {
    const struct {
        const char* what;
        int stopAfterPumps;   // -1: not interrupted
        bool failsAtRow4;     // spdw refuses the fourth product's number (worksheet row 5)
        const char* removed;  // the undo's notice
    } cases[] = {
        {"completed", -1, false, "Run 1 undone: 5 product(s) removed."},
        {"interrupted", 3, false, "Run 1 undone: 2 product(s) removed."},
        {"failed", -1, true, "Run 1 undone: 3 product(s) removed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fx.emplace(GetParam());
        fx->writeDefaultMapping();
        fx->exec("insert into spda (objid, spmc) values ('0100007', '旧品')");
        fx->exec("insert into spdw (objid, sptm) values ('0100007', '6900000000007')");
        if (c.failsAtRow4) {
            fx->exec("create unique index spdw_once on spdw (objid)");
            fx->exec("insert into spdw (objid, sptm) values ('0100011', 'taken')");
        }
        const auto before = tables(*fx);
        const auto book = fx->writeWorkbook("u.xls", products());
        shell = RecordingShell();
        shell.stopAfterPumps = c.stopAfterPumps;
        {
            k2::DataComponents dc;
            k2::connectWorkbook(dc, shell, book);
            if (c.failsAtRow4)
                EXPECT_THROW(k2::runConversion(dc, shell, "x"), k2::DataError);
            else
                k2::runConversion(dc, shell, "x");
        }
        ASSERT_NE(tables(*fx), before);

        shell = RecordingShell();
        k2::DataComponents dc;
        EXPECT_EQ(k2::undoLastRun(dc, shell), k2::UndoOutcome::Undone);
        EXPECT_EQ(shell.notices, std::vector<std::string>{c.removed});
        EXPECT_EQ(tables(*fx), before);
        EXPECT_EQ(fx->query("select outcome from k2_import_run"),
                  std::vector<std::string>{"undone"});
    }
}

TEST_P(Journal, UndoTakesRunsBackNewestFirstAndSaysWhatWasGoneAlready) {
    const auto initial = tables(*fx);
    convert(fx->writeWorkbook("a.xls", products()));
    const auto afterFirst = tables(*fx);
    const auto numbers = fx->query("select objid, sptm from spdw order by objid");
    convert(fx->writeWorkbook("b.xls", std::string("[") + kHeader +
                                           R"(,["4800000000014","饼干","0101","","包",1,2])" +
                                           R"(,["6900000000015","薯片","0101","","包",1,2]])"));
    // One product of the second run is taken away by hand.
    fx->exec("delete from spdw where sptm = '6900000000015'");
    fx->exec("delete from spda where objid = '0100006'");

    k2::DataComponents dc;
    shell = RecordingShell();
    shell.confirmAnswer = false;
    EXPECT_EQ(k2::undoLastRun(dc, shell), k2::UndoOutcome::Cancelled);
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"6"});

    shell = RecordingShell();
    EXPECT_EQ(k2::undoLastRun(dc, shell), k2::UndoOutcome::Undone);
    EXPECT_EQ(shell.notices,
              std::vector<std::string>{
                  "Run 2 undone: 1 product(s) removed. 1 of its products had been removed "
                  "already."});
    EXPECT_EQ(tables(*fx), afterFirst);
    shell = RecordingShell();
    EXPECT_EQ(k2::undoLastRun(dc, shell), k2::UndoOutcome::Undone);
    EXPECT_EQ(tables(*fx), initial);
    shell = RecordingShell();
    EXPECT_EQ(k2::undoLastRun(dc, shell), k2::UndoOutcome::NothingToUndo);
    EXPECT_EQ(shell.notices,
              std::vector<std::string>{
                  "Nothing to undo: every run that stored rows has been undone already."});
    EXPECT_EQ(tables(*fx), initial);

    // Converting again numbers the products as the first run did.
    convert(fx->writeWorkbook("a.xls", products()));
    EXPECT_EQ(fx->query("select objid, sptm from spdw order by objid"), numbers);
}

TEST_P(Journal, UndoWithoutAJournalOrARunSaysSoAndChangesNothing) {
    k2::DataComponents dc;
    EXPECT_EQ(k2::undoLastRun(dc, shell), k2::UndoOutcome::NothingToUndo);
    EXPECT_EQ(shell.notices, std::vector<std::string>{"Nothing to undo: the import journal "
                                                      "records no run that stored rows."});
    fx->exec("drop table k2_import_row");
    fx->exec("drop table k2_import_run");
    shell = RecordingShell();
    EXPECT_EQ(k2::undoLastRun(dc, shell), k2::UndoOutcome::NothingToUndo);
    ASSERT_EQ(shell.notices.size(), 1u);
    EXPECT_TRUE(
        shell.notices[0].starts_with("Nothing can be undone: the database has no import "
                                     "journal"))
        << shell.notices[0];
    // Undo creates no journal.
    EXPECT_THROW(fx->query("select count(*) from k2_import_run"), std::runtime_error);
}
