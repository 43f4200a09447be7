// Statements on the mapping store, against databases that k2mapping writes
// in each of the forms the reader meets: Jet 4 with compressed or plain
// UCS-2 text, and Jet 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/Dataset.h"
#include "data/jet/MdbStatement.h"
#include "text/Gbk.h"

using k2test::binDir;
using k2test::run;
using k2test::shellQuote;

namespace {

// The check of descend is switched off because the tests use that column for labels such as
// five-again, whose hyphen it would refuse. The CSV is kept beside the database as format.mdb.csv.
// The path is returned even when the tool fails, after the failure has been recorded.
std::filesystem::path writeMdb(const k2test::TempDir& dir, const std::string& csv,
                               const std::string& flags, const std::string& name = "format.mdb") {
    const auto csvPath = dir / (name + ".csv");
    k2test::writeFile(csvPath, csv);
    const auto out = dir / name;
    const auto r =
        run(shellQuote((binDir() / "k2mapping").string()) + " write --force --unchecked-descend " +
            flags + " " + shellQuote(csvPath.string()) + " " + shellQuote(out.string()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return out;
}

// The values of one field over all rows of a statement, as UTF-8.
std::vector<std::string> fieldValues(k2::Connection& c, const std::string& sql,
                                     const std::string& field) {
    k2::Query q(&c);
    // Statements and field values are GBK on the side of the query, while the literals in these
    // tests are UTF-8, so text is converted on the way in and again on the way out.
    q.addSql(k2::text::utf8ToGbk(sql));
    q.open();
    std::vector<std::string> out;
    for (q.first(); !q.eof(); q.next()) out.push_back(k2::text::gbkToUtf8(q.fieldAsText(field)));
    return out;
}

// This must stay an array: sizeof kHeader - 1 is used below as its length without the closing
// zero, and a pointer would give another number.
const char kHeader[] = "fver,ftable,fid,source,descend,ftype,fwidth\n";

// The parameter is the flag that picks the file format, so each test runs once for each form. A
// test calls open with its rows first and then asks through values or a query of its own.
class MdbQuery : public testing::TestWithParam<const char*> {
protected:
    // The rows come without the header line, which is put in front here.
    void open(const std::string& rows) {
        path_ = writeMdb(dir_, kHeader + rows, GetParam());
        connection_.setConnectionString(k2::mappingStoreConnectionString(path_.string()));
        connection_.open();
    }
    std::vector<std::string> values(const std::string& sql, const std::string& field) {
        return fieldValues(connection_, sql, field);
    }

    // Members are destroyed in reverse order, so the connection goes before the directory that
    // holds its file.
    k2test::TempDir dir_;
    std::filesystem::path path_;
    k2::Connection connection_;
};

TEST_P(MdbQuery, SelectsTheMappingSetOfOneTableInNumericFidOrder) {
    // open adds the header itself, so the fixture's own is cut off. That takes a fixture which
    // begins with exactly the 44 bytes of kHeader, line feed included.
    open(k2test::readFile(k2test::fixture("mdb/mapping.csv")).substr(sizeof kHeader - 1));
    EXPECT_EQ(values("select descend from tabledef where fver='k2' and ftable='spda' order by fid ",
                     "descend"),
              (std::vector<std::string>{"objid", "zjm", "spmc", "gg", "lsj"}));
    EXPECT_EQ(
        values("select * from tabledef where fver='k2' and ftable='spdw' order by fid ", "source"),
        (std::vector<std::string>{"=ProductNo", "商品条码"}));
    // No matching row is an empty result and not an error.
    EXPECT_TRUE(values("select descend from tabledef where fver='k2' and ftable='none'", "descend")
                    .empty());
}

TEST_P(MdbQuery, ComparesTextWithoutRegardToCaseAndSortsNullsFirst) {
    open(
        "k2,spdw,5,a,five,,\n"
        "K2,SPDW,,b,nullfid,,\n"
        "k2,Spdw,1,c,one,,\n"
        "k2,spdw,5,d,five-again,,\n"
        "k3,spdw,0,e,other-version,,\n"
        "k2,spdwx,0,f,other-table,,\n");
    // The k3 row and the spdwx row each fail just one of the two conditions. Both have fid 0 and
    // would come ahead of "one" if they slipped through; spdwx also shows that a shared beginning
    // is not a match.
    const std::string where = "select * from tabledef where fver='k2' and ftable='spdw' ";
    EXPECT_EQ(values(where + "order by fid", "descend"),
              (std::vector<std::string>{"nullfid", "one", "five", "five-again"}));
    EXPECT_EQ(values(where + "order by fid desc", "descend"),
              (std::vector<std::string>{"five", "five-again", "one", "nullfid"}))
        << "equal keys keep table order in either direction";
    // The second key decides only between the two rows with fid 5: their sources are a and d, and
    // descending order puts d, five-again, first.
    EXPECT_EQ(values(where + "order by fid desc, source desc", "descend"),
              (std::vector<std::string>{"five-again", "five", "one", "nullfid"}));
    EXPECT_EQ(values("select * from tabledef where ftable='SPDW' and fver='K2'", "descend"),
              (std::vector<std::string>{"five", "nullfid", "one", "five-again"}))
        << "without order by, rows come in table order";
}

TEST_P(MdbQuery, SortsTextWithoutRegardToCaseAndDoubleByteTextWhole) {
    // 乤 is 81 61 and 丄 is 81 41 in GBK: folding the trail byte 41 ("A") to
    // 61 ("a") would make them equal and leave them in table order.
    open("k2,t,1,b,x,,\nk2,t,2,A,x,,\nk2,t,3,C,x,,\nk2,t,4,乤,x,,\nk2,t,5,丄,x,,\nk2,t,6,,x,,\n");
    // Row 6 has a null source, which sorts first and reads as empty text. The rows are written
    // with 乤 before 丄, so the order expected here cannot come from table order.
    EXPECT_EQ(values("select source from tabledef order by source asc", "source"),
              (std::vector<std::string>{"", "A", "b", "C", "丄", "乤"}));
}

TEST_P(MdbQuery, ReadsNullsAsEmptyTextOrZeroAndNumbersAsText) {
    open("k2,spda,7,src,,,\nk2,spda,8,12,d,int,-3\n");
    k2::Query q(&connection_);
    q.addSql("select * from tabledef order by fid");
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    // open leaves the query on the first row, so no call of first is needed before reading.
    EXPECT_EQ(q.fieldAsText("descend"), "");
    EXPECT_EQ(q.fieldAsText("FTYPE"), "") << "field names match without regard to case";
    EXPECT_EQ(q.fieldAsInteger("fwidth"), 0);
    EXPECT_EQ(q.fieldAsFloat("fwidth"), 0.0);
    EXPECT_EQ(q.fieldAsText("fid"), "7");
    // Text that is no number, here "src", is an error and not 0; only a null reads as 0.
    EXPECT_THROW(q.fieldAsInteger("source"), k2::DataError);
    EXPECT_THROW(q.fieldAsText("nosuchfield"), k2::DataError);
    q.next();
    EXPECT_EQ(q.fieldAsInteger("source"), 12) << "text holding an integer reads as one";
    EXPECT_EQ(q.fieldAsInteger("fwidth"), -3);
    EXPECT_EQ(q.fieldAsFloat("fid"), 8.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, MdbQuery, testing::Values("", "--uncompressed", "--jet3"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // flags with their hyphens cannot serve as names themselves.
                             const std::string p = info.param;
                             return p.empty()       ? std::string("Jet4")
                                    : p == "--jet3" ? std::string("Jet3")
                                                    : std::string("Jet4Plain");
                         });

TEST(MdbStatement, RefusesWhatItDoesNotEvaluateAndSaysWhich) {
    k2test::TempDir dir;
    const auto path = writeMdb(dir, std::string(kHeader) + "k2,spda,1,a,b,,\n", "");
    k2::Connection c;
    c.setConnectionString(k2::mappingStoreConnectionString(path.string()));
    // Each statement steps outside the accepted form in one way: another verb, a count, a second
    // table, a comparison other than =, an or, a value without quotes or with an open one, and
    // clauses that are broken or unknown.
    const char* statements[] = {
        "insert into tabledef (fid) values (1)",
        "delete from tabledef",
        "select count(*) from tabledef",
        "select descend from tabledef, xx",
        "select descend from tabledef where fid > 1",
        "select descend from tabledef where fver='k2' or ftable='spda'",
        "select descend from tabledef where fver=k2",
        "select descend from tabledef where fver='k2",
        "select descend from tabledef order fid",
        "select descend from tabledef group by fid",
        "select descend from",
        "select from tabledef",
    };
    for (const char* sql : statements) {
        k2::Query q(&c);
        q.addSql(sql);
        // The exception is caught by hand because its message is examined: it must repeat the
        // whole statement. ADD_FAILURE does not end the test, so the remaining statements are
        // still tried.
        try {
            q.open();
            ADD_FAILURE() << "accepted: " << sql;
        } catch (const k2::DataError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("does not support the statement"), std::string::npos) << m;
            EXPECT_NE(m.find(sql), std::string::npos) << m;
        }
    }
}

TEST(MdbStatement, NamesTheColumnOrTableThatIsMissing) {
    k2test::TempDir dir;
    const auto path = writeMdb(dir, std::string(kHeader) + "k2,spda,1,a,b,,\n", "");
    k2::Connection c;
    // The connection is given only its string and never opened here; opening the query has to
    // reach the file from that.
    c.setConnectionString(k2::mappingStoreConnectionString(path.string()));
    // The unknown name stands in the select list, the where, the order by and the from in turn,
    // and the message must quote it each time.
    const struct {
        const char* sql;
        const char* named;
    } cases[] = {
        {"select nosuch from tabledef", "\"nosuch\""},
        {"select * from tabledef where nosuch='1'", "\"nosuch\""},
        {"select * from tabledef order by nosuch", "\"nosuch\""},
        {"select * from nosuchtable", "no table \"nosuchtable\""},
    };
    for (const auto& tc : cases) {
        k2::Query q(&c);
        q.addSql(tc.sql);
        try {
            q.open();
            ADD_FAILURE() << "accepted: " << tc.sql;
        } catch (const k2::DataError& e) {
            EXPECT_NE(std::string(e.what()).find(tc.named), std::string::npos) << e.what();
        }
    }
}

TEST(MdbStatement, IsReadOnlyAndTakesNoParameters) {
    k2test::TempDir dir;
    const auto path = writeMdb(dir, std::string(kHeader) + "k2,spda,1,a,b,,\n", "");
    k2::Connection c;
    c.setConnectionString(k2::mappingStoreConnectionString(path.string()));
    k2::Query q(&c);
    q.addSql("delete from tabledef");
    EXPECT_THROW(q.execSql(), k2::DataError);
    // Drops the delete, so that the next statement stands alone in the query.
    q.clearSql();
    q.addSql("select * from tabledef where fver=:v");
    // The parameter does have a value, so the refusal below is not about a missing one.
    q.setParam("v", std::string("k2"));
    EXPECT_THROW(q.open(), k2::DataError);
}

}  // namespace

namespace {

TEST(MdbValue, NumbersReadAsPlainDecimalTextAndRoundHalfToEven) {
    // -2.5 and 2.5 both go to the even neighbour, -2 and 2, where rounding away from zero would
    // give -3 and 3. 3.5 goes to 4 under either rule. 1e-7 must be written out with its zeros,
    // without an exponent.
    const struct {
        double value;
        const char* text;
        std::int32_t integer;
    } cases[] = {
        {3.0, "3", 3},
        {-2.5, "-2.5", -2},
        {2.5, "2.5", 2},
        {3.5, "3.5", 4},
        {0.1, "0.1", 0},
        {1e-7, "0.0000001", 0},
        {123456789.25, "123456789.25", 123456789},
    };
    for (const auto& c : cases) {
        const auto v = k2::MdbValue::ofNumber(c.value);
        EXPECT_EQ(k2::mdbValueAsText(v), c.text) << c.value;
        EXPECT_EQ(k2::mdbValueAsInteger(v, "here"), c.integer) << c.value;
    }
    // 1e20 lies beyond the 64-bit integers, which end near 9.2e18, so its text cannot be made by
    // way of one.
    EXPECT_EQ(k2::mdbValueAsText(k2::MdbValue::ofNumber(1e20)), "100000000000000000000");
    // 3e9 is above 2147483647, the largest 32-bit integer, and must throw instead of wrapping
    // round. The next line asks the same of a value held as an integer, 2 to the 40th.
    EXPECT_THROW(k2::mdbValueAsInteger(k2::MdbValue::ofNumber(3e9), "here"), k2::DataError);
    EXPECT_THROW(k2::mdbValueAsInteger(k2::MdbValue::ofInteger(1LL << 40), "here"), k2::DataError);
}

}  // namespace
