// Faults that fuzzing found in the connection strings, the data-link file,
// k2mapping's CSV reader and the worksheet table; each reproducer is also in
// fuzz/corpus/. The workbook comes from tests/fixtures/fuzz/make-fixtures.py.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TestSupport.h"
#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/Dataset.h"
#include "data/target/DataLinkFile.h"

using k2::ConnectionString;

// Builds a connection string from each path and parses it again. The keys after Data Source are
// checked too, because a quote or semicolon in the path, as in 'x;y.xls, could otherwise swallow
// or split what follows.
TEST(FuzzRegression, APathThatBeginsWithAQuoteReadsBackAndKeepsTheKeysAfterIt) {
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"an apostrophe that is never closed", "'2024 products.xls"},
        {"an apostrophe that is closed inside the name", "'a'b.xls"},
        {"a double quote around the name", "\"quoted\".xls"},
        {"blanks before the apostrophe", "  'x.xls"},
        {"a tab before the double quote", "\t\"x.xls"},
        {"an apostrophe and a semicolon", "'x;y.xls"},
        {"a quote that only follows the first byte stays unquoted", "a'b\".xls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto workbook = ConnectionString::parse(k2::workbookConnectionString(c.path));
        // Compared untrimmed, since the blanks and the tab before a quote belong to the path.
        EXPECT_EQ(workbook.untrimmedValue("Data Source"), c.path);
        EXPECT_EQ(workbook.value("Extended Properties"), "Excel 8.0");
        EXPECT_EQ(workbook.value("Persist Security Info"), "False");
        const auto store = ConnectionString::parse(k2::mappingStoreConnectionString(c.path));
        EXPECT_EQ(store.untrimmedValue("Data Source"), c.path);
        EXPECT_EQ(store.value("Persist Security Info"), "False");
    }
    // Only a quote at the start, blanks aside, calls for quoting; this path must come out
    // unchanged.
    EXPECT_EQ(ConnectionString::quotePath("a'b\".xls"), "a'b\".xls");
}

// E7 9B is the start of a three-byte UTF-8 sequence but also a complete GBK pair, so it must come
// back as that one character, E9 90 A9 in UTF-8. A lone EF has no second byte in GBK either and
// becomes U+FFFD. A UTF-8 mark does not settle the encoding: the bytes after it still have to be
// valid UTF-8.
TEST(FuzzRegression, DataLinkBytesThatAreNoUtf8AreReadAsAnsi) {
    struct Case {
        const char* name;
        std::string bytes, init;
    } cases[] = {
        // A decoder that waits for more took the cut sequence for UTF-8.
        {"a UTF-8 sequence cut off at the end of the file",
         "Provider=QSQLITE;Data Source=a\xE7\x9B", "Provider=QSQLITE;Data Source=a\xE9\x90\xA9"},
        {"a lone lead byte at the end", "Provider=QSQLITE;Data Source=a\xEF",
         "Provider=QSQLITE;Data Source=a\xEF\xBF\xBD"},
        {"a UTF-8 mark before GBK text",
         "\xEF\xBB\xBFProvider=QSQLITE;Data Source=\xC4\xBF\xB1\xEA",
         "Provider=QSQLITE;Data Source=目标"},
        {"a UTF-8 mark before UTF-8 text", "\xEF\xBB\xBFProvider=QSQLITE;Data Source=目标",
         "Provider=QSQLITE;Data Source=目标"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(k2::dataLinkInitString(c.bytes, "/x/k2.udl"), c.init);
    }
}

TEST(FuzzRegression, K2MappingRefusesANulByteInTheCsv) {
    k2test::TempDir dir;
    // Built by length, because a NUL inside a plain literal would end the text there.
    const std::string nul(1, '\0');
    k2test::writeFile(dir / "nul.csv",
                      "fver,ftable,fid,source,descend,ftype,fwidth\n"
                      "k2,spda,1,na" +
                          nul + "me,spmc,,40\n");
    const auto result = k2test::run(k2test::shellQuote((k2test::binDir() / "k2mapping").string()) +
                                    " write " + k2test::shellQuote((dir / "nul.csv").string()) +
                                    " " + k2test::shellQuote((dir / "out.mdb").string()));
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.output.find("line 2"), std::string::npos) << result.output;
    // A refused CSV must not leave a store behind that could be taken for a finished one.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mdb"));
}

// The first row holds the NaN and each way of reading it has its own result: the text is "0", the
// float stays NaN, and the integer, which has no value for NaN, throws.
TEST(FuzzRegression, ADateCellHoldingNanReadsAsANumberInEveryWay) {
    // Under the sanitizers the date conversion of a NaN was undefined behaviour.
    k2::Connection connection;
    connection.setConnectionString(
        k2::workbookConnectionString(k2test::fixture("fuzz/date-cell-nan.xls").string()));
    k2::Table table(&connection);
    table.setTableName("Sheet1$");
    table.open();
    // Stops the test here if the rows are missing, as the reads below depend on them.
    ASSERT_EQ(table.recordCount(), 2);
    EXPECT_EQ(table.fieldAsText("date"), "0");
    EXPECT_TRUE(std::isnan(table.fieldAsFloat("date")));
    EXPECT_THROW(table.fieldAsInteger("date"), k2::DataError);
    table.next();
    // The ordinary date in the second row shows that the column is still read as dates.
    EXPECT_EQ(table.fieldAsText("date"), "2023-03-15");
}
