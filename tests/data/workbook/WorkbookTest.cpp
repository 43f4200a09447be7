// The workbook read as a database through Connection and Table, on workbooks
// that LibreOffice Calc and python3-xlwt wrote (tests/fixtures/xls, made by
// make-fixtures.py there).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "TestSupport.h"
#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/Dataset.h"
#include "text/Gbk.h"

namespace {

using k2::text::gbkToUtf8;
using k2::text::utf8ToGbk;

std::string xlsFixture(const std::string& name) {
    return k2test::fixture("xls/" + name).string();
}

// A connection and its worksheet table, opened as the file-choice command does.
struct OpenWorkbook {
    // Declared before the table, which holds a pointer to it: members are built in this order and
    // destroyed in reverse, so the connection outlives the table.
    k2::Connection connection;
    k2::Table table{&connection};

    // The connection has to be open before the table is. Either open may throw DataError, which
    // leaves the constructor; the tests on bad files rely on that.
    explicit OpenWorkbook(const std::string& path, const std::string& sheet = "Sheet1$") {
        connection.setConnectionString(k2::workbookConnectionString(path));
        connection.open();
        table.setTableName(utf8ToGbk(sheet));
        table.open();
    }
    // Stands on the data row that the worksheet numbers `row` (header = row 1).
    void goToRow(int row) {
        // Starting over from the first record lets a test move backwards too. For row 6 the loop
        // takes four steps, from record 1 to record 5.
        table.first();
        for (int i = 2; i < row; ++i) table.next();
        // A failed ASSERT leaves only this function, so the calling test goes on after recording
        // the failure.
        ASSERT_EQ(table.recNo(), row - 1);
    }
    // The table takes column names and returns text in GBK, while the tests are written in UTF-8,
    // so both directions are converted here.
    std::string text(const std::string& column) {
        return gbkToUtf8(table.fieldAsText(utf8ToGbk(column)));
    }
};

// Returns a fixed marker when nothing is thrown, which lets two calls be compared: equal results
// mean the same message or success in both.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const k2::DataError& e) {
        return e.what();
    }
    return "(no failure)";
}

// The trailing $ and the square brackets are not part of the worksheet's own name. No positioning
// is needed before reading, because a freshly opened table stands on its first data row.
TEST(Workbook, FindsSheet1ByNameWithoutRegardToCase) {
    for (const char* name : {"Sheet1$", "sheet1$", "SHEET1$", "[Sheet1$]"}) {
        OpenWorkbook wb(xlsFixture("products.xls"), name);
        EXPECT_EQ(wb.text("商品名称"), "可口可乐") << name;
    }
    // xlwt named its sheet "sheet1".
    OpenWorkbook lower(xlsFixture("xlwt-kinds.xls"));
    EXPECT_EQ(lower.text("text"), "条码");
}

TEST(Workbook, CountsRowsBelowTheHeaderUpToTheLastRowWithAValue) {
    OpenWorkbook wb(xlsFixture("products.xls"));
    // Rows 2 and 3, the empty row 4, row 5 with formatted blanks only, row 6;
    // row 7 holds formatted blanks only and is no row.
    EXPECT_EQ(wb.table.recordCount(), 5);
    std::vector<std::string> barcodes;
    // The empty rows in the middle are visited like others and give empty text; they must not end
    // the loop.
    for (wb.table.first(); !wb.table.eof(); wb.table.next())
        barcodes.push_back(wb.text("商品条码"));
    EXPECT_EQ(barcodes, (std::vector<std::string>{"6901234567890", "2001234567891", "", "",
                                                  "6909876543210"}));
    // Running past the end leaves the record number at the last record.
    EXPECT_EQ(wb.table.recNo(), 5);

    // A sheet with only a header and a sheet with nothing both open without failure and count zero
    // rows.
    for (const auto& [sheet, rows] :
         {std::pair{"Other$", 1}, std::pair{"Header$", 0}, std::pair{"Empty$", 0}}) {
        OpenWorkbook other(xlsFixture("products.xls"), sheet);
        EXPECT_EQ(other.table.recordCount(), rows) << sheet;
        EXPECT_EQ(other.table.isEmpty(), rows == 0) << sheet;
    }
}

TEST(Workbook, NamesColumnsFromTheHeaderRow) {
    OpenWorkbook wb(xlsFixture("products.xls"));
    wb.goToRow(2);
    EXPECT_EQ(wb.text("F5"), "first") << "an empty header cell gives F and the column number";
    EXPECT_EQ(wb.text("商品名称"), "可口可乐") << "a repeated name reads its first column";
    EXPECT_EQ(wb.text("UNIT"), "瓶") << "names match without regard to letter case";
    EXPECT_EQ(wb.table.fieldAsInteger(utf8ToGbk("数量")), 24);
    EXPECT_TRUE(wb.table.hasField(utf8ToGbk("unit")));
    EXPECT_FALSE(wb.table.hasField(utf8ToGbk("F6")));
    wb.goToRow(3);
    EXPECT_EQ(wb.text("商品名称"), "Pepsi Cola") << "rich text reads as its plain text";
    wb.goToRow(6);
    EXPECT_EQ(wb.text("单价"), "12.345678") << "a number reads in general format, not as displayed";
    EXPECT_THROW(wb.table.fieldAsInteger(utf8ToGbk("商品条码")), k2::DataError)
        << "a barcode column holds text, so its digits are no 32-bit integer";

    // The cursor still stands on row 6 from the step above, and the message for an unknown column
    // has to name that row along with the file and the column.
    const std::string missing = messageOf([&] { wb.table.fieldAsText(utf8ToGbk("条码")); });
    EXPECT_NE(missing.find(xlsFixture("products.xls")), std::string::npos) << missing;
    EXPECT_NE(missing.find("\"条码\""), std::string::npos) << missing;
    EXPECT_NE(missing.find("row 6"), std::string::npos) << missing;
}

// One row of the sheet "Values" per case; column "num" holds only numeric
// cells (a numeric column), column "txt" also text cells (a text column).
struct Expect {
    // The expected text in UTF-8; reading a cell as text succeeds in every case, even where both
    // conversions fail.
    std::string text;
    std::optional<std::int32_t> integer;  // nullopt: the read fails
    // The expected floating-point value; nullopt again means that the read fails.
    std::optional<double> number;
};
// The row is the worksheet's own number, with the header as row 1, so the cases start at 2.
struct ConversionCase {
    int row;
    Expect num, txt;
};

// In the numeric column, halves round to the even neighbour (2.5 gives 2, 3.5 gives 4, -2.5 gives
// -2), an empty cell reads as 0, and a value beyond 32 bits fails as an integer but not as a
// number. Dates are day serials: 2024-03-05 is 45356, and with 13:45:30 added the fraction is
// above one half, so the integer becomes 45357.
TEST(Workbook, ConvertsCellsAsTextIntegerAndNumber) {
    const std::nullopt_t fails = std::nullopt;
    // The text column is stricter. An integer must be written as digits with an optional sign, and
    // blanks around it are allowed: " -7 " gives -7, but "1.5" and "1e3" fail although they read
    // as numbers. Empty text fails both ways instead of giving 0, as do thousands separators,
    // hexadecimal and the overflowing "1e400".
    const ConversionCase cases[] = {
        {2, {"42", 42, 42}, {"42", 42, 42}},
        {3, {"2.5", 2, 2.5}, {" -7 ", -7, -7}},
        {4, {"3.5", 4, 3.5}, {"+3", 3, 3}},
        {5, {"-2.5", -2, -2.5}, {"1.5", fails, 1.5}},
        {6, {"12.345678", 12, 12.345678}, {"1e3", fails, 1000}},
        {7, {"6901234567890", fails, 6901234567890.0}, {".5", fails, 0.5}},
        {8, {"1E15", fails, 1e15}, {"abc", fails, fails}},
        {9, {"1E-5", 0, 0.00001}, {"", fails, fails}},
        {10, {"1.23456789012346E17", fails, 123456789012345678.0}, {"1,000", fails, fails}},
        {11, {"2024-03-05", 45356, 45356}, {"0x10", fails, fails}},
        {12,
         {"2024-03-05 13:45:30", 45357, 45356 + (13 * 3600 + 45 * 60 + 30) / 86400.0},
         {"12 3", fails, fails}},
        {13, {"1899-12-30 12:00:00", 0, 0.5}, {"数量", fails, fails}},
        {14, {"5", 5, 5}, {"abcd", fails, fails}},
        {15, {"2001-02-03", 36925, 36925}, {"", fails, fails}},
        {16, {"1", 1, 1}, {"7", 7, 7}},
        {17, {"", 0, 0}, {"", fails, fails}},
        {18, {"", 0, 0}, {"", fails, fails}},
        {19, {"", 0, 0}, {"", fails, fails}},
        {20, {"3000000000", fails, 3e9}, {"2147483648", fails, 2147483648.0}},
        {21, {"0.3", 0, 0.1 + 0.2}, {"-2147483648", INT32_MIN, -2147483648.0}},
        {22, {"-0.5", 0, -0.5}, {"1e400", fails, fails}},
        {23, {"0", 0, 0}, {"1.", fails, 1}},
    };
    OpenWorkbook wb(xlsFixture("products.xls"), "Values$");
    // Worksheet rows 2 to 23, one for each case above.
    EXPECT_EQ(wb.table.recordCount(), 22);
    // The same fields read by number, numbered once for every row.
    const k2::Dataset::Field num = wb.table.field("num");
    const k2::Dataset::Field txt = wb.table.field("txt");
    // A column that does not exist has the number -1, and without both columns the comparisons
    // below would mean nothing.
    ASSERT_GE(num.number, 0);
    ASSERT_GE(txt.number, 0);
    for (const auto& c : cases) {
        wb.goToRow(c.row);
        const std::string label = "row " + std::to_string(c.row) + ": " + wb.text("label");
        // Every cell is read twice, by column name and by the field looked up once, and both ways
        // must agree in value and in failure.
        for (const auto& [column, e] : {std::pair{"num", c.num}, std::pair{"txt", c.txt}}) {
            SCOPED_TRACE(label + ", column " + column);
            const std::string name = column;
            const k2::Dataset::Field& field = name == "num" ? num : txt;
            // Numbers appear as text with at most 15 significant digits: 0.1 + 0.2 reads "0.3" and
            // 123456789012345678 reads "1.23456789012346E17", while the number itself keeps its
            // full precision.
            EXPECT_EQ(wb.text(name), e.text);
            EXPECT_EQ(gbkToUtf8(wb.table.fieldText(field)), e.text);
            // Compares the failure messages of both ways; where both succeed, both sides are the
            // marker and the values are checked further down.
            EXPECT_EQ(messageOf([&] { wb.table.fieldAsFloat(field); }),
                      messageOf([&] { wb.table.fieldAsFloat(name); }));
            EXPECT_EQ(messageOf([&] { wb.table.fieldAsInteger(field); }),
                      messageOf([&] { wb.table.fieldAsInteger(name); }));
            if (e.integer) {
                EXPECT_EQ(wb.table.fieldAsInteger(name), *e.integer);
                EXPECT_EQ(wb.table.fieldAsInteger(field), *e.integer);
            } else {
                EXPECT_THROW(wb.table.fieldAsInteger(name), k2::DataError);
            }
            if (e.number) {
                // This comparison tolerates a few units in the last place, which absorbs rounding
                // in the time fractions of dates.
                EXPECT_DOUBLE_EQ(wb.table.fieldAsFloat(name), *e.number);
                EXPECT_DOUBLE_EQ(wb.table.fieldAsFloat(field), *e.number);
            } else {
                EXPECT_THROW(wb.table.fieldAsFloat(name), k2::DataError);
            }
        }
    }
}

TEST(Workbook, AFailedConversionNamesFileRowColumnAndValue) {
    OpenWorkbook wb(xlsFixture("products.xls"), "Values$");
    // Row 8 holds "abc" in the text column, so the conversion is sure to fail and the message can
    // be checked for the value itself.
    wb.goToRow(8);
    const std::string notANumber = messageOf([&] { wb.table.fieldAsFloat("txt"); });
    for (const std::string& part : {xlsFixture("products.xls"), std::string("row 8"),
                                    std::string("\"txt\""), std::string("\"abc\"")})
        EXPECT_NE(notANumber.find(part), std::string::npos) << notANumber << " lacks " << part;
    // A column the worksheet lacks has no number, and its read fails as by name.
    const k2::Dataset::Field missing = wb.table.field("nosuch");
    // Looking up an unknown column does not throw; the failure is put off until the field is read.
    EXPECT_EQ(missing.number, -1);
    EXPECT_EQ(messageOf([&] { wb.table.fieldText(missing); }),
              messageOf([&] { wb.table.fieldAsText("nosuch"); }));
    // The text cell of row 18 is empty. There is no value to quote, so the message has to say that
    // the cell is empty.
    wb.goToRow(18);
    const std::string empty = messageOf([&] { wb.table.fieldAsInteger("txt"); });
    EXPECT_NE(empty.find("row 18"), std::string::npos) << empty;
    EXPECT_NE(empty.find("empty"), std::string::npos) << empty;
}

// Cells without a usable value (a formula without a result, an error, a formatted blank) read as
// empty text and as 0 in these columns, the same rule as for the numeric column of "Values".
TEST(Workbook, ReadsWhatXlwtWrites) {
    OpenWorkbook wb(xlsFixture("xlwt-kinds.xls"));
    EXPECT_EQ(wb.table.recordCount(), 3);
    wb.goToRow(2);
    EXPECT_EQ(wb.text("bool"), "1");
    EXPECT_EQ(wb.table.fieldAsInteger("bool"), 1);
    EXPECT_EQ(wb.text("formula"), "") << "xlwt stores no cached result";
    EXPECT_EQ(wb.table.fieldAsInteger("formula"), 0);
    EXPECT_EQ(wb.text("float"), "0.125");
    EXPECT_EQ(wb.text("date"), "2020-02-29");
    EXPECT_EQ(wb.text("F7"), "no header");
    wb.goToRow(3);
    EXPECT_EQ(wb.text("bool"), "") << "an error value reads empty";
    EXPECT_EQ(wb.table.fieldAsFloat("bool"), 0);
    EXPECT_EQ(wb.table.fieldAsInteger("int"), 0) << "a formatted blank is empty";
    EXPECT_EQ(wb.text("date"), "2020-03-01 08:30:00");
    wb.goToRow(4);
    EXPECT_EQ(wb.text("bool"), "0");
}

// A 1904 workbook counts its days from 1904-01-01, which is 1462 days after the start of the usual
// count. The reader has to add them: 2024-03-05 is day 43894 there and must come out as 45356.
TEST(Workbook, ReadsDatesOfA1904Workbook) {
    OpenWorkbook wb(xlsFixture("date1904-xlwt.xls"));
    wb.goToRow(2);
    EXPECT_EQ(wb.text("day"), "2024-03-05");
    EXPECT_EQ(wb.table.fieldAsFloat("day"), 45356)
        << "the serial counts from 1900 in either date system";
    wb.goToRow(3);
    // One second into day zero of the 1904 count, so neither the zero day nor the small fraction
    // may be lost.
    EXPECT_EQ(wb.text("day"), "1904-01-01 00:00:01");
}

// A record of this format holds at most 8224 bytes, so longer strings go on in CONTINUE records.
// Column "n" is the worksheet row less 2: row 701 holds 699 and row 705 holds 703. Reading the
// rows after each long string shows that the reader found its place again.
TEST(Workbook, ReadsStringsSplitAcrossContinueRecords) {
    OpenWorkbook wb(xlsFixture("long-strings.xls"));
    ASSERT_EQ(wb.table.recordCount(), 704);
    wb.goToRow(701);
    EXPECT_EQ(wb.text("s"), "商品0699-" + std::string("名称名称名称名称名称名称"));
    EXPECT_EQ(wb.table.fieldAsInteger("n"), 699);
    wb.goToRow(702);
    // Compared without conversion, since ASCII letters are the same bytes in GBK.
    EXPECT_EQ(wb.table.fieldAsText("s"), std::string(9000, 'A'));
    wb.goToRow(703);
    std::string chinese;
    for (int i = 0; i < 3000; ++i) chinese += "汉字";
    EXPECT_EQ(wb.text("s"), chinese);
    // 3000 repeats of two characters at two GBK bytes each give 12000.
    EXPECT_EQ(wb.table.fieldAsText("s").size(), 12000u) << "lengths count GBK bytes";
    wb.goToRow(704);
    std::string xy;
    for (int i = 0; i < 5000; ++i) xy += "xy";
    EXPECT_EQ(wb.text("s"), xy) << "a formula's long text result goes on in a CONTINUE record";
    wb.goToRow(705);
    EXPECT_EQ(wb.text("s"), "end");
    EXPECT_EQ(wb.table.fieldAsInteger("n"), 703);
}

TEST(Workbook, ReadsRecordsNeitherWriterProduces) {
    OpenWorkbook wb(xlsFixture("crafted.xls"));
    ASSERT_EQ(wb.table.recordCount(), 2);
    wb.goToRow(2);
    // When a string is cut, the CONTINUE record opens with a fresh flag that tells the character
    // width, so the width can change in the middle of a string.
    EXPECT_EQ(wb.text("abc"), "abc汉字扩")
        << "8-bit characters going on as 16-bit ones after CONTINUE";
    EXPECT_EQ(wb.text("标签abc"), "8bit") << "LABEL cells, in the header and below";
    wb.goToRow(3);
    EXPECT_EQ(wb.text("abc"), "ok") << "rich-text runs that cross a CONTINUE record";
    EXPECT_EQ(wb.table.fieldAsInteger(utf8ToGbk("标签abc")), 5);
    // The third column has no header text, so it goes by F and its number.
    EXPECT_EQ(wb.text("F3"), "12.34");
}

// Excel 95 stores strings as bytes in a code page instead of Unicode, so the same reading path is
// checked with a Western and a Chinese one. The accented letters survive the way through GBK
// because GBK contains é.
TEST(Workbook, ReadsExcel95Workbooks) {
    OpenWorkbook latin(xlsFixture("excel95-cp1252.xls"));
    latin.goToRow(2);
    EXPECT_EQ(latin.text("name"), "café");
    EXPECT_EQ(latin.text("calc"), "résumé");
    EXPECT_EQ(latin.text("when"), "1999-12-31");
    EXPECT_EQ(latin.table.fieldAsInteger("qty"), 5);
    OpenWorkbook chinese(xlsFixture("excel95-cp936.xls"));
    chinese.goToRow(2);
    EXPECT_EQ(chinese.text("name"), "可乐");
    EXPECT_EQ(chinese.text("calc"), "雪碧");
}

// A semicolon normally separates the attributes of a connection string, so a path that contains
// one, with a blank and Chinese characters besides, shows that the path is not split or altered.
TEST(Workbook, TakesThePathFromTheConnectionStringAsItIs) {
    k2test::TempDir dir;
    const std::string odd = (dir / "a;b 商品.xls").string();
    std::filesystem::copy_file(xlsFixture("products.xls"), odd);
    OpenWorkbook wb(odd);
    EXPECT_EQ(wb.table.recordCount(), 5);

    // Blanks around the path are part of it: such a file does not exist.
    k2::Connection c;
    // The file does exist without the leading blank, so trimming the path anywhere on the way
    // would make this open succeed.
    c.setConnectionString(k2::workbookConnectionString(" " + xlsFixture("products.xls")));
    const std::string message = messageOf([&] { c.open(); });
    EXPECT_NE(message.find("does not exist"), std::string::npos) << message;
    // A failed open must leave the connection closed.
    EXPECT_FALSE(c.connected());
}

// Writes a damaged copy of products.xls: `patch` edits its bytes.
std::string damagedCopy(const k2test::TempDir& dir, const std::string& name,
                        const std::function<void(std::string&)>& patch) {
    // The fixture itself is not touched: the bytes are changed in memory, where the patch may also
    // shorten them, and written into the test's temporary folder. The returned path is valid as
    // long as that folder exists.
    std::string bytes = k2test::readFile(xlsFixture("products.xls"));
    patch(bytes);
    const std::string path = (dir / name).string();
    k2test::writeFile(path, bytes);
    return path;
}

// The offset of the first record `code` of the workbook stream, which in this
// file lies in one piece right behind the compound file's header sectors.
size_t recordOffset(const std::string& bytes, std::uint16_t code) {
    // The explicit length is needed because the pattern contains zero bytes, at which a plain
    // literal would end.
    const std::string bof("\x09\x08\x10\x00\x00\x06\x05\x00", 8);
    size_t pos = bytes.find(bof);
    if (pos == std::string::npos) return pos;
    // Each record starts with four bytes, a code and a payload length, both little-endian; the
    // condition keeps these four inside the data. The pattern above, for instance, reads as code
    // 0x0809 and length 16, so the next record begins 20 bytes further on.
    while (pos + 4 <= bytes.size()) {
        // Going through unsigned char matters where char is signed: a byte of 0x80 or more would
        // otherwise be sign-extended and spoil the upper bits.
        const auto c = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[pos]) |
                                                  static_cast<unsigned char>(bytes[pos + 1]) << 8);
        const size_t len = static_cast<unsigned char>(bytes[pos + 2]) |
                           static_cast<unsigned char>(bytes[pos + 3]) << 8;
        // The result points at the record's header, so callers add 4 to reach the payload.
        if (c == code) return pos;
        pos += 4 + len;
    }
    return std::string::npos;
}

// Each way a file can be unusable must end in a DataError that names the file and the reason,
// whether it shows when the connection opens or only when the table does.
TEST(Workbook, RefusesBadFilesWithAMessageNamingThem) {
    k2test::TempDir dir;
    const std::string text = (dir / "list.xls").string();
    k2test::writeFile(text, "商品条码,商品名称\n6901234567890,可乐\n");
    const std::string empty = (dir / "empty.xls").string();
    k2test::writeFile(empty, "");
    const std::string halved =
        damagedCopy(dir, "halved.xls", [](std::string& b) { b.resize(b.size() / 2); });
    const std::string headerOnly =
        damagedCopy(dir, "header.xls", [](std::string& b) { b.resize(512); });
    const std::string badOffset = damagedCopy(dir, "offset.xls", [](std::string& b) {
        // After the 4 header bytes comes a little-endian 32-bit position; byte 3 is its highest,
        // so 0x7F moves the start to about 2 GB.
        const size_t pos = recordOffset(b, 0x0085);
        b[pos + 4 + 3] = 0x7F;  // the first worksheet starts far past the end
    });
    const std::string badString = damagedCopy(dir, "sst.xls", [](std::string& b) {
        const size_t pos = recordOffset(b, 0x00FD);
        // Again the highest byte of a little-endian number, here the index into the shared
        // strings. The search stops at the first such record, which belongs to the first
        // worksheet, so this case has to open "Other" to meet the damage.
        b[pos + 4 + 9] = 0x7F;  // a text cell of "Other" refers to a string the table lacks
    });

    // Paths and sheet names are std::string because several paths are temporaries; the expected
    // text is a fragment of the message.
    struct Case {
        const char* what;
        std::string path;
        std::string sheet;
        std::string expected;
    } cases[] = {
        {"a file that does not exist", (dir / "missing.xls").string(), "Sheet1$", "does not exist"},
        {"a folder", dir.path().string(), "Sheet1$", "is a folder"},
        {"an empty file", empty, "Sheet1$", "empty file"},
        // Text is read as CSV, whose one worksheet is named after the file.
        {"a text file", text, "Sheet1$", "its worksheets: \"list\""},
        {"a workbook with a password", xlsFixture("password.xls"), "Sheet1$", "password"},
        {"half of a workbook", halved, "Sheet1$", "damaged or truncated"},
        {"the first sector of a workbook", headerOnly, "Sheet1$", "damaged or truncated"},
        {"a worksheet outside its stream", badOffset, "Other$", "damaged"},
        {"a string index outside the table", badString, "Other$", "damaged"},
        {"a workbook without Sheet1", xlsFixture("date1904-xlwt.xls"), "Sheet2$", "\"Sheet1\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole workbook is built inside the call, so a failure in either open is caught and
        // turned into text.
        const std::string message = messageOf([&] { OpenWorkbook wb(c.path, c.sheet); });
        // The headline names the file, its place gives the full path: the path once.
        const std::string name = std::filesystem::path(c.path).filename().string();
        EXPECT_NE(message.find("\"" + name + "\""), std::string::npos) << message;
        EXPECT_EQ(k2test::countOf(message, c.path), 1u) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
    const std::string noSheet =
        messageOf([&] { OpenWorkbook wb(xlsFixture("products.xls"), "Sheet9$"); });
    // The message lists the worksheets that do exist, in workbook order and without the trailing
    // $.
    EXPECT_NE(noSheet.find("\"Other\", \"Sheet1\", \"Values\", \"Header\", \"Empty\""),
              std::string::npos)
        << noSheet;
}

// Every cut and a flipped byte anywhere: a DataError or a readable table,
// never a crash (the sanitizers watch) or a hang.
TEST(Workbook, SurvivesTruncationAndCorruptionAnywhere) {
    k2test::TempDir dir;
    const std::string original = k2test::readFile(xlsFixture("products.xls"));
    const std::string path = (dir / "broken.xls").string();
    // Only DataError is swallowed, so any other exception fails the test. The workbook is
    // destroyed before the next call overwrites the same file.
    auto tryRead = [&](const std::string& bytes) {
        k2test::writeFile(path, bytes);
        try {
            OpenWorkbook wb(path);
            // Walking every row matters because damage in a cell may show only when that cell is
            // read, and a corrupted row count must still let the loop end.
            for (wb.table.first(); !wb.table.eof(); wb.table.next()) {
                // The first name is already in GBK, as the table expects, so it is passed on
                // without conversion.
                for (const char* col : {"\xC9\xCC\xC6\xB7\xCC\xF5\xC2\xEB", "Unit"}) {
                    // Caught for each cell, so that one failed conversion does not keep the
                    // remaining columns and rows from being read.
                    try {
                        wb.table.fieldAsText(col);
                        wb.table.fieldAsFloat(col);
                    } catch (const k2::DataError&) {
                    }
                }
            }
        } catch (const k2::DataError&) {
        }
    };
    // Cuts at 0, 97, 194 and so on, starting with an empty file. The odd step makes the cuts fall
    // at changing places within the 512-byte sectors instead of on their borders.
    for (size_t cut = 0; cut < original.size(); cut += 97) tryRead(original.substr(0, cut));
    for (size_t pos = 0; pos < original.size(); pos += 29) {
        // A fresh copy each time, so exactly one byte differs from the original.
        std::string bytes = original;
        // The mask is not zero, so the byte is sure to change whatever its value was.
        bytes[pos] = static_cast<char>(bytes[pos] ^ 0xA5);
        tryRead(bytes);
    }
}

}  // namespace
