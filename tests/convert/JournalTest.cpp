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
    switch (info.param) {
        case TargetKind::Sqlite:
            return "Sqlite";
        case TargetKind::Postgres:
            return "Postgres";
        case TargetKind::Mariadb:
            return "Mariadb";
    }
    return "?";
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
        EXPECT_NE(shell.summaries[0].find("converting the same file again adds them again"),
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
