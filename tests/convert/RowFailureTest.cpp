// A row that the database refuses is reported at its own worksheet row, and
// the rows before it stay, also where the target sends a row's writes ahead
// and learns of their failure only with the next row's statements or with
// the last commit (PostgreSQL's pipeline).
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "convert/Commands.h"
#include "convert/DataComponents.h"
#include "data/DataError.h"

using k2test::EngineFixture;
using k2test::RecordingShell;
using k2test::TargetKind;

namespace {

struct Case {
    const char* name;
    const char* taken;     // the product number that spdw already holds
    const char* row4;      // the fourth product row
    int failingRow;        // as the spreadsheet numbers it
    const char* spdaRows;  // stored after the failure
};

const Case kCases[] = {
    // The third product fails; the fourth row's duplicate check finds it out.
    {"TheNextRowsDuplicateCheck", "0100003", R"(["6900000000014","丁","0101","","",1,1])", 4, "2"},
    // The fourth row has no barcode: it waits for the writes of the third.
    {"TheNextRowsNumbering", "0100003", R"(["","丁","0101","","",1,1])", 4, "2"},
    // The last product fails: the last commit finds it out.
    {"TheLastCommit", "0100004", R"(["6900000000014","丁","0101","","",1,1])", 5, "3"},
};

class RowFailure : public ::testing::TestWithParam<std::tuple<TargetKind, Case>> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Targets, RowFailure,
    ::testing::Combine(::testing::Values(TargetKind::Sqlite, TargetKind::Postgres),
                       ::testing::ValuesIn(kCases)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == TargetKind::Sqlite ? "Sqlite" : "Postgres") +
               "_" + std::get<1>(info.param).name;
    });

TEST_P(RowFailure, IsReportedAtItsOwnRowAndKeepsTheRowsBefore) {
    const auto& [kind, c] = GetParam();
    EngineFixture fx(kind);
    if (!fx.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
    fx.writeDefaultMapping();
    fx.exec("create unique index spdw_once on spdw (objid)");
    fx.exec(std::string("insert into spdw (objid, sptm) values ('") + c.taken + "', 'taken')");
    const auto book = fx.writeWorkbook(
        "f.xls",
        std::string(R"([["商品条码","商品名称","类别编码","规格","单位","进价","售价"],)") +
            R"(["6900000000011","甲","0101","","",1,1],)" +
            R"(["6900000000012","乙","0101","","",1,1],)" +
            R"(["6900000000013","丙","0101","","",1,1],)" + c.row4 + "]");
    k2::DataComponents dc;
    RecordingShell shell;
    k2::connectWorkbook(dc, shell, book);
    try {
        k2::runConversion(dc, shell, "x");
        FAIL() << "the run should fail";
    } catch (const k2::DataError& e) {
        const std::string message = e.what();
        // The headline first, then the worksheet row as a place of its own.
        EXPECT_FALSE(message.starts_with("Worksheet row")) << message;
        EXPECT_EQ(k2test::placeOf(message, "Row"), std::to_string(c.failingRow)) << message;
        EXPECT_NE(message.find("spdw"), std::string::npos) << message;
        EXPECT_NE(message.find(std::string(c.spdaRows) + " worksheet row"), std::string::npos)
            << message;
    }
    EXPECT_EQ(fx.query("select count(*) from spda"), std::vector<std::string>{c.spdaRows});
    EXPECT_EQ(fx.query("select count(*) from spdw where sptm <> 'taken'"),
              std::vector<std::string>{c.spdaRows});
    // The journal holds the stored rows and nothing of the failing one, and
    // says how the run ended.
    EXPECT_EQ(fx.query("select count(*) from k2_import_row j join spda a on a.objid = j.objid"),
              std::vector<std::string>{c.spdaRows});
    EXPECT_EQ(fx.query("select count(*) from k2_import_row"), std::vector<std::string>{c.spdaRows});
    EXPECT_EQ(fx.query("select outcome, rowsconverted from k2_import_run"),
              std::vector<std::string>{std::string("failed|") + c.spdaRows});
}

namespace {

class BatchRowFailure : public ::testing::TestWithParam<TargetKind> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Targets, BatchRowFailure,
                         ::testing::Values(TargetKind::Sqlite, TargetKind::Postgres,
                                           TargetKind::Mariadb, TargetKind::OdbcPostgres),
                         k2test::targetName);

// Where the target takes many rows in one insert, a refused insert is written
// again row by row: the failing row is named, the rows before it are stored,
// and the memo has the duplicate lines before it and none after.
TEST_P(BatchRowFailure, NamesTheFailingRowAndKeepsTheRowsAndLinesBeforeIt) {
    EngineFixture fx(GetParam());
    if (!fx.available()) GTEST_SKIP() << "no server of this kind";
    fx.writeDefaultMapping();
    fx.exec("create unique index spdw_once on spdw (objid)");
    // The 700th product of the run gets this number.
    fx.exec("insert into spdw (objid, sptm) values ('0100700', 'taken')");
    constexpr int kProducts = 1500;
    const auto barcode = [](int i) { return "69" + std::to_string(10000000000LL + i); };
    std::string json = R"([["商品条码","商品名称","类别编码","规格","单位","进价","售价"])";
    std::vector<std::string> expectedMemo;
    int converted = 0, failingRow = 0;
    for (int i = 1; i <= kProducts; ++i) {
        // Rows 300 and 1200 repeat the barcodes of rows 10 and 20.
        const std::string code = i == 300 ? barcode(10) : i == 1200 ? barcode(20) : barcode(i);
        json += R"(,[")" + code + R"(","品)" + std::to_string(i) + R"(","0101","","",1,2])";
        if (i == 300 || i == 1200) {
            if (failingRow == 0) expectedMemo.push_back("条码重复:" + code);
        } else if (++converted == 700) {
            failingRow = i + 1;  // as the spreadsheet numbers it
        }
    }
    const auto book = fx.writeWorkbook("f.xls", json + "]");
    k2::DataComponents dc;
    RecordingShell shell;
    k2::connectWorkbook(dc, shell, book);
    try {
        k2::runConversion(dc, shell, "x");
        FAIL() << "the run should fail";
    } catch (const k2::DataError& e) {
        const std::string message = e.what();
        EXPECT_EQ(k2test::placeOf(message, "Row"), std::to_string(failingRow)) << message;
        EXPECT_NE(message.find("spdw"), std::string::npos) << message;
        EXPECT_NE(message.find("699 worksheet row"), std::string::npos) << message;
    }
    EXPECT_EQ(shell.memo, expectedMemo);
    EXPECT_EQ(fx.query("select count(*) from spda"), std::vector<std::string>{"699"});
    EXPECT_EQ(fx.query("select max(objid) from spda"), std::vector<std::string>{"0100699"});
    EXPECT_EQ(fx.query("select count(*) from spdw where sptm <> 'taken'"),
              std::vector<std::string>{"699"});
}

// A deferred constraint trigger refuses one row only when the transaction
// commits: the commit fails, and none of the rows of its group is stored.
// The message counts only the rows of groups committed before it.
TEST(RefusedCommit, CountsOnlyTheRowsThatAreStoredAndAdvisesNothingAboutTheRest) {
    EngineFixture fx(TargetKind::Postgres);
    if (!fx.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
    fx.writeDefaultMapping();
    fx.exec(R"(create function refuse_at_commit() returns trigger language plpgsql as $$
               begin
                 if new.sptm = '6900000000013' then raise exception 'refused at commit'; end if;
                 return null;
               end $$;
               create constraint trigger refuse_at_commit after insert on spdw
                 deferrable initially deferred for each row execute function refuse_at_commit();)");
    const auto book = fx.writeWorkbook(
        "c.xls",
        std::string(R"([["商品条码","商品名称","类别编码","规格","单位","进价","售价"],)") +
            R"(["6900000000011","甲","0101","","",1,1],)" +
            R"(["4700000000012","乙","0101","","",1,1],)" +
            R"(["6900000000013","丙","0101","","",1,1],)" +
            R"(["6900000000014","丁","0101","","",1,1]])");
    k2::DataComponents dc;
    RecordingShell shell;
    k2::connectWorkbook(dc, shell, book);
    std::string message;
    try {
        k2::runConversion(dc, shell, "x");
        FAIL() << "the run should fail";
    } catch (const k2::DataError& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("refused at commit"), std::string::npos) << message;
    const std::string stored = fx.query("select count(*) from spda")[0];
    EXPECT_EQ(fx.query("select count(*) from spdw"), std::vector<std::string>{stored});
    // The refused row's group is not stored, however the rows fell into groups.
    EXPECT_EQ(fx.query("select count(*) from spdw where sptm >= '6900000000013'"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(k2test::storedRowsStated(message), std::stol(stored)) << message;
    // Only a stored row with a generated barcode may be named for removal.
    const bool generatedStored =
        fx.query("select count(*) from spdw where sptm like '2%'")[0] != "0";
    EXPECT_EQ(message.find("from the workbook before converting again") != std::string::npos,
              generatedStored)
        << message;
}
