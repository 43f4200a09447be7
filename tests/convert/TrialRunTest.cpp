// The trial run: what it warns of before anything is written, and that its
// counts are those of the real run that follows it.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "convert/Commands.h"
#include "convert/DataComponents.h"

using k2test::EngineFixture;
using k2test::RecordingShell;
using k2test::TargetKind;

namespace {

constexpr const char* kHeader = R"(["商品条码","商品名称","类别编码","规格","单位","进价","售价"])";

struct Warned {
    const char* what;
    const char* rows;     // worksheet rows after the header
    const char* warning;  // the memo's first line, "" for none
};

const Warned kWarned[] = {
    {"no product rows", "",
     "The worksheet \"Sheet1\" holds no product rows below its header: nothing will be "
     "converted. Check that it is the worksheet with the products."},
    {"a category typed as a number",
     R"(,["6900000000011","甲","0101","","",1,1],["6900000000012","乙",101,"","",1,1])"
     R"(,["6900000000013","丙",102,"","",1,1])",
     "The category column \"类别编码\" holds numbers in 2 row(s) (rows 3, 4). A number has no "
     "leading zeros: 0101 typed as a number reads as 101 and goes into another category. "
     "Format the column as text and type its codes again."},
    {"barcodes trimmed or cut",
     R"(,[" 6900000000011","甲","0101","","",1,1],["6900000000012","乙","0101","","",1,1])"
     R"(,["690000000001399","丙","0101","","",1,1])",
     "2 barcode(s) will be stored otherwise than the worksheet writes them (rows 2, 4): blanks "
     "and control characters around them are removed, and a barcode beginning with 69 is cut "
     "to its first 13 characters."},
    {"nothing to warn of", R"(,["6900000000011","甲","0101","","",1,1])", ""},
};

class TrialWarning : public ::testing::TestWithParam<Warned> {};

k2::RunCounts convert(const std::string& book, bool dryRun, RecordingShell& shell) {
    k2::DataComponents dc;
    k2::RunRecord record;
    k2::connectWorkbook(dc, shell, book);
    EXPECT_EQ(k2::runConversion(dc, shell, "x", dryRun, &record), k2::RunOutcome::Completed);
    return record.counts;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Cases, TrialWarning, ::testing::ValuesIn(kWarned), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.what; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
});

// Said before the first row, by the trial run and the real run alike.
TEST_P(TrialWarning, IsSaidBeforeTheFirstRow) {
    EngineFixture fx(TargetKind::Sqlite);
    fx.writeDefaultMapping();
    fx.exec("insert into spdw (objid, sptm) values ('0100099', '6900000000012')");
    const auto book = fx.writeWorkbook("w.xls", std::string("[") + kHeader + GetParam().rows + "]");
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "trial run" : "real run");
        RecordingShell shell;
        convert(book, dryRun, shell);
        if (*GetParam().warning == '\0') {
            EXPECT_TRUE(shell.memo.empty()) << shell.memo[0];
            continue;
        }
        ASSERT_FALSE(shell.memo.empty());
        EXPECT_EQ(shell.memo[0], GetParam().warning);
    }
}

// The trial run converts every row as the real run does and rolls it back,
// so its counts are the real run's, for every kind of workbook.
TEST(TrialRun, CountsWhatTheRealRunThenStoresForEveryProductWorkbook) {
    for (const char* name : {"products.xls", "products.xlsx", "products.ods", "products-utf8.csv",
                             "products-gbk.csv", "products-utf16le.csv"}) {
        SCOPED_TRACE(name);
        EngineFixture fx(TargetKind::Sqlite);
        fx.writeDefaultMapping();
        fx.exec("insert into spdw (objid, sptm) values ('0100099', '6901234567892')");
        const std::string book = k2test::fixture(std::string("formats/") + name).string();
        RecordingShell shell;
        k2::DataComponents dc;
        std::string sheet = std::filesystem::path(name).stem().string() + "$";
        if (std::string(name).ends_with(".csv")) dc.Excel_ADOTable.setTableName(sheet);
        k2::RunRecord trial, real;
        k2::connectWorkbook(dc, shell, book);
        ASSERT_EQ(k2::runConversion(dc, shell, "x", true, &trial), k2::RunOutcome::Completed);
        EXPECT_EQ(fx.query("select count(*) from spda"), std::vector<std::string>{"0"});
        k2::connectWorkbook(dc, shell, book);
        ASSERT_EQ(k2::runConversion(dc, shell, "x", false, &real), k2::RunOutcome::Completed);
        EXPECT_GT(real.counts.converted, 0);
        EXPECT_EQ(trial.counts.converted, real.counts.converted);
        EXPECT_EQ(trial.counts.skipped, real.counts.skipped);
        EXPECT_EQ(trial.counts.generated, real.counts.generated);
        EXPECT_EQ(fx.query("select count(*) from spda"),
                  std::vector<std::string>{std::to_string(real.counts.converted)});
    }
}
