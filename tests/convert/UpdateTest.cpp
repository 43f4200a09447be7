// Updating the stored products of next month's list: exactly the changed
// rows change, new rows are added, no product number changes, and undo
// gives every stored value back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "EngineFixture.h"
#include "convert/Commands.h"
#include "convert/DataComponents.h"
#include "convert/ImportJournal.h"
#include "data/DataError.h"

using k2test::EngineFixture;
using k2test::RecordingShell;
using k2test::TargetKind;

namespace {

constexpr const char* kHeader = R"(["商品条码","商品名称","类别编码","规格","单位","进价","售价"])";

// This month's list. 4700000000012 gets an in-store code: next month it is
// recognised through the journal only.
std::string firstList() {
    return std::string("[") + kHeader + R"(,["6900000000011","可乐","0101","330ml","罐",1.5,2.5])" +
           R"(,["4700000000012","进口糖","0101","","袋",3,4.2])" +
           R"(,["6900000000013","雪碧","0101","","罐",1,2])" +
           R"(,["6900000000020","面包","0201","","个",1,2]])";
}

// Next month's: row 2 a new price, row 3 a new name, row 4 the same, row 5
// another category, row 6 a new product, row 7 row 2's barcode once more.
std::string nextList(const char* row4Price = "2") {
    return std::string("[") + kHeader + R"(,["6900000000011","可乐","0101","330ml","罐",1.5,2.8])" +
           R"(,["4700000000012","进口白糖","0101","","袋",3,4.2])" +
           R"(,["6900000000013","雪碧","0101","","罐",1,)" + row4Price + "]" +
           R"(,["6900000000020","面包","0301","","个",1,2])" +
           R"(,["6900000000037","牛奶","0101","","盒",2,3])" +
           R"(,["6900000000011","可乐","0101","330ml","罐",1.5,9]])";
}

class Update : public ::testing::TestWithParam<TargetKind> {
protected:
    void SetUp() override {
        fx.emplace(GetParam());
        if (!fx->available()) GTEST_SKIP() << "no server of this kind";
        fx->writeDefaultMapping();
    }

    void convert(const std::string& book, bool update) {
        shell = RecordingShell();
        k2::DataComponents dc;
        k2::connectWorkbook(dc, shell, book);
        EXPECT_EQ(k2::runConversion(dc, shell, "x", false, nullptr, update),
                  k2::RunOutcome::Completed);
        ASSERT_EQ(shell.summaries.size(), 1u);
    }
    // Each product's spda and spdw rows, by product number.
    std::map<std::string, std::string> products() {
        std::map<std::string, std::string> rows;
        for (const std::string& row : fx->query("select * from spda order by objid"))
            rows[row.substr(0, row.find('|'))] = row;
        for (const std::string& row : fx->query("select * from spdw order by objid, sptm"))
            rows[row.substr(0, row.find('|'))] += " / " + row;
        return rows;
    }
    std::vector<std::string> one(const std::string& sql) { return fx->query(sql); }

    std::optional<EngineFixture> fx;
    RecordingShell shell;
};

// The products whose rows differ between two states, and those only in `after`.
std::vector<std::string> changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    std::vector<std::string> objids;
    for (const auto& [objid, row] : after)
        if (!before.contains(objid) || before.at(objid) != row) objids.push_back(objid);
    return objids;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Targets, Update,
                         ::testing::Values(TargetKind::Sqlite, TargetKind::Postgres,
                                           TargetKind::Mariadb),
                         k2test::targetName);

TEST_P(Update, NextMonthsListChangesExactlyItsChangedRowsAndUndoGivesEveryValueBack) {
    convert(fx->writeWorkbook("a.xls", firstList()), false);
    const auto first = products();
    ASSERT_EQ(first.size(), 4u);
    const auto barcodes = one("select objid, sptm from spdw order by objid");

    const auto next = fx->writeWorkbook("b.xls", nextList());
    const auto oldMnemonic = one("select zjm from spda where objid = '0100002'");
    convert(next, true);
    EXPECT_EQ(shell.summaries[0],
              "Rows converted: 1, updated: 3, unchanged: 1, duplicates skipped: 1. 1 stored "
              "product(s) have another category in the workbook and keep their product numbers; "
              "their rows are named above.");
    EXPECT_NE(std::find(shell.memo.begin(), shell.memo.end(), "条码重复:6900000000011"),
              shell.memo.end());
    EXPECT_NE(std::find(shell.memo.begin(), shell.memo.end(),
                        "Row 5: the workbook gives product 0200001 (barcode 6900000000020) the "
                        "category 0301; the product keeps its number 0200001."),
              shell.memo.end());
    const auto second = products();
    // The price, the name, the category; the new product; nothing else.
    EXPECT_EQ(changed(first, second),
              (std::vector<std::string>{"0100001", "0100002", "0100004", "0200001"}));
    auto now = one("select objid, sptm from spdw order by objid");
    now.erase(std::remove(now.begin(), now.end(), "0100004|6900000000037"), now.end());
    EXPECT_EQ(now, barcodes);
    EXPECT_EQ(one("select objid from spda where sj > 2.7 and sj < 2.9"),
              std::vector<std::string>{"0100001"});  // not the later row's 9
    EXPECT_EQ(one("select spmc, splb from spda where objid in ('0100002', '0200001') order by "
                  "objid"),
              (std::vector<std::string>{"进口白糖|0101", "面包|0301"}));
    // The mnemonic code follows the new name, and the changed rows carry the
    // run's time stamp in both tables.
    EXPECT_EQ(oldMnemonic, std::vector<std::string>{"JKT"});
    EXPECT_EQ(one("select zjm from spda where objid = '0100002'"),
              std::vector<std::string>{"JKBT"});
    EXPECT_EQ(one("select count(*) from spda a, spdw w where a.objid = w.objid and a.xgrq = "
                  "w.xgrq and a.objid in ('0100001', '0100002', '0200001', '0100004')"),
              std::vector<std::string>{"4"});
    EXPECT_EQ(one("select sheetrow from k2_import_row where runid = 2 order by sheetrow"),
              (std::vector<std::string>{"2", "3", "5", "6"}));

    // The same list once more changes nothing and writes no journal row.
    convert(next, true);
    EXPECT_EQ(shell.summaries[0],
              "Rows converted: 0, updated: 0, unchanged: 5, duplicates skipped: 1. 1 stored "
              "product(s) have another category in the workbook and keep their product numbers; "
              "their rows are named above.");
    EXPECT_EQ(products(), second);

    shell = RecordingShell();
    k2::DataComponents dc;
    ASSERT_EQ(k2::undoLastRun(dc, shell), k2::UndoOutcome::Undone);
    EXPECT_EQ(shell.notices,
              std::vector<std::string>{"Run 2 undone: 1 product(s) removed. 3 updated "
                                       "product(s) have their earlier values again."});
    EXPECT_EQ(products(), first);
}

TEST_P(Update, AnUpdateTheDatabaseRefusesStopsAtItsRowAndLeavesThatProductAsItWas) {
    convert(fx->writeWorkbook("a.xls", firstList()), false);
    const auto first = products();
    if (GetParam() == TargetKind::Sqlite)
        fx->exec(
            "create trigger k2_price before update of sj on spda when new.sj > 100 begin "
            "select raise(abort, 'price above 100'); end");
    else
        fx->exec("alter table spda add constraint k2_price check (sj <= 100)");
    shell = RecordingShell();
    k2::DataComponents dc;
    k2::connectWorkbook(dc, shell, fx->writeWorkbook("b.xls", nextList("200")));
    try {
        k2::runConversion(dc, shell, "x", false, nullptr, true);
        FAIL() << "the refused update must stop the run";
    } catch (const k2::DataError& e) {
        const std::string m = e.what();
        EXPECT_EQ(k2test::placeOf(m, "Row"), "4") << m;
        EXPECT_NE(m.find("update spda set sj = :sj"), std::string::npos) << m;
    }
    // Rows 2 and 3 are stored; row 4's product is as it was.
    const auto after = products();
    EXPECT_EQ(changed(first, after), (std::vector<std::string>{"0100001", "0100002"}));

    shell = RecordingShell();
    ASSERT_EQ(k2::undoLastRun(dc, shell), k2::UndoOutcome::Undone);
    EXPECT_EQ(products(), first);
}

TEST_P(Update, AJournalFromBeforeUpdatesIsExtendedAndItsRunsStillUndo) {
    convert(fx->writeWorkbook("a.xls", firstList()), false);
    const auto first = products();
    // The row table as it was before it kept old values, with run 1's rows.
    const char* kept = "runid, sheetrow, sheetcode, sptm, objid, valuehash";
    fx->exec(std::string("create table k2_saved as select ") + kept + " from k2_import_row");
    fx->exec("drop table k2_import_row");
    fx->exec(
        "create table k2_import_row (runid integer not null, sheetrow integer not null, "
        "sheetcode varchar(255) not null, sptm varchar(64) not null, objid varchar(64) not "
        "null, valuehash varchar(64) not null)");
    fx->exec(std::string("insert into k2_import_row (") + kept + ") select " + kept +
             " from k2_saved");

    convert(fx->writeWorkbook("b.xls", nextList()), true);
    EXPECT_TRUE(shell.summaries[0].starts_with("Rows converted: 1, updated: 3, unchanged: 1"))
        << shell.summaries[0];
    shell = RecordingShell();
    k2::DataComponents dc;
    ASSERT_EQ(k2::undoLastRun(dc, shell), k2::UndoOutcome::Undone);
    EXPECT_EQ(products(), first);
    shell = RecordingShell();
    ASSERT_EQ(k2::undoLastRun(dc, shell), k2::UndoOutcome::Undone);
    EXPECT_EQ(shell.notices, std::vector<std::string>{"Run 1 undone: 4 product(s) removed."});
    EXPECT_TRUE(products().empty());
}

TEST(OldValues, EncodeAndDecodeGiveTheSameValuesAndAnythingElseIsRefused) {
    using V = k2::ImportJournal::OldValue;
    const std::vector<V> values = {
        {'a', 'T', "spmc", "\xBF\xC9\xC0\xD6 a=1:2;"},  // GBK bytes, and the separators
        {'a', 'F', "sj", "2.5"},
        {'w', 'T', "xgrq", ""},
        {'a', 'I', "kc", "-7"},
    };
    const std::string text = k2::ImportJournal::encodeOldValues(values);
    EXPECT_EQ(k2::ImportJournal::decodeOldValues(text), values);
    EXPECT_EQ(k2::ImportJournal::decodeOldValues(""), std::vector<V>{});
    for (const char* bad :
         {"a", "xTspmc=1:a", "aXspmc=1:a", "aTspmc=2:a", "aTspmc1:a", "aT=1:a", "aTsp mc=1:a",
          "aTspmc=:a", "aTspmc=1a:a", "aTspmc=99999999999999999999:a"})
        EXPECT_FALSE(k2::ImportJournal::decodeOldValues(bad).has_value()) << bad;
}
