// Workbooks as other writers make them: records cut short, old record
// numbers, Mac code pages and the formats before Excel 97–2003. The fixtures
// (tests/fixtures/xls, SOURCES.md there) are each named after what they show.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "data/DataError.h"
#include "data/workbook/CellFormat.h"
#include "data/workbook/XlsCells.h"
#include "data/workbook/XlsReader.h"
#include "text/Gbk.h"

namespace {

using k2::DataError;
using k2::PlaceKind;
using k2::workbook::CellKind;

// The tests also compare this string with the File place of an error, so it has to be the very
// path that the reader was given.
std::string xlsFixture(const std::string& name) {
    return k2test::fixture("xls/" + name).string();
}

// A cell of the first worksheet as the conversion reads it as text, UTF-8.
std::string cellText(const std::string& fixture, int row, int col) {
    const auto workbook = k2::xls::Workbook::open(xlsFixture(fixture));
    if (workbook.sheetNames().empty()) return "(no worksheet)";
    const auto sheet = workbook.readSheet(0);
    const auto* cell = sheet.find(row, col);
    if (!cell) return "(no cell)";
    switch (cell->kind) {
        case CellKind::Text:
            return k2::text::gbkToUtf8(sheet.text(*cell));
        case CellKind::Number:
            return k2::workbook::formatGeneral(cell->number);
        case CellKind::Date:
            return "date " + k2::workbook::formatDateSerial(cell->number, sheet.dateSystem());
        case CellKind::Boolean:
            return cell->number != 0 ? "true" : "false";
        case CellKind::Error:
        case CellKind::Empty:
            return "(empty)";
    }
    return "";
}

struct ReadCase {
    const char* fixture;
    int row, col;  // 0-based
    const char* text;
};

// The workbook is opened anew for each case, and an exception is caught inside the loop, so one
// unreadable fixture does not hide the results of the cases after it.
void expectReads(const std::vector<ReadCase>& cases) {
    for (const auto& c : cases) {
        // The trace counts from 1 as a spreadsheet does: row 11, column 0 in the table is reported
        // as row 12, column 1.
        SCOPED_TRACE(std::string(c.fixture) + " row " + std::to_string(c.row + 1) + " column " +
                     std::to_string(c.col + 1));
        try {
            EXPECT_EQ(cellText(c.fixture, c.row, c.col), c.text);
        } catch (const DataError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// The failure of opening a fixture and reading its first worksheet.
DataError failureOf(const std::string& fixture) {
    // Asking for the first cell is enough, because the whole worksheet is read before a cell is
    // looked up. A bad record in B3 therefore surfaces here too.
    try {
        (void)cellText(fixture, 0, 0);
    } catch (const DataError& e) {
        return e;
    }
    return DataError("(no failure)");
}

// A place that the error does not carry comes back as a null pointer, which must not be
// dereferenced.
std::string placeOf(const DataError& e, PlaceKind kind) {
    const std::string* place = e.place(kind);
    return place ? *place : "(none)";
}

TEST(XlsWriters, ReadsStringsAndRecordsThatWritersCutShort) {
    expectReads({
        {"sst-continue-flags-only.xls", 0, 0, "abcdef汉字"},
        {"sst-continue-empty.xls", 0, 0, "abcdef"},
        {"sst-continue-empty.xls", 1, 0, "ok"},
        {"label-empty-without-flags.xls", 0, 0, ""},
        {"label-empty-without-flags.xls", 0, 1, "after"},
        // The cut format shows General; the whole one after it still a date.
        {"format-shorter-than-its-count.xls", 0, 0, "45356"},
        {"format-shorter-than-its-count.xls", 0, 1, "date 2024-03-05"},
        {"format-shorter-than-its-count-govdocs.xls", 11, 0, "200504"},
        {"format-shorter-than-its-count-govdocs.xls", 11, 1, "167943"},
    });
}

TEST(XlsWriters, ReadsOldNumbersOfCellRecordsAndRefusesExcel2Cells) {
    expectReads({
        {"formula-record-0406-0206.xls", 0, 0, "2.5"},
        {"formula-record-0406-0206.xls", 0, 1, "text"},
        {"formula-record-0406-0206.xls", 0, 2, "true"},
        {"rk-record-007e.xls", 0, 0, "7"},
        {"formula-record-0406-poi.xls", 3, 0, "3"},
        {"formula-record-0406-poi.xls", 3, 1, "2"},
    });
    // The refusal has to name the record and the cell it stands in, here B3, although the helper
    // asked for A1.
    const DataError e = failureOf("excel2-record-in-biff8.xls");
    EXPECT_NE(e.headline().find("Excel 2.x (INTEGER)"), std::string::npos) << e.what();
    EXPECT_NE(e.headline().find("save it again as an Excel 97–2003 workbook"), std::string::npos)
        << e.what();
    EXPECT_EQ(placeOf(e, PlaceKind::File), xlsFixture("excel2-record-in-biff8.xls"));
    EXPECT_EQ(placeOf(e, PlaceKind::Sheet), "Sheet1");
    EXPECT_EQ(placeOf(e, PlaceKind::Row), "3");
    EXPECT_EQ(placeOf(e, PlaceKind::Column), "B");
}

TEST(XlsWriters, RefusesACellPastTheLastColumnInsteadOfWrappingItsColumn) {
    // The MULRK's numbers stand in columns 65,534 to 65,538: in 16 bits the
    // last two would wrap to columns A and B.
    const DataError e = failureOf("mulrk-past-the-last-column.xls");
    EXPECT_NE(e.headline().find("beyond row 1,048,576 or column 16,384"), std::string::npos)
        << e.what();
    EXPECT_EQ(placeOf(e, PlaceKind::File), xlsFixture("mulrk-past-the-last-column.xls"));
    EXPECT_EQ(placeOf(e, PlaceKind::Sheet), "Sheet1");
    EXPECT_EQ(placeOf(e, PlaceKind::Row), "2");
    EXPECT_EQ(placeOf(e, PlaceKind::Column), k2::xls::columnLetters(65533));
}

TEST(XlsWriters, ReadsTheMacCodePagesOfExcel95AndRefusesAnUnknownOne) {
    expectReads({
        {"excel95-mac-roman.xls", 1, 0, "café"},
        {"excel95-mac-centraleurope.xls", 1, 0, "ěāōú"},
        {"excel95-mac-cyrillic.xls", 1, 0, "Привет"},
        {"excel95-mac-cyrillic.xls", 0, 0, "name"},
    });
    // The unknown code page is reported at the cell whose text needs it, so the error carries a
    // row and a column as well as the file.
    const DataError e = failureOf("excel95-codepage-unknown.xls");
    EXPECT_NE(e.headline().find("code page 10006"), std::string::npos) << e.what();
    EXPECT_EQ(placeOf(e, PlaceKind::File), xlsFixture("excel95-codepage-unknown.xls"));
    EXPECT_EQ(placeOf(e, PlaceKind::Row), "2");
    EXPECT_EQ(placeOf(e, PlaceKind::Column), "A");
}

// Excel 2.x–4.0 saved each worksheet as a file of its own: its cells read
// by the rules of the later versions, the worksheet named after the file.
// An Excel 4.0 workbook (sheets behind a globals substream) is refused as
// too old.
TEST(XlsWriters, ReadsExcel2To4WorksheetsAndSaysThatAnExcel4WorkbookIsTooOld) {
    std::vector<ReadCase> cases = {
        {"excel2-worksheet.xls", 0, 0, "old"},
        {"excel3-worksheet.xls", 5, 2, "376.2"},
        {"excel4-worksheet.xls", 12, 1, "168184400"},
        {"excel4-worksheet.xls", 12, 3, "0.484621046898523"},
        // Written by an export tool: no FORMAT record, no WINDOW2.
        {"excel4-without-formats-xlrd.xls", 0, 0, "ID"},
        {"excel4-without-formats-xlrd.xls", 1, 1, "DOG & CAT PRODUCTS"},
        // Every Excel 2.x cell record, in the 1904 system: a date by the
        // format of the cell's attributes, of its XF, of the XF an IXFE names.
        {"excel2-every-cell.xls", 1, 0, "café"},
        {"excel2-every-cell.xls", 1, 1, "42"},
        {"excel2-every-cell.xls", 1, 2, "2.5"},
        {"excel2-every-cell.xls", 1, 3, "date 2024-03-05"},
        {"excel2-every-cell.xls", 1, 4, "true"},
        {"excel2-every-cell.xls", 1, 5, "7"},
        {"excel2-every-cell.xls", 1, 6, "(no cell)"},
        {"excel2-every-cell.xls", 2, 1, "date 1904-01-01"},
        {"excel2-every-cell.xls", 2, 2, "date 1904-01-01 12:00:00"},
        {"excel2-every-cell.xls", 2, 4, "(empty)"},
        {"excel2-every-cell.xls", 2, 5, "abc"},
        {"excel2-every-cell.xls", 3, 5, "true"},
    };
    // Excel 3.0 and 4.0: their FORMAT and XF records, a Chinese date
    // format, the code page of the text.
    for (const auto& [fixture, text] : {std::pair{"excel3-dates-and-formulas.xls", "café"},
                                        std::pair{"excel4-dates-and-gbk-text.xls", "可口可乐"}}) {
        for (const ReadCase& c : std::vector<ReadCase>{{fixture, 1, 0, text},
                                                       {fixture, 1, 1, "0.15"},
                                                       {fixture, 1, 2, "date 2024-03-05"},
                                                       {fixture, 1, 3, "ok"},
                                                       {fixture, 1, 4, "false"},
                                                       {fixture, 2, 0, "(no cell)"},
                                                       {fixture, 2, 2, "date 2024-03-06"},
                                                       {fixture, 2, 3, "date 2024-03-07"}})
            cases.push_back(c);
    }
    expectReads(cases);
    EXPECT_EQ(k2::xls::Workbook::open(xlsFixture("excel2-every-cell.xls")).sheetNames(),
              std::vector<std::string>{"excel2-every-cell"});

    const DataError e = failureOf("excel4-workbook.xls");
    EXPECT_NE(e.headline().find("is an Excel 2.x–4.0 worksheet, a format too old"),
              std::string::npos)
        << e.what();
    EXPECT_NE(e.headline().find("save it again as an Excel 97–2003 workbook"), std::string::npos)
        << e.what();
    EXPECT_EQ(placeOf(e, PlaceKind::File), xlsFixture("excel4-workbook.xls"));
    expectReads({
        {"bare-biff8-stream.xls", 0, 0, "bare"},
        {"bare-biff8-stream.xls", 1, 0, "ok"},
    });
}

}  // namespace
