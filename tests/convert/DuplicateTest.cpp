// The duplicate check compares a barcode with the stored ones as the target
// database compares texts, also where it asks for the barcodes of many rows
// in one statement: MariaDB's default collation ignores letter case, accents
// and trailing blanks, SQLite's and PostgreSQL's compare exactly.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "convert/Commands.h"
#include "convert/DataComponents.h"

using k2test::EngineFixture;
using k2test::RecordingShell;
using k2test::TargetKind;

namespace {

class Duplicates : public ::testing::TestWithParam<TargetKind> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Targets, Duplicates,
                         ::testing::Values(TargetKind::Sqlite, TargetKind::Postgres,
                                           TargetKind::Mariadb, TargetKind::OdbcPostgres),
                         k2test::targetName);

TEST_P(Duplicates, AreFoundAsTheDatabaseComparesTextsAmongStoredRowsAndRowsOfTheRun) {
    EngineFixture fx(GetParam());
    if (!fx.available()) GTEST_SKIP() << "no server of this kind";
    // The worksheet's barcode is stored as it is.
    fx.writeMapping(
        "k2,spda,1,=spbh(类别编码),objid,,\nk2,spdw,1,=spbh(),objid,,\nk2,spdw,2,商品条码,sptm,,"
        "\n");
    fx.exec("insert into spdw (objid, sptm) values ('s1', 'ABC1'), ('s2', 'X2  '), ('s3', 'e7')");
    const char* barcodes[] = {"abc1", "X2", "é7", "Q9", "q9", "Q9"};
    std::string json = R"([["商品条码","商品名称","类别编码","规格","单位","进价","售价"])";
    for (const char* b : barcodes)
        json += std::string(R"(,[")") + b + R"(","名","0101","","",1,1])";
    const auto book = fx.writeWorkbook("d.xls", json + "]");
    k2::DataComponents dc;
    RecordingShell shell;
    k2::connectWorkbook(dc, shell, book);
    ASSERT_EQ(k2::runConversion(dc, shell, "x"), k2::RunOutcome::Completed);
    const std::vector<std::string> exact = {"条码重复:Q9"};
    const std::vector<std::string> folded = {"条码重复:abc1", "条码重复:X2", "条码重复:é7",
                                             "条码重复:q9", "条码重复:Q9"};
    EXPECT_EQ(shell.memo, GetParam() == TargetKind::Mariadb ? folded : exact);
}
