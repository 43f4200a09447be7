// Product numbers against each engine's own comparison of texts: the run asks
// for the highest number of a prefix once and counts on, and where the
// target serves a prefix range from objid's index (MariaDB, MySQL) the range
// stands beside the comparison without changing what it finds.
#include <gtest/gtest.h>

#include <algorithm>

#include "EngineFixture.h"
#include "convert/Commands.h"
#include "convert/DataComponents.h"

using k2test::EngineFixture;
using k2test::RecordingShell;
using k2test::TargetKind;

namespace {

class Numbering : public ::testing::TestWithParam<TargetKind> {};

struct Case {
    const char* what;
    std::vector<std::string> stored;      // objid of spda before the run
    std::vector<std::string> categories;  // one worksheet row each
    std::vector<std::string> expected;    // the run's numbers, in row order
    std::vector<std::string> onMariadb;   // where its comparison differs
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Targets, Numbering,
                         ::testing::Values(TargetKind::Sqlite, TargetKind::Postgres,
                                           TargetKind::Mariadb),
                         k2test::targetName);

TEST_P(Numbering, CountsOnFromTheHighestStoredNumberOfEachPrefixAsTheStatementFindsIt) {
    const Case cases[] = {
        {"prefixes in turn, each after its own maximum",
         {"0100041", "0200007", "0100009"},
         {"0101", "0201", "0102", "0301", "0101"},
         {"0100042", "0200008", "0100043", "0300001", "0100044"},
         {}},
        {"the escape character in a prefix", {"0!00041"}, {"0!", "0!"}, {"0!00042", "0!00043"}, {}},
        {"wildcards in a prefix",
         {"0%00041", "0_00007", "0x00099"},
         {"0%", "0_", "0%"},
         {"0%00042", "0_00008", "0%00043"},
         {}},
        // The blank-padding comparison of MariaDB finds "0" for "0 ", and
        // IncCode of it leaves the prefix, so the number is checked.
        {"a prefix ending in a blank", {"0"}, {"0 1", "0 1"}, {"0 00001", "0 00002"}, {"1", "2"}},
        // A case-blind comparison finds "AB00041" for "ab".
        {"a prefix in other letter case",
         {"AB00041"},
         {"ab", "ab"},
         {"ab00001", "ab00002"},
         {"AB00042", "AB00043"}},
        // The carry gives numbers of the prefix 02 above the one that 02
        // counted on from.
        {"the carry out of all nines into a prefix counted on before",
         {"0199999"},
         {"02", "01", "01", "02"},
         {"0200001", "0200000", "0200002", "0200003"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineFixture fx(GetParam());
        if (!fx.available()) GTEST_SKIP() << "no server of this kind";
        fx.writeMapping(
            "k2,spda,1,=spbh(类别编码),objid,,\nk2,spdw,1,=spbh(),objid,,\nk2,spdw,2,商品名称,sptm,"
            ",\n");
        for (const auto& s : c.stored) fx.exec("insert into spda (objid) values ('" + s + "')");
        std::string json = R"([["商品条码","商品名称","类别编码","规格","单位","进价","售价"])";
        for (size_t i = 0; i < c.categories.size(); ++i)
            json += R"(,["","r)" + std::to_string(i + 10) + R"(",")" + c.categories[i] +
                    R"(","","",1,1])";
        const auto book = fx.writeWorkbook("n.xls", json + "]");
        k2::DataComponents dc;
        RecordingShell shell;
        k2::connectWorkbook(dc, shell, book);
        ASSERT_EQ(k2::runConversion(dc, shell, "x"), k2::RunOutcome::Completed);
        const auto& expected =
            GetParam() == TargetKind::Mariadb && !c.onMariadb.empty() ? c.onMariadb : c.expected;
        std::vector<std::string> got;
        for (const auto& row : fx.query("select objid from spdw order by sptm")) got.push_back(row);
        EXPECT_EQ(got, expected);
    }
}
