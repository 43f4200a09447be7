// The rows of a worksheet parsed in pieces on several threads give what the
// sequential parse gives, cell for cell and failure for failure. Tiny pieces
// put the cuts between nearly every pair of rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>

#include "TestSupport.h"
#include "data/workbook/Sheet.h"
#include "data/workbook/ZipPackage.h"
#include "fuzz/WorkbookDump.h"
#include "fuzz/ZipWriter.h"

namespace {

using k2::workbook::setXmlPieceSizesForTesting;
using k2::workbook::xmlMembersParsedInPieces;

// These names serve twice: as members of the zip that workbookZip builds and as keys of the
// counters that tell whether a member was parsed in pieces. If the two differed, the counters
// would stay still and the checks on them would mean nothing.
constexpr const char* kSheetPart = "xl/worksheets/sheet1.xml";
constexpr const char* kSharedPart = "xl/sharedStrings.xml";
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A workbook of two worksheets on one worksheet part: the first is read
// beside the shared strings, the second after them.
std::string sharedStrings(const std::string& between = "") {
    // Three items, so the valid indexes are 0 to 2. The second has phonetic text in rPh, which is
    // not part of its string, and the third is split into two runs that join to "rich". The
    // caller's text in `between` lands after the first item, where a cut between items could fall.
    return std::string(R"(<sst xmlns=")") + kMain + R"(" count="3">)" + "<si><t>alpha</t></si>\n" +
           between + "<si><t>可口可乐</t><rPh><t>x</t></rPh></si>" +
           "<si><r><t>ri</t></r><r><t>ch</t></r></si></sst>";
}

// Both sheets refer to rId1 and so to the same worksheet part, which is why one read of the
// workbook can raise the counter of that part more than once.
std::string workbookZip(const std::string& sheetXml, const std::string& shared) {
    const std::string types =
        R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)";
    const std::string rels =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
    const std::string workbookRels =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
        R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
    const std::string workbook =
        std::string(R"(<?xml version="1.0"?><workbook xmlns=")") + kMain +
        R"(" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<sheets><sheet name="one" sheetId="1" r:id="rId1"/><sheet name="two" sheetId="2" r:id="rId1"/></sheets></workbook>)";
    // The second cell format, index 1, uses the built-in date format 14. Cells with s="1" in
    // rows() thus become dates, while cells without a style take index 0, General.
    const std::string styles =
        std::string(R"(<styleSheet xmlns=")") + kMain +
        R"("><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)";
    // The members are stored without compression, so the bytes of the XML reach the parser just as
    // the test wrote them.
    return k2fuzz::storedZip({{"[Content_Types].xml", types},
                              {"_rels/.rels", rels},
                              {"xl/workbook.xml", workbook},
                              {"xl/_rels/workbook.xml.rels", workbookRels},
                              {"xl/worksheets/sheet1.xml", sheetXml},
                              {"xl/sharedStrings.xml", shared},
                              {"xl/styles.xml", styles}});
}

// Rows of every kind of cell; `row` writes a row's start tag.
std::string rows(int count, const std::string& p, bool numbered) {
    // A prefix is passed with its colon, as in "x:", and goes before element names but not before
    // attributes. An empty prefix leaves the names in the default namespace.
    std::string out;
    for (int r = 1; r <= count; ++r) {
        const std::string n = std::to_string(r);
        // Without a number, a row's place follows from the rows before it, which a piece that
        // starts at that row cannot know by itself. The first cell keeps its reference in either
        // form.
        out += numbered ? "<" + p + "row r=\"" + n + "\" spans=\"1:6\" x14ac:dyDescent=\"0.25\">"
                        : "<" + p + "row>";
        // The remainder stays within 0 to 2, the indexes that sharedStrings() defines: row 4
        // refers to string 1.
        out += "<" + p + "c r=\"A" + n + "\" t=\"s\"><" + p + "v>" + std::to_string(r % 3) + "</" +
               p + "v></" + p + "c>";
        // Entities and a character reference have to be decoded alike on both paths. This cell and
        // those after it carry no reference, so their columns follow from their order.
        out += "<" + p + "c t=\"inlineStr\"><" + p + "is><" + p + "t>in &amp; &lt;" + n +
               "&#x4E2D;</" + p + "t></" + p + "is></" + p + "c>";
        // Serial 40000 plus the row number, shown as a date through style 1.
        out += "<" + p + "c s=\"1\"><" + p + "v>" + std::to_string(40000 + r) + "</" + p + "v></" +
               p + "c>";
        // The formula's text must not be taken for the value: the cell reads "r" and the row
        // number, not "A1".
        out += "<" + p + "c t=\"b\"><" + p + "v>1</" + p + "v></" + p + "c><" + p +
               "c t=\"str\"><" + p + "f>A1</" + p + "f><" + p + "v>r" + n + "</" + p + "v></" + p +
               "c>";
        // The fraction makes this value unique to its row, so a test can find "<v>20.5</v>" and
        // spoil row 20 alone. The line break after the row is also part of a search text below.
        out += "<" + p + "c><" + p + "v>" + n + ".5</" + p + "v></" + p + "c></" + p + "row>\n";
    }
    return out;
}

// The head is replaceable so that a case can put a document type or another encoding before the
// root element.
std::string sheet(const std::string& body, const std::string& p = "",
                  const std::string& head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") {
    // The declaration needs the prefix without its colon: "x:" gives xmlns:x, and an empty prefix
    // gives a default namespace.
    const std::string ns = p.empty() ? std::string(" xmlns=\"") + kMain + "\""
                                     : " xmlns:" + p.substr(0, p.size() - 1) + "=\"" + kMain + "\"";
    // The dimension stays A1:F40 however many rows the body has. The merged range comes after the
    // rows, so the parse must go on correctly behind the last piece.
    return head + "<" + p + "worksheet" + ns +
           " xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">"
           "<" +
           p + "dimension ref=\"A1:F40\"/><" + p + "sheetData>" + body + "</" + p + "sheetData><" +
           p + "mergeCells count=\"1\"><" + p + "mergeCell ref=\"A1:B1\"/></" + p +
           "mergeCells></" + p + "worksheet>";
}

TEST(XmlPieces, RowsReadInPiecesEqualTheSequentialRead) {
    const std::string plain = rows(40, "", true);
    // Ten numbered rows and then ten without numbers: with tiny pieces a cut falls before an
    // unnumbered row, and the parse in pieces has to be given up.
    const std::string unnumbered = rows(10, "", true) + rows(10, "", false);
    std::string badValue = rows(30, "", true);
    // The replaced text has eleven characters and occurs in row 20 alone. The XML stays well
    // formed, so it is the value that fails and not the markup.
    badValue.replace(badValue.find("<v>20.5</v>"), 11, "<v>2x0.5</v>");
    std::string unclosed = rows(30, "", true);
    // Erases the four characters of "</c>" at the end of row 20, which leaves its last cell open
    // when the row ends.
    unclosed.erase(unclosed.find("</c></row>\n<row r=\"21\""), 4);
    std::string badShared = rows(30, "", true);
    // The first match is in row 2, whose shared index is 2. Index 9 lies beyond the three strings,
    // yet the worksheet itself parses without complaint, so the error can be seen only once the
    // strings are known.
    badShared.replace(badShared.find("<v>2</v>"), 8, "<v>9</v>");
    std::string farRow = rows(30, "", true);
    // A worksheet has 1048576 rows, so this number is the first one out of range.
    farRow.replace(farRow.find("<row r=\"25\""), 11, "<row r=\"1048577\"");
    const struct {
        const char* name;
        std::string xml;
        // In pieces of one row, the parse of the worksheet is not given up
        // (unknown: it may be cancelled).
        std::optional<bool> inPieces;
        // Most cases change the worksheet and leave the shared strings in order. The last two do
        // the reverse and therefore override both defaults.
        std::string shared = sharedStrings();
        bool sharedInPieces = true;
    } cases[] = {
        {"every kind of cell", sheet(plain), true},
        {"prefixed names", sheet(rows(40, "x:", true), "x:"), true},
        {"a row without a number after a cut", sheet(unnumbered), false},
        {"a comment between rows",
         sheet(rows(20, "", true) + "<!-- <row r=\"3\"> -->" + rows(5, "", true)), false},
        {"CDATA in a value",
         sheet(rows(20, "", true) + "<row r=\"50\"><c><v><![CDATA[7]]></v></c></row>"), false},
        {"a processing instruction", sheet(rows(20, "", true) + "<?x <row r=\"1\">?>" + plain),
         false},
        {"a value that is no number", sheet(badValue), false},
        {"an unclosed cell", sheet(unclosed), false},
        {"a missing shared string", sheet(badShared), true},  // given up at the join
        {"a row beyond the last", sheet(farRow), false},
        {"a document type", sheet(plain, "", "<!DOCTYPE worksheet>"), false},
        {"an encoding other than UTF-8",
         sheet(plain, "", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"), false},
        {"no rows", sheet(""), true},
        {"a comment between shared strings", sheet(plain), true, sharedStrings("<!-- c -->"),
         false},
        {"a malformed shared string", sheet(plain), std::nullopt, sharedStrings("<si><t>a</si>"),
         false},
    };
    const k2test::TempDir dir;
    for (const auto& c : cases) {
        // The cases reuse one path, so each workbook replaces the one before it. The file is
        // closed at the end of the inner block, before it is read.
        const std::string path = (dir.path() / "pieces.xlsx").string();
        {
            std::ofstream file(path, std::ios::binary);
            const std::string zip = workbookZip(c.xml, c.shared);
            file.write(zip.data(), static_cast<std::streamsize>(zip.size()));
        }
        constexpr auto kNever = std::numeric_limits<std::size_t>::max();
        // With the largest possible sizes no member is big enough to be cut, which makes the next
        // dump the sequential reference.
        setXmlPieceSizesForTesting(kNever, kNever);
        // The counters keep growing for the life of the process, so the checks compare them before
        // and after a read instead of with fixed numbers.
        const std::size_t before =
            xmlMembersParsedInPieces(kSheetPart) + xmlMembersParsedInPieces(kSharedPart);
        const std::string sequential = k2fuzz::dumpWorkbook(path);
        // Proves that the reference really came from the sequential parse. Otherwise the
        // comparison below might set the parse in pieces against itself.
        EXPECT_EQ(xmlMembersParsedInPieces(kSheetPart) + xmlMembersParsedInPieces(kSharedPart),
                  before)
            << c.name;
        // One byte asks for a cut at nearly every row. The larger sizes put several rows into a
        // piece and move the cuts to other rows.
        for (const std::size_t pieceBytes : {1, 100, 700, 5000}) {
            // The zero lifts the minimum size of a member, without which these small workbooks
            // would be parsed sequentially.
            setXmlPieceSizesForTesting(pieceBytes, 0);
            const std::size_t sheetStart = xmlMembersParsedInPieces(kSheetPart);
            const std::size_t sharedStart = xmlMembersParsedInPieces(kSharedPart);
            // Giving up the pieces must not be visible in the result: a case that falls back still
            // has to produce the same dump, or the same failure.
            EXPECT_EQ(k2fuzz::dumpWorkbook(path), sequential)
                << c.name << ", pieces of " << pieceBytes;
            // Which members are cut at the larger sizes depends on their length, so the
            // expectations about the counters hold for pieces of one byte.
            if (pieceBytes != 1) continue;
            // An empty optional skips the check: when the shared strings are malformed, the
            // worksheet read beside them may be cancelled or may finish first.
            if (c.inPieces) {
                // Tests for a rise rather than for one step, since both worksheets are read from
                // this part.
                EXPECT_EQ(xmlMembersParsedInPieces(kSheetPart) > sheetStart, *c.inPieces) << c.name;
            }
            EXPECT_EQ(xmlMembersParsedInPieces(kSharedPart) > sharedStart, c.sharedInPieces)
                << c.name;
        }
    }
    // The sizes are global to the process, so the normal ones are put back for the tests that run
    // after this one.
    setXmlPieceSizesForTesting(k2::workbook::kXmlPieceBytes,
                               k2::workbook::kXmlPiecesMinMemberBytes);
}

// The namespace is what identifies the table elements. odsContent binds it to the caller's prefix,
// so "t:" must work as well as "table:".
constexpr const char* kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";

// Rows of every kind of .ods cell and repeat; `t` is the table prefix.
std::string odsRows(int count, const std::string& t = "table:") {
    std::string out;
    for (int r = 1; r <= count; ++r) {
        const std::string n = std::to_string(r);
        // Every seventh row stands for two, so the row number of a later piece cannot be found by
        // counting its start tags.
        out += "<" + t + "table-row" + (r % 7 == 0 ? " " + t + "number-rows-repeated=\"2\"" : "") +
               ">";
        // Text built from several nodes: a counted run of blanks, a span, an entity, a line break
        // and a second paragraph. They have to join in the same way on both paths.
        out += "<" + t +
               "table-cell office:value-type=\"string\" calcext:value-type=\"string\">"
               "<text:p>r" +
               n +
               "<text:s text:c=\"2\"/><text:span>中文</text:span></text:p>"
               "<text:p>&amp;<text:line-break/>x</text:p></" +
               t + "table-cell>";
        // The attribute and the shown text differ, as 3.25 and 3 in the third row, so the dump
        // reveals which of them was taken.
        out += "<" + t + "table-cell office:value-type=\"float\" office:value=\"" + n +
               ".25\"><text:p>" + n + "</text:p></" + t + "table-cell>";
        // Between one and three empty cells, which moves the columns of the cells after them from
        // row to row.
        out += "<" + t + "table-cell " + t + "number-columns-repeated=\"" +
               std::to_string(r % 3 + 1) + "\"/>";
        // The day runs from 10 to 27, so it has two digits and exists in February. The covered
        // cell after it holds a boolean and takes up a column of its own.
        out += "<" + t + "table-cell office:value-type=\"date\" office:date-value=\"2024-02-" +
               std::to_string(r % 18 + 10) + "T10:30:00\"/><" + t +
               "covered-table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>";
        // A repeated cell with a value, then an error known by its calcext type, then a cell with
        // text but no type.
        out += "<" + t + "table-cell " + t + "number-columns-repeated=\"2\" office:value-type=\"" +
               "percentage\" office:value=\"0.5\"/><" + t +
               "table-cell calcext:value-type=\"error\"><text:p>#N/A</text:p></" + t +
               "table-cell><" + t + "table-cell><text:p>plain " + n + "</text:p></" + t +
               "table-cell></" + t + "table-row>\n";
        // Three empty rows of full width after each ninth row: they move the rows below down by
        // three without adding any content.
        if (r % 9 == 0)
            out += "<" + t + "table-row " + t + "number-rows-repeated=\"3\"><" + t + "table-cell " +
                   t + "number-columns-repeated=\"1024\"/></" + t + "table-row>";
    }
    return out;
}

std::string odsContent(const std::string& body, const std::string& after = "",
                       const std::string& t = "table:",
                       const std::string& head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
                       const std::string& tableEnd = "") {
    // Another end tag can be given for the first table, since "</table:table >" is valid XML but
    // differs from the plain form that a search for the bytes would expect.
    const std::string tableEndTag = tableEnd.empty() ? "</" + t + "table>" : tableEnd;
    // The style before the table has "table" as the value of its family, which must not be
    // mistaken for a table element.
    return head +
           "<office:document-content "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:" +
           t.substr(0, t.size() - 1) + "=\"" + kTableNs +
           "\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
           "office:version=\"1.3\"><office:automatic-styles><style:style "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" style:name=\"ta1\" "
           "style:family=\"table\"/></office:automatic-styles><office:body><office:spreadsheet>"
           "<" +
           t + "table " + t + "name=\"one\"><" + t + "table-column " + t +
           "number-columns-repeated=\"9\"/>" + body + tableEndTag + after + "<" + t +
           "named-expressions/></office:spreadsheet></office:body>"
           "</office:document-content>";
}

TEST(XmlPieces, TableRowsOfAnOdsReadInPiecesEqualTheSequentialRead) {
    const std::string plain = odsRows(40);
    std::string badValue = plain;
    badValue.replace(badValue.find("office:value=\"20.25\""), 21, "office:value=\"2x0.25\"");
    std::string unclosed = plain;
    // The search starts in the middle of the text, so that whole rows stand on both sides of the
    // row that loses its end tag. The tag has eighteen characters.
    unclosed.erase(unclosed.find("</table:table-row>\n<table:table-row>", plain.size() / 2), 18);
    // The second table goes behind the first one's end, where the sequential parse has to take
    // over again after the pieces.
    const std::string second = "<table:table table:name=\"two\">" + odsRows(12) + "</table:table>";
    // The inner rows look like rows of the sheet to anything that searches for row tags. A cut
    // there would start a piece inside a cell, so the pieces have to be given up.
    const std::string nested =
        "<table:table-row><table:table-cell><table:table><table:table-row><table:table-cell>"
        "<text:p>inner</text:p></table:table-cell></table:table-row></table:table>"
        "<text:p>outer</text:p></table:table-cell></table:table-row>";
    // The overflow appears only when the pieces are joined. The 20 rows before it fill 28 with
    // their repeats, this one brings the count to 1048028, and the 400 after it fill 589. That
    // makes 1048617, past the limit of 1048576, though no row is out of range by itself.
    const std::string farRows =
        "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell><text:p>x"
        "</text:p></table:table-cell></table:table-row>";
    const struct {
        const char* name;
        std::string xml;
        bool inPieces;  // in pieces of one row
        // Tells the cases that must fail from those that give up the pieces and still read well.
        bool fails = false;
    } cases[] = {
        {"every kind of cell and repeat", odsContent(plain), true},
        {"another prefix", odsContent(odsRows(40, "t:"), "", "t:"), true},
        {"a second table, read around the pieces", odsContent(plain, second), true},
        {"no rows", odsContent(""), true},
        {"rows in a group",
         odsContent(odsRows(5) + "<table:table-row-group>" + odsRows(20) +
                    "</table:table-row-group>" + odsRows(5)),
         false},
        {"a table inside a cell", odsContent(odsRows(10) + nested + odsRows(10)), false},
        {"an end tag with a blank",
         odsContent(plain, second, "table:", "<?xml version=\"1.0\"?>", "</table:table >"), false},
        {"a comment between rows",
         odsContent(odsRows(20) + "<!-- <table:table-row> -->" + odsRows(5)), false},
        {"a number that cannot be read", odsContent(badValue), false, true},
        {"an unclosed row", odsContent(unclosed), false, true},
        {"repeated rows that reach past the last row",
         odsContent(odsRows(20) + farRows + odsRows(400)), false, true},
        {"a document type", odsContent(plain, "", "table:", "<!DOCTYPE x>"), false, true},
    };
    const k2test::TempDir dir;
    for (const auto& c : cases) {
        const std::string path = (dir.path() / "pieces.ods").string();
        {
            std::ofstream file(path, std::ios::binary);
            // An .ods needs no more than these two members here, so there is a single counter to
            // watch.
            const std::string zip =
                k2fuzz::storedZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                   {"content.xml", c.xml}});
            file.write(zip.data(), static_cast<std::streamsize>(zip.size()));
        }
        constexpr auto kNever = std::numeric_limits<std::size_t>::max();
        // As for the worksheets, sizes that no member reaches give the sequential reference.
        setXmlPieceSizesForTesting(kNever, kNever);
        const std::size_t before = xmlMembersParsedInPieces("content.xml");
        const std::string sequential = k2fuzz::dumpWorkbook(path);
        EXPECT_EQ(xmlMembersParsedInPieces("content.xml"), before) << c.name;
        // Equal dumps alone would also pass if both reads failed with the same message. This check
        // makes sure that a case meant to be readable was really read.
        EXPECT_EQ(sequential.starts_with("failure: "), c.fails) << c.name << ": " << sequential;
        for (const std::size_t pieceBytes : {1, 100, 700, 5000}) {
            setXmlPieceSizesForTesting(pieceBytes, 0);
            const std::size_t start = xmlMembersParsedInPieces("content.xml");
            // The comparison includes failures, whose text must not depend on where the cuts fell.
            EXPECT_EQ(k2fuzz::dumpWorkbook(path), sequential)
                << c.name << ", pieces of " << pieceBytes;
            if (pieceBytes == 1) {
                // Checked at the smallest pieces, where a member with rows is sure to be cut
                // unless its content forbids it.
                EXPECT_EQ(xmlMembersParsedInPieces("content.xml") > start, c.inPieces) << c.name;
            }
        }
    }
    // Restores the global sizes for the tests that follow.
    setXmlPieceSizesForTesting(k2::workbook::kXmlPieceBytes,
                               k2::workbook::kXmlPiecesMinMemberBytes);
}

}  // namespace
