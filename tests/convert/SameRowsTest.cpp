// The rows that a conversion stores, value for value, against a dump that an
// earlier build of the tool made from the same generated workbook: changes to
// the path from a worksheet row to the database must not change what it holds.
// The MariaDB dump was made through Qt's MySQL driver, before the target went
// to libmariadb; MariaDB's schema lacks the numbering index on an expression.
// To write the dumps afresh: K2_WRITE_ROW_DUMPS=1 bin/test_convert
// --gtest_filter='*SameRows*', then commit tests/fixtures/rows/*.gz.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "EngineFixture.h"
#include "convert/Commands.h"
#include "convert/DataComponents.h"

using k2test::EngineFixture;
using k2test::RecordingShell;
using k2test::TargetKind;

namespace {

// Rows in the fixture's dump: enough for two commit groups, with repeated
// and empty barcodes, imported goods and every category.
constexpr int kRows = 6000;

class SameRows : public ::testing::TestWithParam<TargetKind> {};

std::string kindName(TargetKind kind) {
    switch (kind) {
        case TargetKind::Sqlite:
            return "sqlite";
        case TargetKind::Postgres:
            return "postgres";
        case TargetKind::Mariadb:
            return "mariadb";
        case TargetKind::OdbcPostgres:
            return "odbc";
    }
    return "?";
}

// What a run leaves: every product with its barcode row, the memo, and how
// many time stamps the rows carry. Prices are printed by the database itself.
std::vector<std::string> dump(EngineFixture& fx, const RecordingShell& shell) {
    std::vector<std::string> out = {"# memo"};
    out.insert(out.end(), shell.memo.begin(), shell.memo.end());
    out.push_back("# products");
    const auto rows = fx.query(
        "select a.objid, a.spmc, a.zjm, a.gg, a.dw, a.jj, a.sj, a.splb, w.sptm, "
        "case when a.xgrq = w.xgrq then 'same' else 'differs' end "
        "from spda a left join spdw w on w.objid = a.objid order by a.objid");
    out.insert(out.end(), rows.begin(), rows.end());
    out.push_back("# time stamps");
    const auto stamps =
        fx.query("select count(*) from (select xgrq from spda union select xgrq from spdw) t");
    out.insert(out.end(), stamps.begin(), stamps.end());
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// The numbering asks for the highest number of a category once per run and
// counts on: what the run reads of spda must not grow with the square of the
// rows, as it did when each row's lookup read back through the other
// categories' rows (about 2,900,000 tuples at 6,000 rows). The server
// counts them when the run's session has ended, with its inserts.
void expectNumberingReadsLittleOfSpda(EngineFixture& fx) {
    const auto count = [&](const char* column) {
        return std::stoll(fx.query(std::string("select ") + column +
                                   " from pg_stat_user_tables where relname = 'spda'")
                              .at(0));
    };
    bool counted = false;
    // The server's statistics arrive late on a busy machine: up to a minute.
    for (int attempt = 0; attempt < 1200 && !counted; ++attempt) {
        counted = count("n_tup_ins") >= kRows / 2;
        if (!counted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(counted) << "the server did not count the run's inserts";
    EXPECT_LT(count("coalesce(seq_tup_read, 0) + coalesce(idx_tup_fetch, 0)"), 20LL * kRows);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Targets, SameRows,
                         ::testing::Values(TargetKind::Sqlite, TargetKind::Postgres,
                                           TargetKind::Mariadb),
                         [](const auto& info) {
                             std::string name = kindName(info.param);
                             name[0] = static_cast<char>(name[0] - 'a' + 'A');
                             return name;
                         });

TEST_P(SameRows, AGeneratedWorkbookLeavesTheRowsOfTheDump) {
    EngineFixture fx(GetParam());
    if (!fx.available()) GTEST_SKIP() << "no server of this kind (K2_PG_HOST, K2_MY_SOCKET unset)";
    fx.writeDefaultMapping();
    // Products stored before the run: numbering goes on after them, and
    // their barcodes are skipped.
    fx.exec("insert into spda (objid, spmc) values ('0100007', 'old')");
    fx.exec("insert into spdw (objid, sptm) values ('0100007', '6900000000007')");
    const auto book = fx.dir() / "products.xls";
    const auto made = k2test::run(
        "/usr/bin/python3 " +
        k2test::shellQuote((k2test::sourceDir() / "defaults/make_products.py").string()) + " " +
        k2test::shellQuote(book.string()) + " " + std::to_string(kRows) + " 11");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    RecordingShell shell;
    {
        k2::DataComponents dc;
        k2::connectWorkbook(dc, shell, book.string());
        ASSERT_EQ(k2::runConversion(dc, shell, "x"), k2::RunOutcome::Completed);
    }
    if (GetParam() == TargetKind::Postgres) expectNumberingReadsLittleOfSpda(fx);
    const std::string got = joined(dump(fx, shell));

    const auto golden = k2test::fixture("rows/" + kindName(GetParam()) + ".txt.gz");
    if (std::getenv("K2_WRITE_ROW_DUMPS")) {
        const auto plain = fx.dir() / "dump.txt";
        { std::ofstream(plain, std::ios::binary) << got; }
        ASSERT_EQ(k2test::run("gzip -9 -n -c " + k2test::shellQuote(plain.string()) + " > " +
                              k2test::shellQuote(golden.string()))
                      .exitCode,
                  0);
    }
    const auto want = k2test::run("gzip -d -c " + k2test::shellQuote(golden.string()));
    ASSERT_EQ(want.exitCode, 0) << want.output;
    // Compared line by line, so that a difference shows where it is.
    const auto wantLines = k2test::splitLines(want.output);
    const auto gotLines = k2test::splitLines(got);
    ASSERT_EQ(gotLines.size(), wantLines.size());
    for (size_t i = 0; i < gotLines.size(); ++i)
        ASSERT_EQ(gotLines[i], wantLines[i]) << "line " << i + 1;
}
