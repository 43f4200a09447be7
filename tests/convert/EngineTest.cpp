// The conversion run end to end: real workbooks, a real format.mdb and a real
// target database (SQLite file and PostgreSQL server).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "EngineFixture.h"
#include "convert/Commands.h"
#include "convert/DataComponents.h"
#include "data/DataError.h"
#include "text/Gbk.h"

using k2test::EngineFixture;
using k2test::RecordingShell;
using k2test::TargetKind;

namespace {

// The header is worksheet row 1, so the first product is worksheet row 2. Error messages count
// this way. The row literals in the tests follow this column order.
const char* kHeader = R"(["商品条码","商品名称","类别编码","规格","单位","进价","售价"])";

// Each element is a finished JSON array and is joined in as it stands, so quotes inside a value
// must already be escaped by the caller.
std::string rows(std::initializer_list<std::string> body) {
    std::string out = std::string("[") + kHeader;
    for (const auto& r : body) out += "," + r;
    return out + "]";
}

// Fields of a query row ("a|b|c").
std::vector<std::string> fields(const std::string& row) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t bar = row.find('|', start);
        // On the last field bar is npos, and substr cuts the oversized length down to the rest of
        // the text. Empty fields are kept: "a||" gives "a", "" and "".
        out.push_back(row.substr(start, bar - start));
        if (bar == std::string::npos) return out;
        start = bar + 1;
    }
}

// "yyyy-MM-dd hh:nn:ss"
bool isTimestamp(const std::string& s) {
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    if (s.size() != shape.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        // A 'd' in the shape stands for one digit, and other characters must match themselves.
        // Only the form is checked, so "9999-99-99 99:99:99" passes too.
        if (shape[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != shape[i]) return false;
    }
    return true;
}

// Databases may print the same amount with different trailing zeros. As doubles, "2" and "2.0000"
// are equal, so one expectation serves both targets.
double number(const std::string& s) {
    return std::strtod(s.c_str(), nullptr);
}

class Engine : public ::testing::TestWithParam<TargetKind> {
protected:
    void SetUp() override {
        fx = std::make_unique<EngineFixture>(GetParam());
        // Skipping in SetUp keeps the test body from running, so the tests need no check of their
        // own for a missing server.
        if (!fx->available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
    }

    // Chooses the workbook and converts it, as the window's two buttons do.
    k2::RunOutcome convert(const std::string& workbook) {
        // The workbook reaches the run through dc. The "x" only stands for a filled edit box: a
        // blank text there ends the run with NoWorkbook, as a test below shows.
        k2::connectWorkbook(dc, shell, workbook);
        return k2::runConversion(dc, shell, "x");
    }

    // Members are destroyed in reverse order, so dc goes before the fixture drops its database and
    // folder. Keep fx declared first.
    std::unique_ptr<EngineFixture> fx;
    k2::DataComponents dc;
    RecordingShell shell;
};

// The result becomes the end of the test's name, as in Targets/Engine.X/Sqlite. GoogleTest accepts
// only letters, digits and underscores there, and no two values may share a name.
std::string name(const ::testing::TestParamInfo<TargetKind>& info) {
    return info.param == TargetKind::Sqlite ? "Sqlite" : "Postgres";
}

}  // namespace

// Each TEST_P of the suite runs once for each value here. A test that branches on Sqlite and takes
// PostgreSQL as its else branch relies on there being just these two.
INSTANTIATE_TEST_SUITE_P(Targets, Engine,
                         ::testing::Values(TargetKind::Sqlite, TargetKind::Postgres), name);

TEST_P(Engine, ConvertsEveryRowIntoSpdaAndSpdwWithTheDefaultMapping) {
    // The workbook mixes the barcode forms: text, a number cell, one that does not start with 69,
    // and an empty one. The numbers run per two-character prefix, so 0101 and 0102 share "01" and
    // give 0100001 and 0100002, while 0201 starts anew at 0200001.
    fx->writeDefaultMapping();
    const auto book = fx->writeWorkbook(
        "a.xls", rows({R"(["6901234567892","可口可乐 330ml","0101","330ml","罐",1.5,2.5])",
                       R"([6920000000017,"雪碧","0102","500ml","瓶",2,3.14159])",
                       R"(["4712345678901","统一冰红茶","0201","","瓶",1,2])",
                       R"(["","散装花生","0201","","斤",5,8])"}));
    EXPECT_EQ(convert(book), k2::RunOutcome::Completed);
    EXPECT_EQ(shell.notices, std::vector<std::string>{"档案转换完毕！"});
    // The first status gives the row total and the last one the final row; those in between are
    // not checked.
    EXPECT_EQ(shell.statuses.front(), "共(4)条");
    EXPECT_EQ(shell.statuses.back(), "转换(4/4)");

    EXPECT_EQ(
        fx->query("select objid, spmc, zjm, gg, dw, splb from spda order by objid"),
        (std::vector<std::string>{
            "0100001|可口可乐 330ml|KKKL 330ML|330ml|罐|0101", "0100002|雪碧|XB|500ml|瓶|0102",
            "0200001|统一冰红茶|TYBHC||瓶|0201", "0200002|散装花生|SZHS||斤|0201"}));
    // Kept barcodes start with 69; the others are generated from the product number.
    EXPECT_EQ(fx->query("select objid, sptm from spdw order by objid"),
              (std::vector<std::string>{"0100001|6901234567892", "0100002|6920000000017",
                                        "0200001|2020000101000", "0200002|2020000201000"}));
    // The price typed "float" is bound as a double.
    const auto prices = fx->query("select jj, sj from spda where objid='0100002'");
    // An ASSERT, not an EXPECT, because the next line indexes the vector and must not run on an
    // empty one.
    ASSERT_EQ(prices.size(), 1u);
    const auto price = fields(prices[0]);
    ASSERT_EQ(price.size(), 2u);
    EXPECT_EQ(number(price[0]), 2.0);
    // The tolerance leaves room for a target that keeps four decimals: 3.1416 is off by 0.00001,
    // within 0.00005.
    EXPECT_NEAR(number(price[1]), 3.14159, 0.00005);
    // One time stamp for the whole run, in both tables.
    const auto stamps =
        fx->query("select distinct xgrq from spda union select distinct xgrq from spdw");
    // The union drops equal values, so a single row proves that both tables hold the same stamp,
    // even if the clock moved on during the run.
    ASSERT_EQ(stamps.size(), 1u);
    EXPECT_TRUE(isTimestamp(stamps[0])) << stamps[0];
}

TEST_P(Engine, SkipsBarcodesAlreadyStoredOrSeenEarlierInTheRunAndConvertsEmptyOnes) {
    fx->writeDefaultMapping();
    fx->exec("insert into spdw (objid, sptm) values ('0199999', '6900000000001')");
    const auto book = fx->writeWorkbook(
        "d.xls",
        rows({R"([" 6900000000001 ","旧品","0101","","",1,1])",
              R"(["6900000000002","新品","0101","","",1,1])",
              R"(["6900000000002","新品重复","0101","","",1,1])",
              R"(["","无码一","0101","","",1,1])", R"([null,"无码二","0101","","",1,1])"}));
    EXPECT_EQ(convert(book), k2::RunOutcome::Completed);
    // The blanks around the first barcode are said before the first row.
    EXPECT_EQ(shell.memo,
              (std::vector<std::string>{
                  "1 barcode(s) will be stored otherwise than the worksheet writes them (rows 2): "
                  "blanks and control characters around them are removed, and a barcode "
                  "beginning with 69 is cut to its first 13 characters.",
                  "条码重复:6900000000001", "条码重复:6900000000002"}));
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"3"});
    EXPECT_EQ(fx->query("select count(*) from spdw"), std::vector<std::string>{"4"});
    // Running the same workbook again converts nothing: the import journal
    // knows the rows without barcode by their values.
    shell = RecordingShell();
    EXPECT_EQ(convert(book), k2::RunOutcome::Completed);
    EXPECT_EQ(shell.memo.size(), 6u);
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"3"});
}

// =zdytm() stores a 69 barcode cut to 13 bytes: the duplicate check looks up
// that, so that neither the same run nor the next stores a product again.
TEST_P(Engine, LooksUpA69BarcodeLongerThan13CharactersAsItIsStoredAndCountsIt) {
    fx->writeDefaultMapping();
    const auto book =
        fx->writeWorkbook("long.xls", rows({R"(["69012345678921","十四位","0101","","",1,1])",
                                            R"(["690123456789212","十五位","0101","","",1,1])",
                                            R"(["6901234567892-1","带后缀","0101","","",1,1])",
                                            R"(["6901234567892　","全角空格","0101","","",1,1])",
                                            // The cut keeps whole characters.
                                            R"(["690123456789商","带汉字","0101","","",1,1])",
                                            R"(["6900000000001","十三位","0101","","",1,1])"}));
    // The duplicate lines; the memo also warns of the barcodes stored cut.
    const auto duplicates = [this] {
        std::vector<std::string> lines;
        for (const std::string& line : shell.memo)
            if (line.starts_with("条码重复:")) lines.push_back(line);
        return lines;
    };
    EXPECT_EQ(convert(book), k2::RunOutcome::Completed);
    EXPECT_EQ(duplicates(),
              (std::vector<std::string>{"条码重复:690123456789212", "条码重复:6901234567892-1",
                                        "条码重复:6901234567892　"}));
    EXPECT_EQ(fx->query("select sptm from spdw order by sptm"),
              (std::vector<std::string>{"6900000000001", "690123456789", "6901234567892"}));
    ASSERT_EQ(shell.summaries.size(), 1u);
    EXPECT_NE(shell.summaries[0].find("Rows converted: 3, duplicates skipped: 3. 2 had a barcode "
                                      "beginning with 69 that is longer than 13 characters"),
              std::string::npos)
        << shell.summaries[0];

    shell = RecordingShell();
    EXPECT_EQ(convert(book), k2::RunOutcome::Completed);
    EXPECT_EQ(duplicates().size(), 6u);
    EXPECT_EQ(fx->query("select count(*) from spdw"), std::vector<std::string>{"3"});
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"3"});
}

TEST_P(Engine, NumbersProductsAfterTheStoredMaximumOfTheirCategory) {
    // The first byte of fvalue sets how many characters of the category form the prefix, and a
    // five-digit running number follows. With "3", category 012 and stored 0120009 the next is
    // 0120010. With "12" only the 1 counts, so prefix 0 continues 0100009 as 0100010. Without a
    // row, or with a first byte that is no digit, 0102 gives the same result as width 2.
    struct Case {
        const char* what;
        const char* fvalue;  // nullptr: no configuration row
        std::vector<std::string> stored;
        const char* category;
        const char* expected;
    } cases[] = {
        {"first number of a category", "2", {}, "0102", "0100001"},
        {"continues after the maximum", "2", {"0100041", "0100007", "0200050"}, "01", "0100042"},
        {"a stored maximum with blanks", "2", {"0100041   "}, "01", "0100042"},
        {"width from xx", "3", {"0120009"}, "012", "0120010"},
        {"only the first byte of fvalue", "12", {"0100009"}, "0", "0100010"},
        {"no configuration row", nullptr, {}, "0102", "0100001"},
        {"a first byte that is no digit", "x", {}, "0102", "0100001"},
        {"width 0 continues after the whole table", "0", {"0300009", "0100001"}, "99", "0300010"},
        {"an empty prefix", "2", {"0100001"}, "", "00001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The old fixture must go before the new one is built. In a plain assignment its
        // destructor would run after the new constructor and take back the program folder just
        // set.
        fx.reset();
        fx = std::make_unique<EngineFixture>(GetParam());
        // The spda rule works the number out of the category; spbh() without a column repeats that
        // number in spdw, which is where the check below reads it.
        fx->writeMapping(
            "k2,spda,1,=spbh(类别编码),objid,,\nk2,spdw,1,=spbh(),objid,,\nk2,spdw,2,商品条码,sptm,"
            ",\n");
        // The default schema brings a configuration row of its own. It has to go, or the nullptr
        // case would not test a missing one.
        fx->exec("delete from xx");
        if (c.fvalue)
            fx->exec(std::string("insert into xx values ('01splbjc','") + c.fvalue + "')");
        for (const auto& s : c.stored) fx->exec("insert into spda (objid) values ('" + s + "')");
        const auto book = fx->writeWorkbook(
            "n.xls", rows({std::string(R"(["","名",")") + c.category + R"(","","",1,1])"}));
        // Fresh components for each case keep a connection to the previous case's database from
        // being used again.
        k2::DataComponents components;
        RecordingShell sh;
        k2::connectWorkbook(components, sh, book);
        ASSERT_EQ(k2::runConversion(components, sh, "x"), k2::RunOutcome::Completed);
        EXPECT_EQ(fx->query("select objid from spdw"), std::vector<std::string>{c.expected});
    }
}

// Where the statement cannot see the stored numbers (an empty or a Chinese
// prefix) or IncCode carries out of the running part, the number is checked
// and counted on; a second run goes on where the first stopped.
TEST_P(Engine, NeverGivesANumberAlreadyStoredOrGivenEarlierInTheRun) {
    struct Case {
        const char* what;
        std::vector<std::string> stored;
        std::vector<std::string> categories;  // one worksheet row each, run twice
        std::vector<std::string> expected;    // spda after both runs
    } cases[] = {
        {"an empty category", {"00001"}, {"", ""}, {"00001", "00002", "00003", "00004", "00005"}},
        {"a Chinese category, whose prefix the database counts as one character",
         {},
         {"孙果", "孙果", "水果"},
         {"孙00001", "孙00002", "孙00003", "孙00004", "水00001", "水00002"}},
        {"a cut through a Chinese character keeps it whole", {}, {"0孙"}, {"000001", "000002"}},
        {"the all-nines carry into the next category",
         {"0199999", "0200000"},
         {"01", "01"},
         {"0199999", "0200000", "0200001", "0200002", "0200003", "0200004"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fx.reset();
        fx = std::make_unique<EngineFixture>(GetParam());
        // The name is mapped: rows without barcode that differ in it are no duplicates.
        fx->writeMapping(
            "k2,spda,1,=spbh(类别编码),objid,,\nk2,spda,2,商品名称,spmc,,\nk2,spdw,1,=spbh(),"
            "objid,,\nk2,spdw,2,商品条码,sptm,,\n");
        for (const auto& s : c.stored) fx->exec("insert into spda (objid) values ('" + s + "')");
        for (int run = 0; run < 2; ++run) {
            // Names of their own: alike rows without barcode would be duplicates.
            std::string json = std::string("[") + kHeader;
            for (std::size_t i = 0; i < c.categories.size(); ++i)
                json += R"(,["","名)" + std::to_string(run) + "-" + std::to_string(i) + R"(",")" +
                        c.categories[i] + R"(","","",1,1])";
            const auto book = fx->writeWorkbook("n" + std::to_string(run) + ".xls", json + "]");
            k2::DataComponents components;
            RecordingShell sh;
            k2::connectWorkbook(components, sh, book);
            ASSERT_EQ(k2::runConversion(components, sh, "x"), k2::RunOutcome::Completed);
        }
        auto expected = c.expected;
        std::sort(expected.begin(), expected.end());
        auto got = fx->query("select objid from spda");
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }
}

// A rule counts only when its name and brackets match to the letter. A blank after the equals
// sign, capitals, a blank between the brackets or an unexpected argument turn the source into a
// constant, and the text after "=" is stored as it stands.
TEST_P(Engine, RecognisesRuleNamesExactlyAndBindsByType) {
    // Each spda column is filled by a rule; the table gets wide text columns.
    fx->exec(
        "create table r (objid varchar(40), a varchar(80), b varchar(80), c varchar(80), "
        "d varchar(80), e varchar(80), f varchar(80), g integer, h numeric(14,4), i integer, "
        "j numeric(14,4), k varchar(80), l varchar(80))");
    fx->writeMapping(
        "k2,spda,1,商品名称,objid,,\n"
        "k2,spda,2,= spbh(类别编码),a,,\n"
        "k2,spda,3,=SPBH(类别编码),b,,\n"
        "k2,spda,4,=xgrq( ),c,,\n"
        "k2,spda,5,=,d,,\n"
        "k2,spda,6,=zdytm(x),e,,\n"
        "k2,spda,7,=zjm(),f,,\n"
        "k2,spda,8,=xgrq(),g,int,\n"
        "k2,spda,9,=3.14159,h,float,\n"
        "k2,spda,10,=42,i,int,\n"
        "k2,spda,11,进价,j,float,\n"
        "k2,spda,12,=3.14159,k,INT,\n"
        "k2,spda,13,商品名称,l,int ,3\n"
        "k2,spdw,1,=zjm(商品名称),objid,,\n"
        "k2,spdw,2,=zdytm(),sptm,,\n");
    // The wide table takes the place of spda.
    fx->exec("drop table spda");
    // The name must be free before the rename, so the drop comes first. The run then fills the
    // wide table under the name the mapping uses.
    fx->exec("alter table r rename to spda");
    const auto book = fx->writeWorkbook("r.xls", rows({R"(["4711","中国人","01","","",2.5,0])"}));
    ASSERT_EQ(convert(book), k2::RunOutcome::Completed);
    const auto got = fx->query("select objid,a,b,c,d,e,f,g,h,i,j,k,l from spda");
    ASSERT_EQ(got.size(), 1u);
    const auto f = fields(got[0]);
    // The tests below index up to f[12], so a row with fewer fields must stop here.
    ASSERT_EQ(f.size(), 13u) << got[0];
    const std::vector<std::string> texts(f.begin(), f.begin() + 7);
    EXPECT_EQ(texts, (std::vector<std::string>{"中国人", " spbh(类别编码)", "SPBH(类别编码)",
                                               "xgrq( )", "", "zdytm(x)", ""}));
    EXPECT_EQ(f[7], "0");             // a time stamp bound as "int"
    EXPECT_EQ(number(f[8]), 3.1416);  // a constant bound as currency
    EXPECT_EQ(f[9], "42");
    EXPECT_EQ(number(f[10]), 2.5);  // a cell bound as a double
    EXPECT_EQ(f[11], "3.14159");    // "INT" is no type: text
    EXPECT_EQ(f[12], "中");         // "int " is text, cut to whole characters
    // In the spdw part zjm is not taken as a rule, so its text is stored. The barcode 4711 does
    // not start with 69, so zdytm() generates one, even though no spbh rule gave this row a
    // number.
    EXPECT_EQ(fx->query("select objid, sptm from spdw"),
              std::vector<std::string>{"zjm(商品名称)|2010000000000"});
}

TEST_P(Engine, AFailureInTheMiddleOfARowLeavesNoHalfRowAndARerunFinishesTheRest) {
    fx->writeDefaultMapping();
    // The fourth row's sale price is no number: the check before the first
    // insert finds it, and nothing is written.
    const auto bad = rows({R"(["6900000000011","甲","0101","","",1,1])",
                           R"(["6900000000012","乙","0101","","",1,1])",
                           R"(["6900000000013","丙","0101","","",1,"贵"])",
                           R"(["6900000000014","丁","0101","","",1,1])"});
    const auto book = fx->writeWorkbook("f.xls", bad);
    try {
        convert(book);
        // FAIL returns from the test at once, so the later steps do not run on a target in an
        // unexpected state. ADD_FAILURE, used in other tests, records the failure and goes on.
        FAIL() << "the run should fail";
    } catch (const k2::DataError& e) {
        const std::string message = e.what();
        // The third product stands in worksheet row 4, since the header is row 1.
        EXPECT_NE(message.find("row 4"), std::string::npos) << message;
        EXPECT_NE(message.find("售价"), std::string::npos) << message;
        EXPECT_NE(message.find("贵"), std::string::npos) << message;
    }
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"0"});
    EXPECT_EQ(fx->query("select count(*) from spdw"), std::vector<std::string>{"0"});

    // A failure during the spdw part rolls back that row's spda insert too.
    fx->exec("create unique index spdw_once on spdw (objid)");
    // The spda table knows nothing of 0100003, so the third product is given that number and the
    // unique index refuses its spdw row. The check of the cells cannot foresee this, so the
    // failure comes in the middle of a row.
    fx->exec("insert into spdw (objid, sptm) values ('0100003', 'taken')");
    const auto book2 =
        fx->writeWorkbook("g.xls", rows({R"(["6900000000011","甲","0101","","",1,1])",
                                         R"(["6900000000012","乙","0101","","",1,1])",
                                         R"(["6900000000013","丙","0101","","",1,1])",
                                         R"(["6900000000014","丁","0101","","",1,1])"}));
    shell = RecordingShell();
    try {
        convert(book2);
        FAIL() << "the run should fail";
    } catch (const k2::DataError& e) {
        EXPECT_NE(std::string(e.what()).find("spdw"), std::string::npos) << e.what();
    }
    // The first two products stay because rows are kept one by one; the third product's spda
    // insert is gone.
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"2"});
    fx->exec("delete from spdw where sptm='taken'");
    shell = RecordingShell();
    EXPECT_EQ(convert(book2), k2::RunOutcome::Completed);
    EXPECT_EQ(shell.memo,
              (std::vector<std::string>{"条码重复:6900000000011", "条码重复:6900000000012"}));
    // The rolled-back number is free again: the third product takes 0100003 on the second run, and
    // no gap is left.
    EXPECT_EQ(fx->query("select objid, sptm from spdw order by objid"),
              (std::vector<std::string>{"0100001|6900000000011", "0100002|6900000000012",
                                        "0100003|6900000000013", "0100004|6900000000014"}));
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    // The search moves on by one character, so overlapping matches count too: "aa" occurs twice in
    // "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_P(Engine, ChecksEveryRowBeforeTheFirstInsertAndListsEveryBadCellOfRowsNotStoredYet) {
    fx->writeDefaultMapping();
    // The fifth row is bad too, but its barcode is stored: the run skips it.
    fx->exec("insert into spdw (objid, sptm) values ('0100009', '6900000000005')");
    const auto book =
        fx->writeWorkbook("b.xls", rows({R"(["6900000000002","甲","0101","","",1,1])",
                                         R"(["6900000000003","乙","0101","","","abc",1])",
                                         R"(["6900000000004","丙","0101","","",1,1])",
                                         R"([" 6900000000005","丁","0101","","",1,"贵"])",
                                         R"(["4700000000006","戊","0101","","","x","y"])"}));
    std::string message;
    try {
        convert(book);
        ADD_FAILURE() << "the run should refuse the workbook";
    } catch (const k2::DataError& e) {
        message = e.what();
    }
    // The three are "abc" in worksheet row 3 and "x" and "y" in row 6. The bad price in row 5 is
    // left out because its barcode, once the leading blank is gone, is already stored.
    EXPECT_NE(message.find("3 cell(s)"), std::string::npos) << message;
    EXPECT_NE(message.find("worksheet row 3, column \"进价\": \"abc\""), std::string::npos)
        << message;
    EXPECT_NE(message.find("worksheet row 6, column \"进价\": \"x\""), std::string::npos)
        << message;
    EXPECT_NE(message.find("worksheet row 6, column \"售价\": \"y\""), std::string::npos)
        << message;
    EXPECT_EQ(message.find("row 5"), std::string::npos) << message;
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"0"});
    EXPECT_EQ(fx->query("select count(*) from spdw"), std::vector<std::string>{"1"});

    // Past 100 bad cells the message gives a count of the rest.
    std::string many = std::string("[") + kHeader;
    // The 130 rows are worksheet rows 2 to 131 with one bad cell each. The message lists 100 of
    // them, up to row 101, and counts the other 30.
    for (int i = 0; i < 130; ++i) many += R"(,["","名","01","","","?",1])";
    try {
        convert(fx->writeWorkbook("many.xls", many + "]"));
        ADD_FAILURE() << "the run should refuse the workbook";
    } catch (const k2::DataError& e) {
        const std::string m = e.what();
        EXPECT_EQ(occurrences(m, "worksheet row "), 100) << m;
        EXPECT_NE(m.find("worksheet row 101, column"), std::string::npos) << m;
        EXPECT_NE(m.find("... and 30 more cell(s)."), std::string::npos) << m;
    }
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"0"});
}

TEST_P(Engine, NamesEveryMissingColumnAtOnceBeforeAnyInsert) {
    // Columns are missing in each place a mapping can name one: as a rule's argument (类别, 品名), as
    // a plain source (产地) and in the spdw part (颜色). The message lists them in mapping order,
    // while 商品名称 exists and is not named.
    fx->writeMapping(
        "k2,spda,1,=spbh(类别),objid,,\nk2,spda,2,产地,spmc,,\nk2,spda,3,=zjm(品名),zjm,,\n"
        "k2,spda,4,商品名称,gg,,\nk2,spdw,1,=spbh(),objid,,\nk2,spdw,2,颜色,sptm,,\n");
    const auto book =
        fx->writeWorkbook("m.xls", rows({R"(["6900000000011","甲","0101","","",1,1])"}));
    try {
        convert(book);
        FAIL() << "the run should refuse the workbook";
    } catch (const k2::DataError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("lacks 4 column(s)"), std::string::npos) << m;
        EXPECT_NE(m.find("\"类别\", \"产地\", \"品名\", \"颜色\""), std::string::npos) << m;
    }
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"0"});
}

// The products of this workbook have no 69 barcodes: each stored row got a
// generated one, which the duplicate check cannot find again.
TEST_P(Engine, FixingABadCellAndConvertingAgainStoresEveryProductOnce) {
    fx->writeDefaultMapping();
    std::vector<std::string> body;
    for (int i = 1; i <= 5; ++i)
        body.push_back("[\"47000000000" + std::to_string(10 + i) + "\",\"品" + std::to_string(i) +
                       "\",\"0101\",\"\",\"\",1,1]");
    std::string bad = std::string("[") + kHeader;
    for (const auto& r : body) bad += "," + r;
    const std::string good = bad + R"(,["4700000000016","品6","0101","","",1,2]])";
    bad += R"(,["4700000000016","品6","0101","","",1,"两元"]])";
    EXPECT_THROW(convert(fx->writeWorkbook("shop.xls", bad)), k2::DataError);
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"0"});
    shell = RecordingShell();
    EXPECT_EQ(convert(fx->writeWorkbook("shop.xls", good)), k2::RunOutcome::Completed);
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"6"});
    EXPECT_EQ(fx->query("select count(distinct spmc) from spda"), std::vector<std::string>{"6"});

    // An interrupt says what is stored; the journal recognises the rows with
    // generated barcodes, so no warning that a second run adds them again.
    fx->exec("delete from spda");
    fx->exec("delete from spdw");
    shell = RecordingShell();
    shell.stopAfterPumps = 3;
    EXPECT_EQ(convert(fx->writeWorkbook("shop.xls", good)), k2::RunOutcome::Interrupted);
    ASSERT_EQ(shell.memo.size(), 1u);
    EXPECT_NE(shell.memo[0].find("2 worksheet row(s) of this run are stored"), std::string::npos)
        << shell.memo[0];
    EXPECT_EQ(shell.memo[0].find("got a generated barcode"), std::string::npos) << shell.memo[0];

    // So does a failure that only the database finds.
    fx->exec("delete from spda");
    fx->exec("delete from spdw");
    fx->exec("create unique index spdw_once on spdw (objid)");
    fx->exec("insert into spdw (objid, sptm) values ('0100004', 'taken')");
    shell = RecordingShell();
    try {
        convert(fx->writeWorkbook("shop.xls", good));
        ADD_FAILURE() << "the run should fail at the fourth product";
    } catch (const k2::DataError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("3 worksheet row(s) of this run are stored"), std::string::npos) << m;
        EXPECT_EQ(m.find("got a generated barcode"), std::string::npos) << m;
    }
}

TEST_P(Engine, AMissingColumnFailsWithItsNameBeforeAnyInsert) {
    fx->writeMapping(
        "k2,spda,1,=spbh(类别编码),objid,,\nk2,spda,2,产地,spmc,,\nk2,spdw,1,=spbh(),objid,,\nk2,"
        "spdw,2,=zdytm(),sptm,,\n");
    const auto book =
        fx->writeWorkbook("m.xls", rows({R"(["6900000000011","甲","0101","","",1,1])"}));
    try {
        convert(book);
        FAIL();
    } catch (const k2::DataError& e) {
        // The message must give the missing column's name, since the user has to find it in the
        // workbook or the mapping.
        EXPECT_NE(std::string(e.what()).find("产地"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"0"});
}

TEST_P(Engine, ADescendThatIsNoColumnNameStopsTheRunBeforeAnyStatementNamingItsRow) {
    // k2mapping refuses such a store; an older or hand-made one may hold it.
    k2test::writeFile(fx->dir() / "mapping.csv",
                      "fver,ftable,fid,source,descend,ftype,fwidth\n"
                      "k2,spda,1,=spbh(类别编码),objid,,\n"
                      "k2,spdw,1,=spbh(),objid,,\n"
                      "k2,spdw,7,=zdytm(),\"sptm) values ('x','y'); drop table spda; --\",,\n");
    // Clears away a store that may already be there; remove does not fail when the file is absent.
    std::filesystem::remove(fx->dir() / "format.mdb");
    const auto r = k2test::run(k2test::shellQuote((k2test::binDir() / "k2mapping").string()) +
                               " write --unchecked-descend " +
                               k2test::shellQuote((fx->dir() / "mapping.csv").string()) + " " +
                               k2test::shellQuote((fx->dir() / "format.mdb").string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto book =
        fx->writeWorkbook("c.xls", rows({R"(["6900000000011","甲","0101","","",1,1])"}));
    try {
        convert(book);
        FAIL() << "the run should refuse the mapping";
    } catch (const k2::DataError& e) {
        // The message has to lead to the bad mapping row: its fid, its table, the text found there
        // and the file that holds it.
        const std::string message = e.what();
        EXPECT_NE(message.find("fid=7"), std::string::npos) << message;
        EXPECT_NE(message.find("spdw"), std::string::npos) << message;
        EXPECT_NE(message.find("drop table spda"), std::string::npos) << message;
        EXPECT_NE(message.find("format.mdb"), std::string::npos) << message;
    }
    // The query throws if spda no longer exists, so it also shows that the statement inside the
    // column name was not carried out.
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"0"});
}

TEST_P(Engine, TheInterruptStopsBetweenRowsAndKeepsWhatWasConverted) {
    fx->writeDefaultMapping();
    const auto book =
        fx->writeWorkbook("i.xls", rows({R"(["6900000000021","甲","0101","","",1,1])",
                                         R"(["6900000000022","乙","0101","","",1,1])",
                                         R"(["6900000000023","丙","0101","","",1,1])"}));
    shell.stopAfterPumps = 3;
    EXPECT_EQ(convert(book), k2::RunOutcome::Interrupted);
    EXPECT_EQ(shell.notices, std::vector<std::string>{"档案转换已中断！"});
    // The status already counts the third row although only two are stored: it is set before the
    // stop takes effect.
    EXPECT_EQ(shell.statuses.back(), "转换(3/3)");
    EXPECT_EQ(fx->query("select count(*) from spdw"), std::vector<std::string>{"2"});
    EXPECT_FALSE(dc.Excel_ADOTable.active());
    // The next run clears the flag and goes on with the rest.
    shell.stopAfterPumps = -1;
    // The workbook is not connected again, because dc still holds it from the first run. The
    // shell's stop flag is still set, so the run has to clear it itself. The first two barcodes
    // are then skipped as stored, and the third product brings spdw to 3.
    EXPECT_EQ(k2::runConversion(dc, shell, "x"), k2::RunOutcome::Completed);
    EXPECT_EQ(fx->query("select count(*) from spdw"), std::vector<std::string>{"3"});
}

TEST_P(Engine, ABlankEditBoxStopsTheRunAfterClearingTheMemo) {
    shell.memo = {"错误信息...."};
    // Blanks and tabs count as empty. Neither a mapping nor a workbook has been set up here, so
    // the run must stop before it needs one.
    EXPECT_EQ(k2::runConversion(dc, shell, " \t"), k2::RunOutcome::NoWorkbook);
    EXPECT_TRUE(shell.memo.empty());
    EXPECT_EQ(shell.plain, std::vector<std::string>{"选择文件！"});
}

TEST_P(Engine, AClearThatFailsAtTheSecondTableLeavesBothTablesAsTheyWere) {
    fx->exec("insert into spda (objid) values ('0100001')");
    fx->exec("insert into spdw (objid, sptm) values ('0100001', '69')");
    // The trigger has to match the statement that does the clearing, delete on SQLite and truncate
    // on PostgreSQL, where a truncate does not fire delete triggers.
    if (GetParam() == TargetKind::Sqlite) {
        fx->exec(
            "create trigger keep_spdw before delete on spdw "
            "begin select raise(abort, 'spdw is kept'); end");
    } else {
        fx->exec(
            "create function keep_spdw() returns trigger language plpgsql as "
            "$$ begin raise exception 'spdw is kept'; end $$");
        fx->exec(
            "create trigger keep_spdw before truncate on spdw "
            "for each statement execute function keep_spdw()");
    }
    try {
        k2::clearProductTables(dc, shell);
        FAIL() << "the clear should fail";
    } catch (const k2::DataError& e) {
        const std::string m = e.what();
        // The message names the table and also carries the database's own words.
        EXPECT_NE(m.find("table spdw refused it"), std::string::npos) << m;
        EXPECT_NE(m.find("spdw is kept"), std::string::npos) << m;
    }
    // The row in spda is still there although only spdw refused: the two tables are cleared
    // together or not at all.
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"1"});
    EXPECT_EQ(fx->query("select count(*) from spdw"), std::vector<std::string>{"1"});
    EXPECT_TRUE(shell.notices.empty());
}

TEST_P(Engine, ClearingEmptiesBothTablesOnlyAfterConfirmation) {
    fx->exec("insert into spda (objid) values ('0100001')");
    fx->exec("insert into spdw (objid, sptm) values ('0100001', '69')");
    shell.confirmAnswer = false;
    EXPECT_FALSE(k2::clearProductTables(dc, shell));
    // A refusal ends the command before the target is even connected.
    EXPECT_FALSE(dc.ADOConnection2.connected());
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"1"});
    shell.confirmAnswer = true;
    EXPECT_TRUE(k2::clearProductTables(dc, shell));
    EXPECT_EQ(shell.notices, std::vector<std::string>{"档案删除完毕！"});
    EXPECT_EQ(fx->query("select count(*) from spda"), std::vector<std::string>{"0"});
    EXPECT_EQ(fx->query("select count(*) from spdw"), std::vector<std::string>{"0"});
    // The configuration row in xx survives, so the next conversion numbers its products with the
    // same prefix width.
    EXPECT_EQ(fx->query("select count(*) from xx"), std::vector<std::string>{"1"});
}
