// The rows of a worksheet parsed in pieces on several threads give what the
// sequential parse gives, cell for cell and failure for failure. Tiny pieces
// put the cuts between nearly every pair of rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "TestSupport.h"
#include "data/DataError.h"
#include "data/workbook/Sheet.h"
#include "data/workbook/ZipPackage.h"
#include "fuzz/ZipWriter.h"

namespace {

using k2::workbook::CellKind;
using k2::workbook::setXmlPieceSizesForTesting;
using k2::workbook::xmlMembersParsedInPieces;

constexpr const char* kSheetPart = "xl/worksheets/sheet1.xml";
constexpr const char* kSharedPart = "xl/sharedStrings.xml";
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A workbook of two worksheets on one worksheet part: the first is read
// beside the shared strings, the second after them.
std::string sharedStrings(const std::string& between = "") {
    return std::string(R"(<sst xmlns=")") + kMain + R"(" count="3">)" + "<si><t>alpha</t></si>\n" +
           between + "<si><t>可口可乐</t><rPh><t>x</t></rPh></si>" +
           "<si><r><t>ri</t></r><r><t>ch</t></r></si></sst>";
}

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
    const std::string styles =
        std::string(R"(<styleSheet xmlns=")") + kMain +
        R"("><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)";
    return k2fuzz::storedZip({{"[Content_Types].xml", types},
                              {"_rels/.rels", rels},
                              {"xl/workbook.xml", workbook},
                              {"xl/_rels/workbook.xml.rels", workbookRels},
                              {"xl/worksheets/sheet1.xml", sheetXml},
                              {"xl/sharedStrings.xml", shared},
                              {"xl/styles.xml", styles}});
}

// Every cell of both worksheets, or the failure.
std::string readAll(const std::string& path) {
    std::ostringstream out;
    try {
        const auto workbook = k2::workbook::openWorkbookFile(path);
        for (int index = 0; index < 2; ++index) {
            const k2::workbook::Sheet sheet = workbook->readSheet(index);
            out << "sheet " << index << ":\n";
            for (int row = 0; row < sheet.rows(); ++row) {
                for (const auto* c = sheet.rowBegin(row); c != sheet.rowEnd(row); ++c) {
                    out << c->row << ',' << c->col << ',' << static_cast<int>(c->kind) << ',';
                    if (c->kind == CellKind::Text)
                        out << c->string << '=' << sheet.text(*c);
                    else
                        out << c->number;
                    out << '\n';
                }
            }
        }
    } catch (const k2::DataError& e) {
        out << "failure: " << e.what();
    }
    return out.str();
}

// Rows of every kind of cell; `row` writes a row's start tag.
std::string rows(int count, const std::string& p, bool numbered) {
    std::string out;
    for (int r = 1; r <= count; ++r) {
        const std::string n = std::to_string(r);
        out += numbered ? "<" + p + "row r=\"" + n + "\" spans=\"1:6\" x14ac:dyDescent=\"0.25\">"
                        : "<" + p + "row>";
        out += "<" + p + "c r=\"A" + n + "\" t=\"s\"><" + p + "v>" + std::to_string(r % 3) + "</" +
               p + "v></" + p + "c>";
        out += "<" + p + "c t=\"inlineStr\"><" + p + "is><" + p + "t>in &amp; &lt;" + n +
               "&#x4E2D;</" + p + "t></" + p + "is></" + p + "c>";
        out += "<" + p + "c s=\"1\"><" + p + "v>" + std::to_string(40000 + r) + "</" + p + "v></" +
               p + "c>";
        out += "<" + p + "c t=\"b\"><" + p + "v>1</" + p + "v></" + p + "c><" + p +
               "c t=\"str\"><" + p + "f>A1</" + p + "f><" + p + "v>r" + n + "</" + p + "v></" + p +
               "c>";
        out += "<" + p + "c><" + p + "v>" + n + ".5</" + p + "v></" + p + "c></" + p + "row>\n";
    }
    return out;
}

std::string sheet(const std::string& body, const std::string& p = "",
                  const std::string& head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") {
    const std::string ns = p.empty() ? std::string(" xmlns=\"") + kMain + "\""
                                     : " xmlns:" + p.substr(0, p.size() - 1) + "=\"" + kMain + "\"";
    return head + "<" + p + "worksheet" + ns +
           " xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">"
           "<" +
           p + "dimension ref=\"A1:F40\"/><" + p + "sheetData>" + body + "</" + p + "sheetData><" +
           p + "mergeCells count=\"1\"><" + p + "mergeCell ref=\"A1:B1\"/></" + p +
           "mergeCells></" + p + "worksheet>";
}

TEST(XmlPieces, RowsReadInPiecesEqualTheSequentialRead) {
    const std::string plain = rows(40, "", true);
    const std::string unnumbered = rows(10, "", true) + rows(10, "", false);
    std::string badValue = rows(30, "", true);
    badValue.replace(badValue.find("<v>20.5</v>"), 11, "<v>2x0.5</v>");
    std::string unclosed = rows(30, "", true);
    unclosed.erase(unclosed.find("</c></row>\n<row r=\"21\""), 4);
    std::string badShared = rows(30, "", true);
    badShared.replace(badShared.find("<v>2</v>"), 8, "<v>9</v>");
    std::string farRow = rows(30, "", true);
    farRow.replace(farRow.find("<row r=\"25\""), 11, "<row r=\"1048577\"");
    const struct {
        const char* name;
        std::string xml;
        // In pieces of one row, the parse of the worksheet is not given up
        // (unknown: it may be cancelled).
        std::optional<bool> inPieces;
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
        const std::string path = (dir.path() / "pieces.xlsx").string();
        {
            std::ofstream file(path, std::ios::binary);
            const std::string zip = workbookZip(c.xml, c.shared);
            file.write(zip.data(), static_cast<std::streamsize>(zip.size()));
        }
        constexpr auto kNever = std::numeric_limits<std::size_t>::max();
        setXmlPieceSizesForTesting(kNever, kNever);
        const std::size_t before =
            xmlMembersParsedInPieces(kSheetPart) + xmlMembersParsedInPieces(kSharedPart);
        const std::string sequential = readAll(path);
        EXPECT_EQ(xmlMembersParsedInPieces(kSheetPart) + xmlMembersParsedInPieces(kSharedPart),
                  before)
            << c.name;
        for (const std::size_t pieceBytes : {1, 100, 700, 5000}) {
            setXmlPieceSizesForTesting(pieceBytes, 0);
            const std::size_t sheetStart = xmlMembersParsedInPieces(kSheetPart);
            const std::size_t sharedStart = xmlMembersParsedInPieces(kSharedPart);
            EXPECT_EQ(readAll(path), sequential) << c.name << ", pieces of " << pieceBytes;
            if (pieceBytes != 1) continue;
            if (c.inPieces) {
                EXPECT_EQ(xmlMembersParsedInPieces(kSheetPart) > sheetStart, *c.inPieces) << c.name;
            }
            EXPECT_EQ(xmlMembersParsedInPieces(kSharedPart) > sharedStart, c.sharedInPieces)
                << c.name;
        }
    }
    setXmlPieceSizesForTesting(k2::workbook::kXmlPieceBytes,
                               k2::workbook::kXmlPiecesMinMemberBytes);
}

}  // namespace
