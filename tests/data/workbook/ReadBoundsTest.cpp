// What a workbook may expand to in memory is bounded in proportion to its
// file: small files that claim millions of cells or texts, or megabytes of
// blanks, are refused by the reader with a message that names the bound,
// while a worksheet of 1,048,576 product rows reads whole. The hostile files
// are made here, a few KB each.
#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"
#include "data/DataError.h"
#include "data/workbook/Sheet.h"
#include "fuzz/ZipWriter.h"

namespace {

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out.append(s);
    return out;
}

// An .ods package of one table "Sheet1" with these rows.
std::string odsOf(const std::string& rows) {
    const std::string content =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
        R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
        R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0">)"
        R"(<office:body><office:spreadsheet><table:table table:name="Sheet1">)" +
        rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
    return k2fuzz::storedZip(
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}},
        true);
}

// An .xlsx package of one worksheet "Sheet1" with these rows and shared
// strings, deflated.
std::string xlsxOf(const std::string& rows, const std::string& strings) {
    const std::string rel =
        R"(<Relationship Id="rId%" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)";
    const auto relationship = [&](char id, const char* type, const char* target) {
        std::string r = rel;
        r.replace(r.find('%'), 1, 1, id);
        return r + type + R"(" Target=")" + target + R"("/>)";
    };
    const std::string head =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    return k2fuzz::storedZip(
        {{"[Content_Types].xml",
          R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
          R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)"},
         {"_rels/.rels",
          head + relationship('1', "officeDocument", "xl/workbook.xml") + "</Relationships>"},
         {"xl/workbook.xml",
          std::string(R"(<?xml version="1.0"?><workbook xmlns=")") + kMain +
              R"(" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
              R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
         {"xl/_rels/workbook.xml.rels",
          head + relationship('1', "worksheet", "worksheets/sheet1.xml") +
              relationship('2', "sharedStrings", "sharedStrings.xml") + "</Relationships>"},
         {"xl/worksheets/sheet1.xml", std::string("<worksheet xmlns=\"") + kMain +
                                          "\"><sheetData>" + rows + "</sheetData></worksheet>"},
         {"xl/sharedStrings.xml",
          std::string("<sst xmlns=\"") + kMain + "\">" + strings + "</sst>"}},
        true);
}

// The failure of reading the first worksheet of a file of these bytes.
struct Read {
    std::size_t fileBytes = 0;
    std::optional<k2::DataError> failure;
    int rows = 0;
};

Read readBytes(const std::string& name, const std::string& bytes) {
    k2test::TempDir dir;
    const auto path = dir / name;
    k2test::writeFile(path, bytes);
    Read read;
    read.fileBytes = bytes.size();
    try {
        const auto workbook = k2::workbook::openWorkbookFile(path.string());
        read.rows = workbook->readSheet(0).rows();
    } catch (const k2::DataError& e) {
        read.failure = e;
    }
    return read;
}

TEST(ReadBounds, SmallFilesThatExpandPastTheirBoundAreRefusedNamingTheBound) {
    const struct {
        const char* name;
        const char* file;
        std::function<std::string()> bytes;
        const char* says;
    } cases[] = {
        {"one text cell repeated over 40 million cells (under the 50 million of a worksheet)",
         "book.ods",
         [] {
             return odsOf(
                 R"(<table:table-row table:number-rows-repeated="1000000">)"
                 R"(<table:table-cell table:number-columns-repeated="40" office:value-type="string">)"
                 R"(<text:p>x</text:p></table:table-cell></table:table-row>)");
         },
         "its worksheet holds more than 4,000,000 cells with values"},
        {"72 MB of blanks in one cell, 1,024 at a time", "book.ods",
         [] {
             return odsOf("<table:table-row><table:table-cell><text:p>" +
                          repeat(R"(<text:s text:c="1024"/>)", 70'000) +
                          "</text:p></table:table-cell></table:table-row>");
         },
         "its texts come to more than 64 MB"},
        {"2.2 million empty shared strings", "book.xlsx",
         [] {
             return xlsxOf(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)",
                           repeat("<si/>", 2'200'000));
         },
         "it holds more than 1,000,000 texts"},
        {"1.1 million number cells", "book.xlsx",
         [] {
             std::string rows;
             for (int r = 1; r <= 68; ++r)
                 rows += "<row r=\"" + std::to_string(r) + "\">" +
                         repeat("<c><v>1</v></c>", 16'384) + "</row>";
             return xlsxOf(rows, "");
         },
         "its worksheet holds more than 1,000,000 cells with values"},
        {"1.1 million one-letter fields", "book.csv",
         [] { return repeat(repeat("a,", 16'383) + "a\n", 68); },
         "its worksheet holds more than 1,000,000 cells with values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.file;
        const Read read = readBytes(name, c.bytes());
        EXPECT_LT(read.fileBytes, std::size_t{9} << 20) << "the fixture is a small file";
        ASSERT_TRUE(read.failure) << "read " << read.rows << " rows";
        const std::string headline = read.failure->headline();
        EXPECT_NE(headline.find("\"" + name + "\" is refused: "), std::string::npos) << headline;
        EXPECT_NE(headline.find(c.says), std::string::npos) << headline;
        EXPECT_NE(headline.find("more than a real workbook of its size"), std::string::npos)
            << headline;
        const std::string* file = read.failure->place(k2::PlaceKind::File);
        EXPECT_TRUE(file && file->ends_with(name)) << read.failure->what();
    }
}

// A worksheet at the last row of the format, of product rows as a shop's
// list holds them: every row is read.
TEST(ReadBounds, AWorksheetOf1048576ProductRowsReadsWhole) {
    std::string csv = "商品条码,商品名称,类别编码,规格,单位,进价,售价\n";
    for (int r = 1; r < 1'048'576; ++r)
        csv += std::to_string(6900000000000LL + r) + ",商品" + std::to_string(r) +
               ",0101,500ml,瓶," + std::to_string(r % 97) + ".5,3\n";
    const Read read = readBytes("products.csv", csv);
    ASSERT_FALSE(read.failure) << read.failure->what();
    EXPECT_EQ(read.rows, 1'048'576);
}

}  // namespace
