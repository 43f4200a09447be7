#include "data/workbook/OdsReader.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <iterator>

#include <QCoreApplication>

#include "data/workbook/CellFormat.h"
#include "data/workbook/WorkbookError.h"
#include "text/Gbk.h"

namespace k2::ods {

using workbook::Cell;
using workbook::CellKind;
using workbook::kMaxCells;
using workbook::kMaxColumns;
using workbook::kMaxRows;
using workbook::Sheet;
using workbook::XmlStream;
using workbook::ZipPackage;

namespace {

constexpr const char* kKind = "OpenDocument spreadsheet, .ods";
constexpr const char* kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr const char* kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr const char* kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr const char* kCalcExtNs =
    "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";
// text:s may stand for this many blanks at most.
constexpr std::uint64_t kMaxSpaces = 1024;

bool is(const XmlStream& xml, const char* ns, std::string_view name) {
    return xml.localName() == name && xml.namespaceUri() == ns;
}

std::string quoted(std::string_view gbk) {
    return "\"" + text::gbkToUtf8(gbk) + "\"";
}

// A repeat count: 1 when absent; 0 when it is no positive number.
std::uint64_t repeatCount(std::optional<std::string_view> v) {
    if (!v) return 1;
    std::uint64_t n = 0;
    const auto r = std::from_chars(v->data(), v->data() + v->size(), n);
    if (r.ec != std::errc() || r.ptr != v->data() + v->size()) return 0;
    return n;
}

// The worksheet names, in order, from one pass over content.xml that skips
// each table's rows.
std::vector<std::string> readSheetNames(const ZipPackage& package) {
    std::vector<std::string> names;
    XmlStream xml(package, "content.xml");
    bool more = xml.next();
    while (more) {
        if (xml.isStart() && is(xml, kTableNs, "table")) {
            names.push_back(text::utf8ToGbk(xml.attribute("name", kTableNs).value_or("")));
            more = xml.nextSibling();
            continue;
        }
        more = xml.next();
    }
    return names;
}

// One table as read: its cells, with texts indexing `texts`.
struct TableRead {
    std::string name;  // GBK
    std::vector<Cell> cells;
    workbook::TextTable texts;  // GBK
    std::uint64_t rows = 0;     // rows met, repeats counted (saturating)

    Sheet toSheet() && {
        Sheet sheet(std::move(name), workbook::DateSystem::Days1899, nullptr);
        sheet.addTexts(std::move(texts));
        sheet.setCells(std::move(cells));
        return sheet;
    }
};

// Positions past the bounds only matter when a value stands there.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kFar = 1ULL << 40;
    return b >= kFar || a + b >= kFar ? kFar : a + b;
}

// The tables of content.xml, read as the parser meets them: each table's
// name and cells, or those of one table only.
class TablesHandler final : public workbook::XmlHandler {
public:
    // `wanted`: the index of the one table to read, or -1 for every table.
    TablesHandler(std::string path, int wanted, const workbook::ReadLimits& limits)
        : path_(std::move(path)), wanted_(wanted), ownTally_(limits, path_) {}

    std::vector<std::string> names;  // GBK, of every table met
    std::vector<TableRead> tables;   // of the tables read

    bool finished() const override { return wanted_ >= 0 && !tables.empty(); }

    // Reads rows of one table cut apart into pieces: the cells and texts
    // of every piece count towards the bounds of the table, in `tally`.
    void countIn(workbook::ReadTally& tally) { tally_ = &tally; }

    void start(std::string_view name, std::string_view ns,
               const workbook::XmlAttributes& attributes) override {
        const int depth = depth_++;
        if (skipDepth_ >= 0) return;
        if (paragraphDepth_ >= 0)
            paragraphElement(name, ns, attributes, depth);
        else if (cellDepth_ >= 0)
            cellElement(name, ns, depth);
        else if (rowDepth_ >= 0)
            rowElement(name, ns, attributes, depth);
        else if (tableDepth_ >= 0)
            tableElement(name, ns, attributes, depth);
        else if (ns == kTableNs && name == "table")
            startTable(attributes, depth);
    }

    void end() override {
        const int depth = --depth_;
        if (skipDepth_ >= 0) {
            if (skipDepth_ == depth) skipDepth_ = -1;
        } else if (paragraphDepth_ == depth) {
            paragraphDepth_ = -1;
        } else if (cellDepth_ == depth) {
            cellDepth_ = -1;
            finishCell();
        } else if (rowDepth_ == depth) {
            rowDepth_ = -1;
            finishRow();
        } else if (tableDepth_ == depth) {
            tableDepth_ = -1;
            table_.rows = rowIndex_;
            tables.push_back(std::move(table_));
        }
    }

    void text(std::string_view s) override {
        if (paragraphDepth_ < 0 || skipDepth_ >= 0) return;
        content_.append(s);
        tally_->checkText(content_.size());
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::move(workbook::damagedError(path_, std::string(kKind) + ": " + what)
                            .at(PlaceKind::Sheet, text::gbkToUtf8(table_.name)));
    }

    // Repeats that would make the table larger than a worksheet.
    [[noreturn]] void tooLarge(const std::string& what) const {
        throw std::move(
            workbook::fileError(
                QCoreApplication::translate(
                    "workbook",
                    "The workbook \"%1\" is refused: its repeated rows or cells reach past row "
                    "1,048,576, column 16,384 or 50 million cells. Remove the repeated rows and "
                    "cells below and right of the data, and save it again.")
                    .arg(workbook::fileNameOf(path_)),
                path_, what)
                .at(PlaceKind::Sheet, text::gbkToUtf8(table_.name)));
    }

    void startTable(const workbook::XmlAttributes& attributes, int depth) {
        names.push_back(text::utf8ToGbk(attributes.get("name", kTableNs).value_or("")));
        if (wanted_ >= 0 && static_cast<std::size_t>(wanted_) + 1 != names.size()) {
            skipDepth_ = depth;
            return;
        }
        tableDepth_ = depth;
        table_ = TableRead{names.back(), {}, {}, 0};
        rowIndex_ = 0;
        // Each table read the sequential way has bounds of its own.
        if (tally_ == &ownTally_) ownTally_.restart(text::gbkToUtf8(names.back()));
    }

    void tableElement(std::string_view name, std::string_view ns,
                      const workbook::XmlAttributes& attributes, int depth) {
        if (ns == kTableNs && name == "table-row") {
            startRow(attributes);
            rowDepth_ = depth;
        } else if ((ns == kTableNs && (name == "table-column" || name == "shapes")) ||
                   (ns == kOfficeNs && name == "forms")) {
            skipDepth_ = depth;
        }
    }

    void rowElement(std::string_view name, std::string_view ns,
                    const workbook::XmlAttributes& attributes, int depth) {
        if (ns == kTableNs && (name == "table-cell" || name == "covered-table-cell")) {
            startCell(attributes);
            cellDepth_ = depth;
        }
    }

    // A child of a cell: a paragraph of its text, or else left out
    // (annotations, frames, nested tables).
    void cellElement(std::string_view name, std::string_view ns, int depth) {
        if (ns == kTextNs && (name == "p" || name == "h")) {
            if (!firstParagraph_) content_.push_back('\n');
            firstParagraph_ = false;
            paragraphDepth_ = depth;
        } else {
            skipDepth_ = depth;
        }
    }

    void paragraphElement(std::string_view name, std::string_view ns,
                          const workbook::XmlAttributes& attributes, int depth) {
        if (ns != kTextNs) {
            skipDepth_ = depth;  // annotations and drawings inside the paragraph
        } else if (name == "s") {
            content_.append(std::min(repeatCount(attributes.get("c", kTextNs)), kMaxSpaces), ' ');
            tally_->checkText(content_.size());
        } else if (name == "tab") {
            content_.push_back('\t');
        } else if (name == "line-break") {
            content_.push_back('\n');
        } else if (name == "note" || name == "ruby-text") {
            skipDepth_ = depth;
        }
        // span, a and other inline elements: their text goes on.
    }

    void startRow(const workbook::XmlAttributes& attributes) {
        rowRepeat_ = repeatCount(attributes.get("number-rows-repeated", kTableNs));
        if (rowRepeat_ == 0) fail("a row has a repeat count that is no positive number");
        row_.clear();
        col_ = 0;
    }

    void finishRow() {
        // Repeated rows without values are not rows; rows with values may not
        // reach past the last row of a worksheet.
        if (!row_.empty()) {
            if (rowIndex_ + rowRepeat_ > kMaxRows)
                tooLarge("rows with values reach past row 1,048,576");
            const std::uint64_t added = row_.size() * rowRepeat_;
            if (table_.cells.size() + added > kMaxCells) tooLarge("more than 50 million cells");
            // The bounds in proportion to the file, before the repeats take
            // the memory.
            tally_->add(added, rowTexts_, rowTextBytes_);
            for (std::uint64_t r = 0; r < rowRepeat_; ++r) {
                for (Cell c : row_) {
                    c.row = static_cast<std::uint32_t>(rowIndex_ + r);
                    table_.cells.push_back(c);
                }
            }
        }
        rowIndex_ = saturatingAdd(rowIndex_, rowRepeat_);
        rowTexts_ = rowTextBytes_ = 0;
    }

    // The attributes of a table cell that tell its value, from one pass
    // over its attributes.
    struct CellAttributes {
        std::optional<std::string_view> repeat, type, calcExtType, stringValue, value, dateValue,
            timeValue, booleanValue;
    };

    static CellAttributes cellAttributes(const workbook::XmlAttributes& attributes) {
        CellAttributes a;
        for (int i = 0; i < attributes.size(); ++i) {
            const std::string_view name = attributes.localName(i);
            const std::string_view ns = attributes.uri(i);
            const auto value = [&] { return attributes.value(i); };
            if (ns == kOfficeNs) {
                if (name == "value-type")
                    a.type = value();
                else if (name == "string-value")
                    a.stringValue = value();
                else if (name == "value")
                    a.value = value();
                else if (name == "date-value")
                    a.dateValue = value();
                else if (name == "time-value")
                    a.timeValue = value();
                else if (name == "boolean-value")
                    a.booleanValue = value();
            } else if (ns == kTableNs && name == "number-columns-repeated") {
                a.repeat = value();
            } else if (ns == kCalcExtNs && name == "value-type") {
                a.calcExtType = value();
            }
        }
        return a;
    }

    // NOLINTNEXTLINE(readability-function-cognitive-complexity): one branch per value type
    void startCell(const workbook::XmlAttributes& attributes) {
        const CellAttributes a = cellAttributes(attributes);
        cellRepeat_ = repeatCount(a.repeat);
        if (cellRepeat_ == 0) fail("a cell has a repeat count that is no positive number");
        type_ = a.type.value_or("");
        const std::string_view type = type_;
        const bool error = a.calcExtType.value_or("") == "error";
        hasStringValue_ = a.stringValue.has_value();
        if (a.stringValue) stringValue_.assign(*a.stringValue);
        cell_ = Cell{};
        hasValue_ = true;
        if (error) {
            cell_.kind = CellKind::Error;
        } else if (type == "float" || type == "percentage" || type == "currency") {
            cell_.kind = CellKind::Number;
            if (!number(a.value, cell_.number))
                fail(here() + " holds a number that cannot be read");
        } else if (type == "date" || type == "time") {
            cell_.kind = CellKind::Date;
            const auto v = type == "date" ? a.dateValue : a.timeValue;
            if (!v || !(type == "date" ? workbook::parseIsoDate(*v, workbook::DateSystem::Days1899,
                                                                cell_.number)
                                       : workbook::parseIsoDuration(*v, cell_.number)))
                fail(here() + " holds a " + type_ + " that cannot be read");
        } else if (type == "boolean") {
            cell_.kind = CellKind::Boolean;
            cell_.number = a.booleanValue.value_or("") == "true" ? 1 : 0;
        } else {
            hasValue_ = !type.empty();
        }
        content_.clear();
        firstParagraph_ = true;
    }

    void finishCell() {
        if (type_ == "string" || (type_.empty() && !content_.empty())) {
            hasValue_ = true;
            cell_.kind = CellKind::Text;
            cell_.string =
                table_.texts.add(text::utf8ToGbk(hasStringValue_ ? stringValue_ : content_));
            ++rowTexts_;
            rowTextBytes_ += table_.texts[cell_.string].size();
        }
        if (hasValue_) {
            if (col_ + cellRepeat_ > kMaxColumns)
                tooLarge(here() +
                         " and its repeats reach past column 16,384, the last a worksheet holds");
            if (row_.size() + cellRepeat_ > kMaxCells) tooLarge("more than 50 million cells");
            for (std::uint64_t c = 0; c < cellRepeat_; ++c) {
                cell_.col = static_cast<std::uint16_t>(col_ + c);
                row_.push_back(cell_);
            }
        }
        col_ = saturatingAdd(col_, cellRepeat_);
    }

    static bool number(std::optional<std::string_view> v, double& out) {
        if (!v) return false;
        std::string_view s = *v;
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
        return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
    }

    std::string here() const {
        return "the cell in row " + std::to_string(rowIndex_ + 1) + ", column " +
               std::to_string(col_ + 1);
    }

    std::string path_;
    int wanted_;
    int depth_ = 0;
    int skipDepth_ = -1;  // inside this element, nothing is read
    int tableDepth_ = -1, rowDepth_ = -1, cellDepth_ = -1, paragraphDepth_ = -1;
    workbook::ReadTally ownTally_;
    workbook::ReadTally* tally_ = &ownTally_;
    // The texts of the row being read, not yet counted.
    std::uint64_t rowTexts_ = 0, rowTextBytes_ = 0;
    // The table being read.
    TableRead table_;
    std::uint64_t rowIndex_ = 0;
    // The row being read: its cells before its repeats.
    std::vector<Cell> row_;
    std::uint64_t rowRepeat_ = 1;
    std::uint64_t col_ = 0;
    // The cell being read.
    Cell cell_{};
    bool hasValue_ = false, hasStringValue_ = false, firstParagraph_ = true;
    std::uint64_t cellRepeat_ = 1;
    std::string type_, stringValue_, content_;
};

const workbook::XmlRowSplit kRowSplit{"table", 3, "table-row", {kTableNs}};

// The rows of the first table cut apart into pieces, each read by a
// handler of its own and joined in order at the end; the pieces count their
// rows and texts from 0, so that those of the pieces before are added.
class TablePieces final : public workbook::XmlPieces {
public:
    TablePieces(const std::string& path, const workbook::ReadLimits& limits)
        : path_(path), limits_(limits), tally_(limits, path), shell_(path, -1, limits) {}

    std::unique_ptr<workbook::XmlHandler> handler(std::size_t) override {
        auto h = std::make_unique<TablesHandler>(path_, -1, limits_);
        h->countIn(tally_);
        return h;
    }

    bool take(std::size_t, workbook::XmlHandler& handler) override {
        auto& h = static_cast<TablesHandler&>(handler);
        if (h.tables.size() != 1) return false;
        Piece piece{std::move(h.tables.front()), rows_, texts_};
        h.tables.clear();
        // A value past the last row is refused by the sequential read.
        if (!piece.read.cells.empty() && rows_ + piece.read.cells.back().row >= kMaxRows)
            return false;
        rows_ = saturatingAdd(rows_, piece.read.rows);
        cells_ += piece.read.cells.size();
        texts_ += piece.read.texts.size();
        pieces_.push_back(std::move(piece));
        return true;
    }

    // Everything outside the first table's rows, read by the sequential
    // handler; it meets the first table without rows.
    TablesHandler& shell() { return shell_; }

    // The tables, the first with the rows of the pieces; nullopt when the
    // shell's first table is not the one cut apart.
    std::optional<std::vector<TableRead>> take() {
        if (shell_.tables.empty() || !shell_.tables.front().cells.empty() ||
            shell_.tables.front().rows != 0)
            return std::nullopt;
        TableRead& first = shell_.tables.front();
        first.rows = rows_;
        first.cells.reserve(cells_);
        for (Piece& piece : pieces_) {
            const auto rowBase = static_cast<std::uint32_t>(piece.rowBase);
            const auto textBase = static_cast<std::uint32_t>(piece.textBase);
            for (Cell c : piece.read.cells) {
                c.row += rowBase;
                if (c.kind == CellKind::Text) c.string += textBase;
                first.cells.push_back(c);
            }
            first.texts.append(piece.read.texts);
            piece = Piece{};
        }
        return std::move(shell_.tables);
    }

private:
    // A piece as read, and the rows and texts of the pieces before it.
    struct Piece {
        TableRead read;
        std::uint64_t rowBase = 0;
        std::size_t textBase = 0;
    };

    std::string path_;
    workbook::ReadLimits limits_;
    workbook::ReadTally tally_;  // for the bounds, as the pieces read them
    TablesHandler shell_;
    std::vector<Piece> pieces_;
    std::uint64_t rows_ = 0;
    std::size_t cells_ = 0, texts_ = 0;
};

}  // namespace

bool Workbook::isSpreadsheetPackage(const ZipPackage& package) {
    const std::string mime = package.readSmall("mimetype", 256);
    return mime == "application/vnd.oasis.opendocument.spreadsheet" ||
           mime == "application/vnd.oasis.opendocument.spreadsheet-template";
}

Workbook::Workbook(const std::string& path)
    : package_(std::make_unique<ZipPackage>(path, kKind)),
      limits_(workbook::ReadLimits::ofFile(workbook::FileFormat::Ods, path)) {}

namespace {

// Whether the manifest lists content.xml with encryption data: the package
// was saved with a password, and content.xml holds no XML.
bool contentIsEncrypted(const ZipPackage& package) {
    constexpr const char* kManifestNs = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
    if (!package.has("META-INF/manifest.xml")) return false;
    XmlStream xml(package, "META-INF/manifest.xml");
    int entryDepth = -1;  // inside the file entry of content.xml
    while (xml.next()) {
        if (xml.isEnd() && xml.depth() == entryDepth) entryDepth = -1;
        if (!xml.isStart() || xml.namespaceUri() != kManifestNs) continue;
        if (xml.localName() == "file-entry") {
            if (xml.attribute("full-path", kManifestNs).value_or("") == "content.xml" &&
                !xml.isEmptyElement())
                entryDepth = xml.depth();
        } else if (entryDepth >= 0 && xml.localName() == "encryption-data") {
            return true;
        }
    }
    return false;
}

}  // namespace

std::unique_ptr<Workbook> Workbook::open(const std::string& path) {
    std::unique_ptr<Workbook> wb(new Workbook(path));
    if (contentIsEncrypted(*wb->package_)) throw workbook::passwordError(path);
    // One pass over content.xml gives the names and the cells, so that the
    // worksheet read next costs no second pass. When a table is refused, only
    // the names are read: the refusal comes when that table is read.
    try {
        wb->readAllTables();
    } catch (const DataError&) {
        wb->cache_.clear();
        wb->sheetNames_ = readSheetNames(*wb->package_);
    }
    return wb;
}

void Workbook::readAllTables() {
    std::vector<TableRead> tables;
    bool read = false;
    {
        // The rows of the first table, as a rule the only one, in pieces
        // on several threads; anything unusual gives them up, and the
        // sequential read below then says what failed.
        XmlStream xml(*package_, "content.xml");
        TablePieces pieces(package_->path(), limits_);
        if (xml.parseRows(kRowSplit, pieces.shell(), pieces)) {
            if (std::optional<std::vector<TableRead>> joined = pieces.take()) {
                sheetNames_ = std::move(pieces.shell().names);
                tables = std::move(*joined);
                read = true;
            }
        }
    }
    if (!read) {
        XmlStream xml(*package_, "content.xml");
        TablesHandler handler(package_->path(), -1, limits_);
        xml.parse(handler);
        sheetNames_ = std::move(handler.names);
        tables = std::move(handler.tables);
    }
    for (TableRead& table : tables) cache_.emplace_back(std::move(table).toSheet());
}

Sheet Workbook::readSheet(int index) const {
    const auto i = static_cast<std::size_t>(index);
    if (i < cache_.size() && cache_[i]) {
        Sheet cached = std::move(*cache_[i]);
        cache_[i].reset();
        return cached;
    }
    XmlStream xml(*package_, "content.xml");
    TablesHandler handler(package_->path(), index, limits_);
    xml.parse(handler);
    if (handler.tables.empty())
        package_->damaged("its worksheet " + quoted(sheetNames_.at(i)) + " cannot be found");
    return std::move(handler.tables.front()).toSheet();
}

}  // namespace k2::ods
