// The workbook as a database: one table per worksheet ("Sheet1$"), whose
// first row names the columns and whose other rows are the records.
//
// Decisions about the cells, in one place:
// - The columns run from A to the last column that holds a value in any row;
//   the rows from the one below the header to the last row that holds a value,
//   empty rows in between included. A blank (formatted but empty) cell holds
//   no value; an error cell or a formula without a cached result does.
// - A header cell gives the column name as it reads as text; an empty one
//   gives "F" and the 1-based column number. Names are matched without regard
//   to ASCII letter case. When two columns have the same name, the first of
//   them (from the left) answers to it; the other can't be read by name.
// - A column is a text column when any of its data cells holds text (a
//   formula's text result included); otherwise it is a numeric column.
// - As text: a number in general format with up to 15 significant digits; a
//   date or time "yyyy-mm-dd" with " hh:nn:ss" unless it is midnight; a
//   boolean "1" or "0"; an error or empty cell "".
// - As a number: numbers and booleans their value; a date or time its serial
//   in the 1900 date system (also in a 1904 workbook, so that a date reads as
//   the same number from either kind); an empty or error cell 0 in a numeric
//   column and a failure in a text column; a text cell only when it holds a
//   number in the locale-independent form: optional blanks, an optional sign,
//   digits with at most one decimal point (at least one digit), an optional
//   exponent ("e" or "E", optional sign, digits), optional blanks.
// - As an integer: the same value rounded to the nearest integer, a half to
//   the even neighbour; a text cell only when it holds optional blanks, an
//   optional sign, digits and optional blanks. Outside the 32-bit range fails.
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "data/workbook/WorkbookBackend.h"

#include "data/Backend.h"
#include "data/DataError.h"
#include "data/Wording.h"
#include "data/workbook/CellFormat.h"
#include "data/workbook/Sheet.h"
#include "data/workbook/WorkbookError.h"
#include "text/Gbk.h"
#include "text/LetterCase.h"
#include "text/Trim.h"

namespace k2 {

namespace {

using workbook::Cell;
using workbook::CellKind;

struct FoldHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const {
        std::size_t h = 1469598103934665603ull;
        text::forEachFolded(s, [&](unsigned char c) { h = (h ^ c) * 1099511628211ull; });
        return h;
    }
};

struct FoldEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        return text::equalsNoCase(a, b);
    }
};

QString utf16(std::string_view gbk) {
    return QString::fromStdString(text::gbkToUtf8(gbk));
}

std::string quoted(std::string_view gbk) {
    std::string out = "\"";
    out.append(text::gbkToUtf8(gbk)).push_back('"');
    return out;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Text that holds an integer: blanks, sign, digits, blanks.
bool parseInteger(std::string_view s, std::int32_t& out) {
    const std::string t = text::trim(s);
    std::string_view v = t;
    bool negative = false;
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    if (v.empty() || !std::all_of(v.begin(), v.end(), isDigit)) return false;
    long long value = 0;
    for (char c : v) {
        value = value * 10 + (c - '0');
        if (value > 2147483648LL) return false;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

// The length of the number at the start of `v`: digits with at most one
// decimal point (at least one digit), then an optional exponent; 0 when
// there is none or its exponent has no digits.
std::size_t numberLength(std::string_view v) {
    auto digitsFrom = [&](std::size_t i) {
        while (i < v.size() && isDigit(v[i])) ++i;
        return i;
    };
    std::size_t i = digitsFrom(0);
    std::size_t digits = i;
    if (i < v.size() && v[i] == '.') {
        const std::size_t fraction = digitsFrom(i + 1);
        digits += fraction - (i + 1);
        i = fraction;
    }
    if (digits == 0) return 0;
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        ++i;
        if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
        const std::size_t expEnd = digitsFrom(i);
        if (expEnd == i) return 0;
        i = expEnd;
    }
    return i;
}

// Text that holds a number: blanks, sign, digits with one decimal point,
// exponent, blanks. No "inf", "nan", hexadecimal or thousands separators.
bool parseNumber(std::string_view s, double& out) {
    const std::string t = text::trim(s);
    std::string_view v = t;
    bool negative = false;
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    if (v.empty() || numberLength(v) != v.size()) return false;
    // from_chars takes no "+" sign and no leading ".": feed it the checked form.
    std::string plain(v);
    if (plain[0] == '.') plain = std::string("0").append(plain);
    double value = 0;
    const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (r.ec != std::errc() || r.ptr != plain.data() + plain.size() || !std::isfinite(value))
        return false;
    out = negative ? -value : value;
    return true;
}

bool roundToInt32(double value, std::int32_t& out) {
    const double r = std::nearbyint(value);  // the default rounding: half to even
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
    out = static_cast<std::int32_t>(r);
    return true;
}

class WorksheetCursor final : public Cursor {
public:
    WorksheetCursor(workbook::Sheet sheet, std::string path)
        : sheet_(std::move(sheet)), path_(std::move(path)) {
        const int columns = sheet_.columns();
        names_.reserve(static_cast<std::size_t>(columns));
        textColumn_.assign(static_cast<std::size_t>(columns), false);
        for (int col = 0; col < columns; ++col) {
            const Cell* head = sheet_.find(0, col);
            std::string name = head ? asText(*head) : std::string();
            if (name.empty()) name = std::string("F").append(std::to_string(col + 1));
            byName_.emplace(name, col);  // a repeated name keeps its first column
            names_.push_back(std::move(name));
        }
        for (int row = 1; row < sheet_.rows(); ++row) {
            for (const Cell* c = sheet_.rowBegin(row); c != sheet_.rowEnd(row); ++c)
                if (c->kind == CellKind::Text) textColumn_[c->col] = true;
        }
    }

    int rowCount() const override { return sheet_.rows() > 1 ? sheet_.rows() - 1 : 0; }
    const std::vector<std::string>& columnNames() const { return names_; }
    // The text of a data row's cell by column number.
    std::string textAt(int row, int col) const {
        const Cell* c = sheet_.find(row + 1, col);
        return c ? asText(*c) : std::string();
    }

    bool hasField(std::string_view gbkName) const override {
        return byName_.find(gbkName) != byName_.end();
    }

    std::vector<std::string> fieldNames() const override { return names_; }

    bool matchField(std::string_view gbkName, std::string_view existingGbkName) override {
        const auto it = byName_.find(existingGbkName);
        if (it == byName_.end()) return false;
        const int col = it->second;
        byName_.insert_or_assign(std::string(gbkName), col);
        asked_.clear();
        return true;
    }

    std::string text(int row, std::string_view gbkName) const override {
        const int col = column(row, gbkName);
        const Cell* c = sheet_.find(row + 1, col);
        return c ? asText(*c) : std::string();
    }

    void textInto(int row, std::string_view gbkName, std::string& out) const override {
        textOfField(row, column(row, gbkName), out);
    }

    // Fields are numbered by their columns.
    int fieldNumber(std::string_view gbkName) const override {
        const auto it = byName_.find(gbkName);
        return it == byName_.end() ? -1 : it->second;
    }

    // A text cell's text is copied into the caller's memory.
    void textOfField(int row, int col, std::string& out) const override {
        const Cell* c = sheet_.find(row + 1, col);
        if (c && c->kind == CellKind::Text)
            out.assign(sheet_.text(*c));
        else
            out = c ? asText(*c) : std::string();
    }

    std::int32_t integer(int row, std::string_view gbkName) const override {
        return integerOfField(row, column(row, gbkName));
    }

    std::int32_t integerOfField(int row, int col) const override {
        const Cell* c = sheet_.find(row + 1, col);
        std::int32_t out = 0;
        if (c && c->kind == CellKind::Text) {
            if (!parseInteger(sheet_.text(*c), out)) fail(row, col, *c, "is not an integer");
            return out;
        }
        double value = 0;
        if (!numeric(row, col, c, "an integer", value)) return 0;
        if (!roundToInt32(value, out))
            fail(row, col, *c, "is outside the range of a 32-bit integer");
        return out;
    }

    double number(int row, std::string_view gbkName) const override {
        return numberOfField(row, column(row, gbkName));
    }

    bool isNumberCell(int row, int col) const override {
        const Cell* c = sheet_.find(row + 1, col);
        return c && c->kind == CellKind::Number;
    }

    double numberOfField(int row, int col) const override {
        const Cell* c = sheet_.find(row + 1, col);
        if (c && c->kind == CellKind::Text) {
            double out = 0;
            if (!parseNumber(sheet_.text(*c), out)) fail(row, col, *c, "is not a number");
            return out;
        }
        double value = 0;
        numeric(row, col, c, "a number", value);
        return value;
    }

private:
    // The workbook, the worksheet and the row as the worksheet numbers it.
    DataError& locate(DataError& error, int row) const {
        return error.at(PlaceKind::File, path_)
            .at(PlaceKind::Sheet, text::gbkToUtf8(sheet_.name()))
            .at(PlaceKind::Row, std::to_string(row + 2));
    }

    // A run asks for the same few names in every row, spelt the same way:
    // those found are matched again byte for byte before the folded lookup.
    int column(int row, std::string_view gbkName) const {
        for (const auto& [name, col] : asked_) {
            if (name == gbkName) return col;
        }
        const int col = foldedColumn(row, gbkName);
        if (asked_.size() < kAskedLimit) asked_.emplace_back(gbkName, col);
        return col;
    }

    int foldedColumn(int row, std::string_view gbkName) const {
        const auto it = byName_.find(gbkName);
        if (it == byName_.end()) {
            // A wide worksheet's list is cut, so the message stays readable.
            constexpr size_t kListed = 30;
            std::string known;
            for (size_t i = 0; i < names_.size() && i < kListed; ++i)
                known.append(known.empty() ? "" : ", ").append(quoted(names_[i]));
            if (names_.size() > kListed)
                known.append(" and " + std::to_string(names_.size() - kListed) + " more");
            DataError error(
                QCoreApplication::translate(
                    "workbook",
                    "The worksheet \"%1\" of the workbook \"%2\" has no column \"%3\". Add the "
                    "column to the worksheet's first row, or correct the mapping in format.mdb.")
                    .arg(utf16(sheet_.name()), workbook::fileNameOf(path_), utf16(gbkName))
                    .toStdString(),
                "asked at row " + std::to_string(row + 2) +
                    "; its columns: " + (known.empty() ? "none" : known));
            throw std::move(error.at(PlaceKind::File, path_)
                                .at(PlaceKind::Sheet, text::gbkToUtf8(sheet_.name())));
        }
        return it->second;
    }

    // A cell that does not read as the number its field needs.
    [[noreturn]] void refuseCell(int row, int col, const std::string& value, bool integer,
                                 const std::string& detail) const {
        const QString headline =
            integer ? QCoreApplication::translate(
                          "workbook",
                          "A cell in the column \"%1\" of the worksheet \"%2\" holds no whole "
                          "number, but its field needs one. Correct the cell in the workbook and "
                          "convert again.")
                    : QCoreApplication::translate(
                          "workbook",
                          "A cell in the column \"%1\" of the worksheet \"%2\" holds no number, "
                          "but its field needs one. Correct the cell in the workbook and convert "
                          "again.");
        DataError error(
            headline.arg(utf16(names_[col]), utf16(sheet_.name())).toStdString(),
            "row " + std::to_string(row + 2) + ", column " + quoted(names_[col]) + ": " + detail);
        locate(error, row).at(PlaceKind::Column, text::gbkToUtf8(names_[col]));
        if (!value.empty()) error.at(PlaceKind::Value, text::gbkToUtf8(value));
        throw std::move(error);
    }

    [[noreturn]] void fail(int row, int col, const Cell& c, const std::string& what) const {
        const bool integer = std::string_view(what).find("integer") != std::string_view::npos;
        refuseCell(row, col, asText(c), integer, "the value " + quoted(asText(c)) + " " + what);
    }

    // The value of a cell that holds no text. False for an empty cell of a
    // numeric column (which reads 0); an empty cell of a text column fails.
    bool numeric(int row, int col, const Cell* c, const char* kind, double& value) const {
        if (!c || c->kind == CellKind::Error || c->kind == CellKind::Empty) {
            if (textColumn_[col]) {
                refuseCell(row, col, {}, std::string_view(kind) == "an integer",
                           std::string("the cell is empty, and an empty cell of a text column "
                                       "is not ") +
                               kind);
            }
            value = 0;
            return false;
        }
        value = c->number;
        if (c->kind == CellKind::Date) value = workbook::excelSerial(value, sheet_.dateSystem());
        return true;
    }

    std::string asText(const Cell& c) const {
        switch (c.kind) {
            case CellKind::Text:
                return std::string(sheet_.text(c));
            case CellKind::Number:
                return workbook::formatGeneral(c.number);
            case CellKind::Date: {
                if (!workbook::isDateSerial(c.number, sheet_.dateSystem()))
                    return workbook::formatGeneral(c.number);
                return workbook::formatDateSerial(c.number, sheet_.dateSystem());
            }
            case CellKind::Boolean:
                return c.number != 0 ? "1" : "0";
            case CellKind::Error:
            case CellKind::Empty:
                break;
        }
        return std::string();
    }

    workbook::Sheet sheet_;
    std::string path_;
    std::vector<std::string> names_;
    std::vector<bool> textColumn_;
    std::unordered_map<std::string, int, FoldHash, FoldEqual> byName_;
    static constexpr std::size_t kAskedLimit = 32;
    mutable std::vector<std::pair<std::string, int>> asked_;  // names as asked, and their column
};

class WorkbookBackend final : public Backend {
public:
    explicit WorkbookBackend(std::unique_ptr<workbook::WorkbookFile> workbook)
        : workbook_(std::move(workbook)) {}

    std::string describe() const override { return "workbook \"" + workbook_->path() + "\""; }

    // "Sheet1$" (also "[Sheet1$]" or plain "Sheet1") names the worksheet Sheet1.
    std::unique_ptr<Cursor> openTable(const std::string& gbkName) override {
        std::string name = gbkName;
        if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
            name = name.substr(1, name.size() - 2);
        if (!name.empty() && name.back() == '$') name.pop_back();
        const int index = requireSheet(*workbook_, name);
        return std::make_unique<WorksheetCursor>(workbook_->readSheet(index), workbook_->path());
    }

private:
    std::unique_ptr<workbook::WorkbookFile> workbook_;
};

}  // namespace

int requireSheet(const workbook::WorkbookFile& workbook, const std::string& gbkName) {
    const int index = workbook.findSheet(gbkName);
    if (index >= 0) return index;
    QStringList known;
    for (const auto& n : workbook.sheetNames()) known << quotedName(utf16(n));
    const QString name = workbook::fileNameOf(workbook.path());
    if (known.isEmpty())
        throw workbook::fileError(
            QCoreApplication::translate(
                "workbook",
                "The workbook \"%1\" has no worksheet named \"%2\"; it has no "
                "worksheets. Choose the workbook that holds the products.")
                .arg(name, utf16(gbkName)),
            workbook.path());
    throw workbook::fileError(
        QCoreApplication::translate(
            "workbook",
            "The workbook \"%1\" has no worksheet named \"%2\"; its worksheets: %3. "
            "Rename the worksheet that holds the products to %2, or choose the "
            "worksheet to read.")
            .arg(name, utf16(gbkName), listOf(known)),
        workbook.path());
}

std::vector<std::vector<std::string>> readWorksheetTable(const workbook::WorkbookFile& workbook,
                                                         int sheet, int maxRows) {
    const WorksheetCursor cursor(workbook.readSheet(sheet), workbook.path());
    std::vector<std::vector<std::string>> out{cursor.columnNames()};
    const int rows = maxRows > 0 ? std::min(maxRows, cursor.rowCount()) : cursor.rowCount();
    const int columns = static_cast<int>(cursor.columnNames().size());
    for (int row = 0; row < rows; ++row) {
        std::vector<std::string>& line = out.emplace_back();
        line.reserve(static_cast<std::size_t>(columns));
        for (int col = 0; col < columns; ++col) line.push_back(cursor.textAt(row, col));
    }
    return out;
}

std::unique_ptr<Backend> openWorkbookBackend(const ConnectionString& cs) {
    // The path exactly as the connection string holds it, blanks included.
    const std::string path = cs.untrimmedValue("Data Source");
    return std::make_unique<WorkbookBackend>(workbook::openWorkbookFile(path));
}

}  // namespace k2
