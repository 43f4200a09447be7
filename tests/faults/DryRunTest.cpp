// --dry-run: the whole conversion, then undone. The target is unchanged
// afterwards, and the output is the real run's but for its end, which says
// that nothing was stored.
#include <gtest/gtest.h>

#include "FaultFixture.h"

using namespace k2test;

namespace {

enum class Target { Sqlite, Postgres };

// Runs the same test on both kinds of target, each prepared with one stored product and a workbook
// of four rows.
class DryRun : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override {
        folder.writeDefaultMapping();
        if (GetParam() == Target::Postgres) {
            pg = sharedPgServer();
            // A skip in SetUp returns from it at once and keeps the test body from running, so
            // nothing below touches a missing server.
            if (!pg.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
            folder.usePostgres(pg);
        } else {
            folder.useSqlite();
        }
        // One barcode already stored, one row repeated, one without 69.
        folder.query(
            "insert into spda (objid, spmc) values ('0100001', '旧'); insert into spdw "
            "(objid, sptm) values ('0100001', '6900000000001')");
        // Against the stored product, the first row is a duplicate, the second is new, the third
        // repeats the second and the fourth is new: two converted, two skipped.
        book = jsonWorkbook(folder / "products.xls", R"([
            ["商品条码","商品名称","类别编码","规格","单位","进价","售价"],
            ["6900000000001","绿茶","0101","500ml","瓶",2.5,3.5],
            ["6900000000002","红茶","0101","500ml","瓶",2.5,3.5],
            ["6900000000002","红茶","0101","500ml","瓶",2.5,3.5],
            ["12345","散装米","0102","","斤",2,3]])");
    }

    // A snapshot to compare before and after: the products first, then the barcodes. Both queries
    // are sorted, because without an order the database may return equal contents in different
    // sequences.
    std::vector<std::string> contents() const {
        auto rows = folder.query("select objid, spmc from spda order by objid");
        for (const auto& row : folder.query("select objid, sptm from spdw order by objid"))
            rows.push_back(row);
        return rows;
    }

    ProgramFolder folder;
    // Stays default-constructed in the SQLite case.
    PgServer pg;
    std::string book;
};

std::string targetName(const ::testing::TestParamInfo<Target>& info) {
    return info.param == Target::Sqlite ? "Sqlite" : "Postgres";
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Targets, DryRun, ::testing::Values(Target::Sqlite, Target::Postgres),
                         targetName);

TEST_P(DryRun, LeavesTheTargetUnchangedAndSaysSoWithTheCountsOfTheRealRun) {
    const auto before = contents();
    const CommandResult dry = folder.runBatch("--dry-run " + shellQuote(book));
    EXPECT_EQ(dry.exitCode, 0) << dry.output;
    EXPECT_EQ(contents(), before);

    const CommandResult real = folder.runBatch(shellQuote(book));
    EXPECT_EQ(real.exitCode, 0) << real.output;
    EXPECT_NE(real.output.find("Rows converted: 2, duplicates skipped: 2. Of the rows converted, "
                               "1 had no barcode beginning with 69"),
              std::string::npos)
        << real.output;
    // The same lines, but for the end: no 档案转换完毕！, and the counts are
    // those of the real run.
    const std::string ending = "档案转换完毕！\n";
    ASSERT_NE(real.output.find(ending), std::string::npos) << real.output;
    EXPECT_EQ(dry.output,
              real.output.substr(0, real.output.find(ending)) +
                  "Trial run finished, nothing was stored: 2 row(s) can be converted, 2 already "
                  "stored are skipped, 1 of the new ones get an in-store code.\n");
    EXPECT_EQ(folder.count("spda"), 3);
    EXPECT_EQ(folder.count("spdw"), 3);
}

// Stands apart from the fixture because it expects a refusal: exit status 1 and a message giving
// the reason, instead of a conversion that is undone.
TEST(DryRunRefused, OnAnOdbcTargetWithAMessageAndNothingStored) {
    const PgServer pg = sharedPgServer();
    if (!pg.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
    ProgramFolder folder;
    folder.writeDefaultMapping();
    folder.usePostgres(pg, "", "k2pw");
    // Replaces the data link after usePostgres, so the program reaches the same database through
    // the ODBC provider. The port and database name come from that earlier set-up, which therefore
    // has to run first.
    folder.writeUdl(
        "Provider=MSDASQL.1;Extended Properties=\"DRIVER={PostgreSQL Unicode};"
        "SERVER=127.0.0.1;PORT=" +
        pg.port + ";DATABASE=" + folder.database() + ";UID=k2pw;PWD=Secret-pw-42\"");
    const std::string book = makeWorkbook(folder / "products.xls", 3);
    const CommandResult r = folder.runBatch("--dry-run " + shellQuote(book));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("k2convert-batch: A trial run needs a database that can undo a "
                            "whole run, and this target (through ODBC) cannot."),
              std::string::npos)
        << r.output;
    EXPECT_EQ(folder.count("spdw"), 0);
}
