// The column and parameter lists of the insert statements, read from a real
// format.mdb that k2mapping writes.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/jet/FieldList.h"

using k2test::binDir;
using k2test::run;
using k2test::shellQuote;

namespace {

// Rows must fill these seven columns in this order; "k2,spdw,1,x,objid,," leaves ftype and fwidth
// empty.
const char kHeader[] = "fver,ftable,fid,source,descend,ftype,fwidth\n";

// Makes the file by running the k2mapping program. A failed run is recorded with its output but
// does not stop the test, so the path is returned either way.
std::filesystem::path writeMdb(const k2test::TempDir& dir, const std::string& rows) {
    const auto csv = dir / "mapping.csv";
    k2test::writeFile(csv, kHeader + rows);
    const auto out = dir / "format.mdb";
    const auto r = run(shellQuote((binDir() / "k2mapping").string()) + " write --force " +
                       shellQuote(csv.string()) + " " + shellQuote(out.string()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return out;
}

// Replaces every occurrence of a byte string in a file of the same length.
void patch(const std::filesystem::path& file, const std::string& from, const std::string& to) {
    std::string bytes = k2test::readFile(file);
    size_t at = 0, count = 0;
    // The search resumes at the offset just written, so the replacement must not itself begin with
    // the sought string, or the loop would never end. Both strings must be equally long, or the
    // offsets inside the file would shift.
    while ((at = bytes.find(from, at)) != std::string::npos) {
        bytes.replace(at, from.size(), to);
        ++count;
    }
    // A string that is not found would leave the file intact and the test would prove nothing; the
    // assertion leaves patch() before the file is written.
    ASSERT_GT(count, 0u) << "nothing to patch";
    k2test::writeFile(file, bytes);
}

// Puts a zero byte after each character, so "ab" becomes 61 00 62 00 in hex, the form in which the
// file holds its column names.
std::string ucs2(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

TEST(GetFieldList, BuildsTheColumnAndParameterListsOfOneTable) {
    const struct {
        const char* name;
        const char* rows;
        const char* columns;
        const char* parameters;
    } cases[] = {
        {"the worked example", "k2,spdw,1,=ProductNo,objid,,\nk2,spdw,2,商品条码,sptm,,\n",
         "objid,sptm", ":objid,:sptm"},
        {"one row has no comma", "k2,spdw,1,x,objid,,\n", "objid", ":objid"},
        {"a null descend is an empty entry",
         "k2,spdw,1,a,objid,,\nk2,spdw,2,b,,,\nk2,spdw,3,c,sptm,,\n", "objid,,sptm",
         ":objid,:,:sptm"},
        {"only the ends of the list are trimmed", "k2,spdw,1,a, objid ,,\nk2,spdw,2,b,sptm,,\n",
         "objid ,sptm", ": objid ,:sptm"},
        {"other versions and tables are never read, fid orders numerically",
         "k2,spdw,10,a,last,,\nk1,spdw,1,b,oldversion,,\nk2,spda,1,c,othertable,,\n"
         "k2,spdw,2,d,first,,\n",
         "first,last", ":first,:last"},
        {"a table without mapping rows gives empty lists", "k2,spda,1,a,objid,,\n", "", ""},
        {"a trailing null descend leaves its comma", "k2,spdw,1,a,objid,,\nk2,spdw,2,b,,,\n",
         "objid,", ":objid,:"},
    };
    for (const auto& c : cases) {
        k2test::TempDir dir;
        const auto path = writeMdb(dir, c.rows);
        k2::Connection connection;
        connection.setConnectionString(k2::mappingStoreConnectionString(path.string()));
        EXPECT_EQ(k2::GetFieldList(connection, "", "spdw"), c.columns) << c.name;
        // The prefix goes before each entry, even a null one, so "objid,,sptm" turns into
        // ":objid,:,:sptm". The ends are trimmed after that, which is why the first space in ":
        // objid ,:sptm" survives.
        EXPECT_EQ(k2::GetFieldList(connection, ":", "spdw"), c.parameters) << c.name;
    }
}

TEST(GetFieldList, FailsWithTheStatementWhenTheMappingStoreCannotAnswer) {
    const std::string statement =
        "select descend from tabledef where fver='k2' and ftable='spdw' order by fid ";
    {
        k2test::TempDir dir;
        const auto path = writeMdb(dir, "k2,spdw,1,a,objid,,\n");
        // The new name is as long as the old one, so the definition still reads and it is the
        // lookup of "descend" that fails.
        patch(path, ucs2("descend"), ucs2("dexcend"));
        k2::Connection connection;
        connection.setConnectionString(k2::mappingStoreConnectionString(path.string()));
        try {
            k2::GetFieldList(connection, "", "spdw");
            // Reached when the call returns: a missing column must throw, not give an empty list.
            ADD_FAILURE() << "a tabledef without descend was read";
        } catch (const k2::DataError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("no column \"descend\""), std::string::npos) << m;
            EXPECT_NE(m.find("\"" + statement + "\""), std::string::npos) << m;
        }
    }
    {
        k2test::TempDir dir;
        const auto path = writeMdb(dir, "k2,spdw,1,a,objid,,\n");
        // The table's name is sought with one byte a character, unlike the column's above; patch()
        // fails the test if the file does not hold it so.
        patch(path, "tabledef", "tablexyz");
        k2::Connection connection;
        connection.setConnectionString(k2::mappingStoreConnectionString(path.string()));
        try {
            k2::GetFieldList(connection, ":", "spdw");
            ADD_FAILURE() << "a database without tabledef was read";
        } catch (const k2::DataError& e) {
            EXPECT_NE(std::string(e.what()).find("no table \"tabledef\""), std::string::npos)
                << e.what();
        }
    }
    {
        k2::Connection neverSet;
        EXPECT_THROW(k2::GetFieldList(neverSet, "", "spda"), k2::DataError)
            << "a mapping-store connection that no run has given a string";
    }
}

// Positions count from 1, so "," in "a,b," gives 4, and -1 means not found. Case matters. An empty
// sub gives the length of the text, 3 for "abc", but -1 when the text is empty too.
TEST(RPos, FindsTheLastOccurrence) {
    const struct {
        const char* sub;
        const char* text;
        int expected;
    } cases[] = {
        {",", "a,b,", 4},  {",", "abc", -1}, {",", "", -1}, {"ab", "abab", 3},
        {"abc", "ab", -1}, {"", "abc", 3},   {"", "", -1},  {"A", "a", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(k2::RPos(c.sub, c.text), c.expected)
            << '"' << c.sub << "\" in \"" << c.text << '"';
    }
}

}  // namespace
