// The .xlsx, .ods and .csv readers, read through the worksheet table as the
// conversion reads them, on files that LibreOffice Calc and python3-openpyxl
// wrote and on hand-made packages for what neither writes
// (tests/fixtures/formats, made by make-fixtures.py there).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "TestSupport.h"
#include "data/DataError.h"
#include "data/workbook/CellFormat.h"
#include "data/workbook/CsvReader.h"
#include "data/workbook/Sheet.h"
#include "data/workbook/WorkbookBackend.h"
#include "text/Gbk.h"

namespace {

using k2::text::gbkToUtf8;
using k2::text::utf8ToGbk;
using Table = std::vector<std::vector<std::string>>;

std::string formatsFixture(const std::string& name) {
    return k2test::fixture("formats/" + name).string();
}

std::vector<std::string> sheetNames(const std::string& path) {
    std::vector<std::string> out;
    const auto workbook = k2::workbook::openWorkbookFile(path);
    for (const auto& n : workbook->sheetNames()) out.push_back(gbkToUtf8(n));
    return out;
}

// The worksheet table of a sheet, UTF-8.
Table tableOf(const std::string& path, const std::string& sheet, int rows = 0) {
    const auto workbook = k2::workbook::openWorkbookFile(path);
    const int index = workbook->findSheet(utf8ToGbk(sheet));
    if (index < 0) throw std::runtime_error("no sheet " + sheet + " in " + path);
    Table out = k2::readWorksheetTable(*workbook, index, rows);
    for (auto& line : out)
        for (auto& cell : line) cell = gbkToUtf8(cell);
    return out;
}

std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const k2::DataError& e) {
        return e.what();
    }
    return "(no failure)";
}

// The same table from LibreOffice's .xlsx and .ods: the text column holds
// every kind of value, the number column too once its text cell is counted.
TEST(Formats, LibreOfficeXlsxAndOdsReadEveryKindOfCell) {
    const Table expected = {
        {"text", "num", "label"},
        {"可口可乐", "42", "text / integer"},
        {"Pepsi Cola", "2.5", "rich text / decimal"},
        {"0012", "6901234567890", "leading zeros / 13-digit barcode"},
        {"2024-03-05", "2024-03-05 13:45:30", "date / date-time"},
        {"1899-12-30 12:00:00", "5", "time / formula number"},
        {"abcd", "2001-02-03", "formula text / formula date"},
        {"1", "", "formula boolean / formula error"},
        {"", "", "empty / formatted blank"},
        {"same", "7", "repeated / repeated"},
        {"same", "7", "repeated / repeated"},
        {"line1\nline2", "1E15", "line break / 1E15"},
        {"1900-02-28", "1900-03-01", "before / after the leap-year bug"},
    };
    for (const char* file : {"kinds.xlsx", "kinds.ods"}) {
        EXPECT_EQ(sheetNames(formatsFixture(file)), (std::vector<std::string>{"Other", "Sheet1"}))
            << file;
        EXPECT_EQ(tableOf(formatsFixture(file), "sheet1"), expected) << file;
    }
}

TEST(Formats, OpenpyxlWorkbooksReadDatesBooleansAndFormulasWithoutResults) {
    EXPECT_EQ(sheetNames(formatsFixture("openpyxl.xlsx")),
              (std::vector<std::string>{"商品", "第二页"}));
    // openpyxl stores a formula without its result: it reads as empty.
    EXPECT_EQ(tableOf(formatsFixture("openpyxl.xlsx"), "商品"),
              (Table{{"条码", "数量", "日期", "真假", "公式"},
                     {"6901234567890", "3", "2023-12-31 08:30:00", "1", ""},
                     {"0001", "2.25", "2024-01-02", "0", ""}}));
    EXPECT_EQ(tableOf(formatsFixture("openpyxl-1904.xlsx"), "Sheet1"),
              (Table{{"d"}, {"2024-03-05"}}));
}

// openpyxl with iso_dates=True writes dates as ISO 8601 text (t="d"): they
// read as dates in either date system.
TEST(Formats, IsoDateCellsReadAsDates) {
    const Table expected = {
        {"d", "label"},
        {"2024-03-05", "date"},
        {"2024-03-05 10:30:15", "date and time"},
        {"2024-03-05 10:30:16", "fraction of a second"},
        {"", "time alone"},
        {"1900-02-28", "before the leap-year bug"},
        {"1900-03-01", "after it"},
    };
    for (const char* file : {"iso-dates.xlsx", "iso-dates-1904.xlsx"}) {
        Table t = tableOf(formatsFixture(file), "Sheet1");
        ASSERT_EQ(t.size(), expected.size()) << file;
        // A time alone stands on the day zero of the date system.
        EXPECT_EQ(t[4][0],
                  std::string(file == std::string("iso-dates.xlsx") ? "1899-12-30" : "1904-01-01") +
                      " 10:30:00")
            << file;
        t[4][0].clear();
        EXPECT_EQ(t, expected) << file;
    }
}

TEST(Formats, HandMadeXlsxReadsInlineStringsCellsWithoutReferencesAndEastAsianDates) {
    // The chart sheet is no worksheet.
    EXPECT_EQ(sheetNames(formatsFixture("handmade.xlsx")), std::vector<std::string>{"数据"});
    const Table t = tableOf(formatsFixture("handmade.xlsx"), "数据");
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t[0], (std::vector<std::string>{"名称", "值", "说明"}));
    // Rich-text runs joined, phonetic runs left out, cells and rows without r=.
    EXPECT_EQ(t[1], (std::vector<std::string>{"可口可乐 ", "富文本", "no r"}));
    EXPECT_EQ(t[2], (std::vector<std::string>{"東京", "", "gap at B3"}));
    // Every style but General and the custom currency format shows a date.
    for (std::size_t i = 3; i + 2 < t.size(); ++i) {
        const std::string& format = t[i][0];
        const std::string& value = t[i][1];
        if (format == "fmt 0" || format == "fmt 165")
            EXPECT_EQ(value, "45356") << format;
        else
            EXPECT_TRUE(value.starts_with("2024-03-05")) << format << ": " << value;
    }
    EXPECT_EQ(t.size(), 3u + 22u + 2u);
    // A formula's text result (t="str"), a boolean, an error; a formula
    // without a result, a styled blank, an exponent.
    EXPECT_EQ(t[t.size() - 2], (std::vector<std::string>{"ab", "1", ""}));
    EXPECT_EQ(t[t.size() - 1], (std::vector<std::string>{"", "", "-0.0015"}));
}

// What Excel 2010 and later, Excel's strict save and .NET's Open XML SDK
// write into a package, one small package each.
TEST(Formats, XlsxOfOtherWritersReadsAsTheyMeantIt) {
    const struct {
        const char* file;
        Table table;
    } cases[] = {
        // The x14:/x15:workbookPr after the workbookPr keeps the 1904 system.
        {"date1904-x15-workbookpr.xlsx", {{"2024-03-05"}}},
        // _xHHHH_ escapes of shared strings, inline strings, formula texts;
        // _x005F_ escapes the "_"; what is no escape of a character stays.
        {"escaped-characters.xlsx",
         {{"满100%\r\n2、八折", "_x000D_ stays", "tab\there 中", "x\ry",
           "_x00_ _x0000_ _xD800_ _xZZZZ_"}}},
        // The workbook part, named xl/book.xml, has its type from a Default.
        {"workbook-by-default-content-type.xlsx", {{"sdk"}}},
        // Durations in date cells count days and show as their style says;
        // <v/> of a shared-string cell is an empty cell (an empty header
        // cell is named F<n>).
        {"durations-and-empty-values.xlsx",
         {{"1899-12-30", "1900-01-01 12:30:15", "0.5", "F4", "after"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tableOf(formatsFixture(c.file), "Sheet1"), c.table) << c.file;
    // A package whose main document is no workbook is refused, though its
    // content types name a workbook part.
    const std::string docx = messageOf([] { sheetNames(formatsFixture("document.docx")); });
    EXPECT_NE(docx.find("\"document.docx\" is a zip package but no workbook"), std::string::npos)
        << docx;
}

// An .ods saved with a password gets the message that an .xls or .xlsx
// with a password gets.
TEST(Formats, OdsWithAPasswordIsRefusedAsOneWithAPassword) {
    const std::string m = messageOf([] { sheetNames(formatsFixture("password.ods")); });
    EXPECT_NE(m.find("\"password.ods\" is protected with a password. Open it in Excel, remove the "
                     "password"),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("File: " + formatsFixture("password.ods")), std::string::npos) << m;
}

// The one rule for dates of the 1900 system, in every reader: the serial
// is rounded to the second before its day is found, and the days before
// 1900-03-01 are shown as Excel shows them. An .ods holds each serial's
// date. The fixtures hold these serials
// (DATE_SERIALS of make-fixtures.py) in column A, as dates in column B.
TEST(Formats, EveryReaderShowsASerialAsTheSameDate) {
    const struct {
        double serial;
        const char* text;
    } dates[] = {
        {0, "1899-12-30"},  // a time alone stands on the day zero
        {0.5, "1899-12-30 12:00:00"},
        {0.999999999, "1900-01-01"},
        {1, "1900-01-01"},
        {1.25, "1900-01-01 06:00:00"},
        {1.999999999, "1900-01-02"},
        {59, "1900-02-28"},
        {59.5, "1900-02-28 12:00:00"},
        {59.999999999, "1900-02-28"},
        // Excel's 1900-02-29, which never was, is the 1900-02-28 that
        // LibreOffice and openpyxl make of it.
        {60, "1900-02-28"},
        {60.75, "1900-02-28 18:00:00"},
        {61, "1900-03-01"},
        {61.5, "1900-03-01 12:00:00"},
        {45356.99999999, "2024-03-06"},
    };
    for (const char* file : {"dates-1900.xls", "dates-1900.xlsx", "dates-1900.ods"}) {
        const Table t = tableOf(formatsFixture(file), "Sheet1");
        std::set<std::string> met;
        for (std::size_t r = 1; r < t.size(); ++r) {
            const auto d = std::find_if(std::begin(dates), std::end(dates), [&](const auto& x) {
                return k2::workbook::formatGeneral(x.serial) == t[r][0];
            });
            ASSERT_NE(d, std::end(dates)) << file << ": " << t[r][0];
            EXPECT_EQ(t[r][1], d->text) << file << ": serial " << t[r][0];
            met.insert(t[r][0]);
        }
        for (const auto& d : dates)
            EXPECT_TRUE(met.contains(k2::workbook::formatGeneral(d.serial)))
                << file << ": " << d.serial;
    }
    // The dates of an .ods before 1900-03-01 and before 1899-12-30.
    EXPECT_EQ(tableOf(formatsFixture("dates-1900.ods"), "Early"),
              (Table{{"1850-06-01", "long before 1900"},
                     {"1899-12-29 18:00:00", "the evening before the day zero"},
                     {"1899-12-30", "the day zero"},
                     {"1899-12-31", "the day after it"},
                     {"1900-02-28 12:00:00", "before March 1900"},
                     {"1900-03-01", "March 1900"}}));
}

TEST(Formats, OdsRepeatsAndParagraphsAreReadWithinTheirBounds) {
    EXPECT_EQ(tableOf(formatsFixture("repeats.ods"), "Trailing"),
              (Table{{"a   b\tc\nd\ne", "5", "5"}, {"0.25", "", ""}, {"0.25", "", ""}}));
    // A value repeated over every column of every row: 17 billion cells.
    const std::string m = messageOf([] { tableOf(formatsFixture("repeats.ods"), "Sheet1"); });
    EXPECT_NE(m.find("\"repeats.ods\" is refused: its repeated rows"), std::string::npos) << m;
    EXPECT_NE(m.find("Worksheet: Sheet1"), std::string::npos) << m;
}

TEST(Formats, DamagedPackagesAreRefusedWithAMessage) {
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"bomb.xlsx", "expands to 300 MB, more than a workbook holds"},
        {"dtd.xlsx", "holds a document type declaration"},
        {"far-cell.xlsx", "beyond row 1,048,576 or column 16,384"},
        {"bad-iso-date.xlsx", "cell A1 holds \"2024-13-45\", which is no date"},
        {"missing-shared.xlsx", "cell B1 refers to a shared string that the workbook lacks"},
    };
    for (const auto& c : cases) {
        const std::string m = messageOf([&] { tableOf(formatsFixture(c.file), "Sheet1"); });
        EXPECT_NE(m.find(c.says), std::string::npos) << c.file << ": " << m;
        // The headline names the file, the place gives its full path.
        EXPECT_NE(m.find("\"" + std::string(c.file) + "\""), std::string::npos) << m;
        EXPECT_NE(m.find("File: " + formatsFixture(c.file)), std::string::npos) << m;
    }
}

TEST(Formats, TheReaderIsChosenByContentNotByName) {
    k2test::TempDir dir;
    const auto copyAs = [&](const std::string& from, const std::string& name) {
        const auto to = dir / name;
        std::filesystem::copy_file(from, to);
        return to.string();
    };
    // An .xlsx named .xls, an .ods named .csv, a CSV named .xlsx.
    EXPECT_EQ(tableOf(copyAs(formatsFixture("kinds.xlsx"), "a.xls"), "Sheet1", 1)[1][0],
              "可口可乐");
    EXPECT_EQ(tableOf(copyAs(formatsFixture("kinds.ods"), "b.csv"), "Sheet1", 1)[1][0], "可口可乐");
    EXPECT_EQ(sheetNames(copyAs(formatsFixture("products-utf8.csv"), "c.xlsx")),
              std::vector<std::string>{"c"});

    k2test::writeFile(dir / "d.bin", std::string("\x7F"
                                                 "ELF\x02\x01\x01\0\0\0",
                                                 10));
    const std::string notWorkbook = messageOf([&] { sheetNames((dir / "d.bin").string()); });
    EXPECT_NE(notWorkbook.find("\"d.bin\" is no workbook of a kind this tool reads. It reads "
                               "Excel workbooks (.xls, .xlsx), OpenDocument spreadsheets (.ods) "
                               "and CSV"),
              std::string::npos)
        << notWorkbook;
    // A UTF-16 byte-order mark before what is no text.
    k2test::writeFile(dir / "e.bin", std::string("\xFF\xFE\x00\x00\x01\x00", 6));
    EXPECT_NE(messageOf([&] {
                  sheetNames((dir / "e.bin").string());
              }).find("\"e.bin\" is no workbook of a kind this tool reads"),
              std::string::npos);
    const std::string zip = messageOf([&] { sheetNames(formatsFixture("no-workbook.zip")); });
    EXPECT_NE(zip.find("no-workbook.zip\" is a zip package but no workbook"), std::string::npos)
        << zip;
}

TEST(Formats, CsvInUtf8Utf16AndGbkReadsEveryCellAsText) {
    const Table expected = {
        {"商品条码", "商品名称", "类别编码", "规格", "单位", "进价", "售价"},
        {"6901234567892", "可口可乐 330ml", "0101", "330ml", "罐", "1.5", "2.5"},
        {"6902345678901", "雪碧", "0101", "500ml", "瓶", "2", "3.5"},
        {"4711", "中国人民", "0202", "", "个", "10.25", "12"},
        {"0012345", "Pepsi \"Max\", 1L", "0101", "1L", "瓶", "3", "4.8"},
        {"6903456789012", "多行\n名称", "0303", "", "", "0", "0"},
    };
    EXPECT_EQ(tableOf(formatsFixture("products-utf8.csv"), "products-utf8"), expected);
    EXPECT_EQ(tableOf(formatsFixture("products-gbk.csv"), "products-gbk"), expected);
    // Tab-separated UTF-16 with a byte-order mark, as Excel's "Unicode text".
    EXPECT_EQ(tableOf(formatsFixture("products-utf16le.csv"), "products-utf16le"), expected);
    EXPECT_EQ(tableOf(formatsFixture("products-utf16be.csv"), "products-utf16be"), expected);
}

// UTF-16 code units as bytes, without a byte-order mark.
std::string utf16Bytes(std::u16string_view s, bool little) {
    std::string out;
    for (char16_t c : s) {
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        out.push_back(little ? low : high);
        out.push_back(little ? high : low);
    }
    return out;
}

TEST(Formats, CsvSeparatorQuotingAndLineEndsFollowTheFile) {
    const struct {
        const char* name;
        std::string bytes;
        Table table;
    } cases[] = {
        {"bom and semicolons",
         "\xEF\xBB\xBF"
         "a;b\r\n1,5;\"x;y\"\r\n",
         {{"a", "b"}, {"1,5", "x;y"}}},
        {"tabs win over commas", "a\tb,c\n1\t2\n", {{"a", "b,c"}, {"1", "2"}}},
        {"quotes, doubled quotes, a line break inside quotes, no final line end",
         "a,b\n\"say \"\"hi\"\"\",\"two\r\nlines\"",
         {{"a", "b"}, {"say \"hi\"", "two\r\nlines"}}},
        {"an empty line is an empty row; an empty header cell is F<n>",
         "a,,c\n\n1,2,3\r",
         {{"a", "F2", "c"}, {"", "", ""}, {"1", "2", "3"}}},
        {"GBK bytes that are no UTF-8",
         "\xC9\xCC\xC6\xB7\n\xB1\xE0\xC2\xEB\n",
         {{"商品"}, {"编码"}}},
        {"GBK bytes after a UTF-8 byte-order mark (an editor that got it wrong)",
         "\xEF\xBB\xBF\xC9\xCC\xC6\xB7\n\xD1\xA9\xB1\xCC\n",
         {{"商品"}, {"雪碧"}}},
        {"UTF-16LE that lost its byte-order mark",
         utf16Bytes(u"条码,名称\n6901,雪碧\n一,一\n", true),
         {{"条码", "名称"}, {"6901", "雪碧"}, {"一", "一"}}},
        {"UTF-16BE that lost its byte-order mark",
         utf16Bytes(u"条码,名称\n6901,雪碧\n", false),
         {{"条码", "名称"}, {"6901", "雪碧"}}},
    };
    for (const auto& c : cases) {
        const auto workbook = k2::csv::Workbook::fromBytes("/x/list.csv", c.bytes);
        EXPECT_EQ(gbkToUtf8(workbook->sheetNames().at(0)), "list") << c.name;
        Table t = k2::readWorksheetTable(*workbook, 0, 0);
        for (auto& line : t)
            for (auto& cell : line) cell = gbkToUtf8(cell);
        EXPECT_EQ(t, c.table) << c.name;
    }
}

// A file that is text but for NUL bytes is taken for a CSV file: UTF-16
// without its byte-order mark is read, a NUL among text is named.
TEST(Formats, CsvWithNulBytesIsReadAsUtf16OrNamesTheNul) {
    k2test::TempDir dir;
    const auto utf16 = dir / "list.csv";
    k2test::writeFile(utf16, utf16Bytes(u"条码,名称\r\n6901,雪碧\r\n", true));
    EXPECT_EQ(tableOf(utf16.string(), "list"), (Table{{"条码", "名称"}, {"6901", "雪碧"}}));

    const auto nul = dir / "nul.csv";
    k2test::writeFile(nul, std::string("条码,名称\n6901,雪碧\n6902,可\0乐\n", 39));
    const std::string m = messageOf([&] { tableOf(nul.string(), "nul"); });
    EXPECT_NE(m.find("The CSV file \"nul.csv\" holds a NUL byte in line 3"), std::string::npos)
        << m;
    EXPECT_NE(m.find("File: " + nul.string()), std::string::npos) << m;
}

}  // namespace
