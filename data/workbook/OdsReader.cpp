#include "data/workbook/OdsReader.h"

#include <charconv>
#include <cmath>

#include <QCoreApplication>

#include "data/workbook/WorkbookError.h"
#include "text/Gbk.h"

namespace k2::ods {

using workbook::Cell;
using workbook::CellKind;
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
constexpr std::uint64_t kMaxRows = 1048576;
constexpr std::uint64_t kMaxColumns = 16384;
// text:s may stand for this many blanks at most.
constexpr std::uint64_t kMaxSpaces = 1024;

bool is(const XmlStream& xml, const char* ns, std::string_view name) {
    return xml.localName() == name && xml.namespaceUri() == ns;
}

std::string quoted(std::string_view gbk) {
    return "\"" + text::gbkToUtf8(gbk) + "\"";
}

// A repeat count: 1 when absent; 0 when it is no positive number.
std::uint64_t repeatCount(const std::optional<std::string>& v) {
    if (!v) return 1;
    std::uint64_t n = 0;
    const auto r = std::from_chars(v->data(), v->data() + v->size(), n);
    if (r.ec != std::errc() || r.ptr != v->data() + v->size()) return 0;
    return n;
}

long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// "PT12H30M15.5S" (also with days, "P1DT2H") as a fraction of days.
bool parseDuration(std::string_view s, double& out) {
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() != 'P') return false;
    s.remove_prefix(1);
    double seconds = 0;
    bool any = false;
    while (!s.empty()) {
        if (s.front() == 'T') {
            s.remove_prefix(1);
            continue;
        }
        double n = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
        if (r.ec != std::errc() || r.ptr == s.data() + s.size()) return false;
        const char unit = *r.ptr;
        const double scale = unit == 'D' ? 86400 : unit == 'H' ? 3600 : unit == 'M' ? 60 : 1;
        if (unit != 'D' && unit != 'H' && unit != 'M' && unit != 'S') return false;
        seconds += n * scale;
        any = true;
        s.remove_prefix(static_cast<std::size_t>(r.ptr - s.data()) + 1);
    }
    out = (negative ? -seconds : seconds) / 86400.0;
    return any && std::isfinite(out);
}

// "2024-01-15" or "2024-01-15T10:30:00[.5]" as a serial of the 1900 date
// system, in which 1900-02-29 exists: dates before March 1900 are one less.
bool parseDate(std::string_view s, double& out) {
    int y = 0;
    unsigned m = 0, d = 0;
    auto number = [&](auto& v, std::size_t from, std::size_t len) {
        return from + len <= s.size() &&
               std::from_chars(s.data() + from, s.data() + from + len, v).ptr ==
                   s.data() + from + len;
    };
    if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !number(y, 0, 4) || !number(m, 5, 2) ||
        !number(d, 8, 2) || m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    double days = static_cast<double>(daysFromCivil(y, m, d) - daysFromCivil(1899, 12, 30));
    if (days >= 2 && days < 61) days -= 1;
    if (s.size() > 10) {
        if (s[10] != 'T' || s.size() < 19 || s[13] != ':' || s[16] != ':') return false;
        unsigned h = 0, mi = 0;
        double sec = 0;
        if (!number(h, 11, 2) || !number(mi, 14, 2)) return false;
        const auto r = std::from_chars(s.data() + 17, s.data() + s.size(), sec);
        if (r.ec != std::errc()) return false;
        days += (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
    }
    out = days;
    return true;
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

// The cells of one table, read as they stream by.
class TableParser {
public:
    TableParser(XmlStream& xml, Sheet& sheet, std::string path)
        : xml_(xml), sheet_(sheet), path_(std::move(path)) {}

    std::vector<Cell> run() {
        const int start = xml_.depth();
        if (xml_.isEmptyElement()) return {};
        while (xml_.next()) {
            if (xml_.isEnd() && xml_.depth() == start) break;
            if (!xml_.isStart()) continue;
            if (is(xml_, kTableNs, "table-row"))
                readRow();
            else if (is(xml_, kTableNs, "table-column") || is(xml_, kTableNs, "shapes") ||
                     is(xml_, kOfficeNs, "forms"))
                xml_.skip();
        }
        return std::move(cells_);
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::move(workbook::damagedError(path_, std::string(kKind) + ": " + what)
                            .at(PlaceKind::Sheet, text::gbkToUtf8(sheet_.name())));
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
                .at(PlaceKind::Sheet, text::gbkToUtf8(sheet_.name())));
    }

    void readRow() {
        const std::uint64_t repeat = repeatCount(xml_.attribute("number-rows-repeated", kTableNs));
        if (repeat == 0) fail("a row has a repeat count that is no positive number");
        row_.clear();
        col_ = 0;
        if (!xml_.isEmptyElement()) {
            const int start = xml_.depth();
            while (xml_.next()) {
                if (xml_.isEnd() && xml_.depth() == start) break;
                if (xml_.isStart() &&
                    (is(xml_, kTableNs, "table-cell") || is(xml_, kTableNs, "covered-table-cell")))
                    readCell();
            }
        }
        // Repeated rows without values are not rows; rows with values may not
        // reach past the last row of a worksheet.
        if (!row_.empty()) {
            if (rowIndex_ + repeat > kMaxRows)
                tooLarge("rows with values reach past row 1,048,576");
            if (cells_.size() + row_.size() * repeat > kMaxCells)
                tooLarge("more than 50 million cells");
            for (std::uint64_t r = 0; r < repeat; ++r) {
                for (Cell c : row_) {
                    c.row = static_cast<std::uint32_t>(rowIndex_ + r);
                    cells_.push_back(c);
                }
            }
        }
        rowIndex_ = saturatingAdd(rowIndex_, repeat);
    }

    // Positions past the bounds only matter when a value stands there.
    static std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
        constexpr std::uint64_t kFar = 1ULL << 40;
        return b >= kFar || a + b >= kFar ? kFar : a + b;
    }

    // NOLINTNEXTLINE(readability-function-cognitive-complexity): one branch per value type
    void readCell() {
        const std::uint64_t repeat =
            repeatCount(xml_.attribute("number-columns-repeated", kTableNs));
        if (repeat == 0) fail("a cell has a repeat count that is no positive number");
        const std::string type = xml_.attribute("value-type", kOfficeNs).value_or("");
        const bool error = xml_.attribute("value-type", kCalcExtNs).value_or("") == "error";
        const std::optional<std::string> stringValue = xml_.attribute("string-value", kOfficeNs);
        Cell cell{};
        bool hasValue = true;
        if (error) {
            cell.kind = CellKind::Error;
        } else if (type == "float" || type == "percentage" || type == "currency") {
            cell.kind = CellKind::Number;
            if (!number(xml_.attribute("value", kOfficeNs), cell.number))
                fail(here() + " holds a number that cannot be read");
        } else if (type == "date" || type == "time") {
            cell.kind = CellKind::Date;
            const auto v = xml_.attribute(type == "date" ? "date-value" : "time-value", kOfficeNs);
            if (!v ||
                !(type == "date" ? parseDate(*v, cell.number) : parseDuration(*v, cell.number)))
                fail(here() + " holds a " + type + " that cannot be read");
        } else if (type == "boolean") {
            cell.kind = CellKind::Boolean;
            cell.number = xml_.attribute("boolean-value", kOfficeNs).value_or("") == "true" ? 1 : 0;
        } else {
            hasValue = !type.empty();
        }
        std::string content = readContent();
        if (type == "string" || (type.empty() && !content.empty())) {
            hasValue = true;
            cell.kind = CellKind::Text;
            cell.string = sheet_.addText(text::utf8ToGbk(stringValue ? *stringValue : content));
        }
        if (hasValue) {
            if (col_ + repeat > kMaxColumns)
                tooLarge(here() +
                         " and its repeats reach past column 16,384, the last a worksheet holds");
            if (row_.size() + repeat > kMaxCells) tooLarge("more than 50 million cells");
            for (std::uint64_t c = 0; c < repeat; ++c) {
                cell.col = static_cast<std::uint16_t>(col_ + c);
                row_.push_back(cell);
            }
        }
        col_ = saturatingAdd(col_, repeat);
    }

    static bool number(const std::optional<std::string>& v, double& out) {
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

    // The text of a cell: its paragraphs, one per line.
    std::string readContent() {
        std::string out;
        if (xml_.isEmptyElement()) return out;
        const int start = xml_.depth();
        bool firstParagraph = true;
        while (xml_.next()) {
            if (xml_.isEnd() && xml_.depth() == start) break;
            if (!xml_.isStart()) continue;
            if (is(xml_, kTextNs, "p") || is(xml_, kTextNs, "h")) {
                if (!firstParagraph) out.push_back('\n');
                firstParagraph = false;
                readParagraph(out);
            } else {
                xml_.skip();  // annotations, frames, nested tables
            }
        }
        return out;
    }

    void readParagraph(std::string& out) {
        if (xml_.isEmptyElement()) return;
        const int start = xml_.depth();
        while (xml_.next()) {
            if (xml_.isEnd() && xml_.depth() == start) break;
            if (xml_.isText()) {
                out.append(xml_.value());
            } else if (xml_.isStart() && xml_.namespaceUri() == kTextNs) {
                const std::string_view name = xml_.localName();
                if (name == "s") {
                    out.append(std::min(repeatCount(xml_.attribute("c", kTextNs)), kMaxSpaces),
                               ' ');
                } else if (name == "tab") {
                    out.push_back('\t');
                } else if (name == "line-break") {
                    out.push_back('\n');
                } else if (name == "note" || name == "ruby-text") {
                    xml_.skip();
                }
                // span, a and other inline elements: their text goes on.
            } else if (xml_.isStart() && xml_.namespaceUri() != kTextNs) {
                xml_.skip();  // annotations and drawings inside the paragraph
            }
        }
    }

    XmlStream& xml_;
    Sheet& sheet_;
    std::string path_;
    std::vector<Cell> cells_;
    std::vector<Cell> row_;  // the cells of the current row, before its repeats
    std::uint64_t rowIndex_ = 0;
    std::uint64_t col_ = 0;
};

}  // namespace

bool Workbook::isSpreadsheetPackage(const ZipPackage& package) {
    const std::string mime = package.readSmall("mimetype", 256);
    return mime == "application/vnd.oasis.opendocument.spreadsheet" ||
           mime == "application/vnd.oasis.opendocument.spreadsheet-template";
}

Workbook::Workbook(const std::string& path) : package_(std::make_unique<ZipPackage>(path, kKind)) {}

std::unique_ptr<Workbook> Workbook::open(const std::string& path) {
    std::unique_ptr<Workbook> wb(new Workbook(path));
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
    sheetNames_.clear();
    XmlStream xml(*package_, "content.xml");
    while (xml.next()) {
        if (!xml.isStart() || !is(xml, kTableNs, "table")) continue;
        sheetNames_.push_back(text::utf8ToGbk(xml.attribute("name", kTableNs).value_or("")));
        Sheet sheet(sheetNames_.back(), false, nullptr);
        TableParser parser(xml, sheet, package_->path());
        sheet.setCells(parser.run());
        cache_.emplace_back(std::move(sheet));
    }
}

Sheet Workbook::readSheet(int index) const {
    const auto i = static_cast<std::size_t>(index);
    if (i < cache_.size() && cache_[i]) {
        Sheet cached = std::move(*cache_[i]);
        cache_[i].reset();
        return cached;
    }
    Sheet sheet(sheetNames_.at(i), false, nullptr);
    XmlStream xml(*package_, "content.xml");
    int seen = -1;
    bool more = xml.next();
    while (more) {
        if (xml.isStart() && is(xml, kTableNs, "table")) {
            if (++seen == index) break;
            more = xml.nextSibling();
            continue;
        }
        more = xml.next();
    }
    if (!more) package_->damaged("its worksheet " + quoted(sheetNames_[i]) + " cannot be found");
    TableParser parser(xml, sheet, package_->path());
    sheet.setCells(parser.run());
    return sheet;
}

}  // namespace k2::ods
