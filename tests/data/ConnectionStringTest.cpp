/*
 * Checks the text handling that comes before any database work: reading and building connection
 * strings, and turning named SQL parameters into positional ones. No connection is opened. Some
 * built strings are parsed again, so builder and parser must agree on quoting.
 */
#include <gtest/gtest.h>

#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/Dataset.h"

using k2::ConnectionString;

// Keys match in any case, and blanks around keys and bare values are dropped. A bare value ends at
// the first semicolon, so pa;ss yields "pa", while quotes of either kind keep it whole. A doubled
// quote inside a quoted value stands for one.
TEST(ConnectionString, ParsesWhatWindowsToolsWrite) {
    struct Case {
        const char* text;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Provider=SQLOLEDB.1;Password=pa;ss;Persist Security Info=True", "password", "pa"},
        {"Provider=SQLOLEDB.1;Password=\"pa;ss\";User ID=sa", "Password", "pa;ss"},
        {"Provider=SQLOLEDB.1;Password=\"a\"\"b\";User ID=sa", "PASSWORD", "a\"b"},
        {"Provider=MSDASQL.1;Extended Properties=\"DSN=shop;UID=x\"", "extended properties",
         "DSN=shop;UID=x"},
        {"Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=k2;Data Source=srv\\inst",
         "data source", "srv\\inst"},
        {" Provider = SQLite ; Data Source = shop.db ", "Data Source", "shop.db"},
        {"Data Source='c:\\a;b.xls';x=1", "data source", "c:\\a;b.xls"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConnectionString::parse(c.text).value(c.key), c.expected) << c.text;
    }
    EXPECT_FALSE(ConnectionString::parse("a=1").has("b"));
}

TEST(ConnectionString, BuildsTheThreeFormsAndQuotesPathsWithSemicolons) {
    EXPECT_EQ(k2::workbookConnectionString("/home/u/a.xls"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/home/u/a.xls;"
              "Extended Properties=Excel 8.0;Persist Security Info=False");
    EXPECT_EQ(k2::mappingStoreConnectionString("/opt/K2/format.mdb"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=;"
              "Data Source=/opt/K2/format.mdb;Persist Security Info=False");
    EXPECT_EQ(k2::targetConnectionString("/opt/K2/"), "FILE NAME=/opt/K2/目标数据库连接.udl");

    // The path has a leading blank as well as a semicolon; unquoted, the parser would trim the one
    // and cut at the other.
    const std::string withSemicolon = k2::workbookConnectionString(" /tmp/a;b.xls");
    EXPECT_EQ(ConnectionString::parse(withSemicolon).value("Data Source"), " /tmp/a;b.xls");
    EXPECT_EQ(ConnectionString::parse(k2::targetConnectionString("/x;y/")).value("file name"),
              "/x;y/目标数据库连接.udl");
}

// Each marker becomes one ? and adds its name, in order and as spelled, so :a and :A give two
// entries. A colon before a comma or blank is left alone, as is the :: of a cast, and a doubled
// quote does not end a literal. Bytes beyond ASCII can form a name.
TEST(ParameterMarkers, SkipQuotedLiteralsAndDoubleColons) {
    struct Case {
        const char* sql;
        const char* positional;
        std::vector<std::string> names;
    } cases[] = {
        {"select objid from spdw  where sptm=:sptm ",
         "select objid from spdw  where sptm=? ",
         {"sptm"}},
        {"values (:objid,:sptm) ", "values (?,?) ", {"objid", "sptm"}},
        {"select ':no' , \":nor\" from t where a=:a and b::int=:A",
         "select ':no' , \":nor\" from t where a=? and b::int=?",
         {"a", "A"}},
        {"values (:,: x) ", "values (:,: x) ", {}},
        {"x=:\xC9\xCC\xC6\xB7 ", "x=? ", {"\xC9\xCC\xC6\xB7"}},
        {"a='it''s :x' and :y", "a='it''s :x' and ?", {"y"}},
    };
    for (const auto& c : cases) {
        std::string positional;
        std::vector<std::string> names;
        k2::parseParameterMarkers(c.sql, positional, names);
        EXPECT_EQ(positional, c.positional) << c.sql;
        EXPECT_EQ(names, c.names) << c.sql;
    }
}

// Names are matched without regard to case, so SPTM finds :sptm; an unknown name throws at
// setParam, before the statement is run.
TEST(Query, RefusesAParameterNameTheStatementLacks) {
    k2::Query q;
    q.addSql("select objid from spdw  where sptm=:sptm ");
    EXPECT_NO_THROW(q.setParam("SPTM", std::string("69")));
    EXPECT_THROW(q.setParam("barcode", std::string("69")), k2::DataError);
}
