/*
 * Tests a worksheet in two stages: first that the needed columns exist, then that the cells mapped
 * as numbers can be read. The second stage walks the rows, collects the unreadable cells and drops
 * those of rows whose barcode is already stored. Missing columns throw before any cell is read, so
 * the second stage can rely on the columns being there.
 */
#include "convert/WorksheetCheck.h"

#include <QCoreApplication>
#include <algorithm>
#include <string>

#include "convert/ComputedValues.h"
#include "data/DataError.h"
#include "text/Gbk.h"
#include "text/Trim.h"

namespace k2 {

namespace {

QString utf8(const std::string& gbk) {
    return QString::fromStdString(text::gbkToUtf8(gbk));
}

// Every worksheet column the run reads, in mapping order, each once.
std::vector<std::string> columnsRead(const std::vector<ColumnRule>& spdaRules,
                                     const std::vector<ColumnRule>& spdwRules) {
    // The barcode column comes first because storedAlready reads it even when no rule names it.
    std::vector<std::string> columns{barcodeColumn()};
    // Names are compared exactly, so "Qty" and "qty" count as two columns.
    auto add = [&columns](const std::string& name) {
        if (std::find(columns.begin(), columns.end(), name) == columns.end())
            columns.push_back(name);
    };
    for (const ColumnRule& rule : spdaRules) {
        // A computed source loses its first character before computedColumn sees it: "=zdytm()" is
        // passed on as "zdytm()". An empty answer adds no column.
        if (!rule.computed()) {
            add(rule.source);
        } else if (const std::string c = computedColumn(std::string_view(rule.source).substr(1));
                   !c.empty()) {
            add(c);
        }
    }
    for (const ColumnRule& rule : spdwRules)
        if (!rule.computed()) add(rule.source);
    return columns;
}

// Where the worksheet's failures happened: the workbook and the worksheet.
DataError& locate(DataError& error, const Table& worksheet, const std::string& workbookPath) {
    std::string sheet = text::gbkToUtf8(worksheet.tableName());
    // The table name "Sheet1$" is shown as "Sheet1".
    if (sheet.ends_with('$')) sheet.pop_back();
    return error.at(PlaceKind::File, workbookPath).at(PlaceKind::Sheet, sheet);
}

void checkColumns(const Table& worksheet, const std::vector<std::string>& columns,
                  const std::string& workbookPath) {
    QStringList missing;
    for (const std::string& name : columns)
        if (!worksheet.hasField(name)) missing << "\"" + utf8(name) + "\"";
    if (missing.isEmpty()) return;
    // The count replaces %n and also selects the plural form of the translation.
    const int count = static_cast<int>(missing.size());
    DataError error(QCoreApplication::translate(
                        "convert",
                        "The worksheet lacks %n column(s) that the mapping names: %1. Add them "
                        "to the worksheet, or correct the mapping, and convert again. Nothing "
                        "has been converted.",
                        nullptr, count)
                        .arg(missing.join(", "))
                        .toStdString());
    // locate returns an lvalue reference, which a plain throw would copy; std::move lets the
    // thrown object take over the contents.
    throw std::move(locate(error, worksheet, workbookPath));
}

struct BadCell {
    int row;  // as the spreadsheet numbers it
    std::string column;
    std::string value;
    bool integer;
};

// A plain rule that reads its cell as a number, and the worksheet's field of
// it (Dataset::field), found once for every row.
struct NumberRule {
    // Points into the caller's rule vector, which must stay alive and unchanged while this list is
    // in use.
    const ColumnRule* rule;
    bool integer;
    Dataset::Field field;
};

void addNumberRules(const Table& worksheet, const std::vector<ColumnRule>& rules,
                    std::vector<NumberRule>& into) {
    for (const ColumnRule& rule : rules) {
        if (rule.computed()) continue;
        const bool integer = rule.ftype == "int";
        // Rules of other types put no demand on their cells here.
        if (!integer && rule.ftype != "float") continue;
        into.push_back({&rule, integer, worksheet.field(rule.source)});
    }
}

// The cells of the current row that the plain rules cannot read as their type.
void collectBadCells(const Table& worksheet, const std::vector<NumberRule>& rules,
                     std::vector<BadCell>& into) {
    for (const NumberRule& r : rules) {
        // The value read is dropped; only a throw matters. The try stands inside the loop so that
        // one bad cell does not keep the rest of the row from being tested.
        try {
            if (r.integer)
                (void)worksheet.fieldAsInteger(r.field);
            else
                (void)worksheet.fieldAsFloat(r.field);
        } catch (const DataError&) {
            // The first record has recNo() 1 but stands in spreadsheet row 2, below the column
            // names, hence the + 1.
            into.push_back({worksheet.recNo() + 1, r.rule->source,
                            worksheet.fieldAsText(r.rule->source), r.integer});
        }
    }
}

bool storedAlready(const Table& worksheet, Query& duplicateCheck) {
    const std::string barcode = text::trim(worksheet.fieldAsText(barcodeColumn()));
    // Without a barcode there is nothing to look up, so the bad cells of such a row stay in the
    // report.
    if (barcode.empty()) return false;
    duplicateCheck.setParam("sptm", barcode);
    return duplicateCheck.exists();
}

// Column and value are filled in by one arg() call, so a cell that contains "%3" is quoted
// unchanged.
QString badCellLine(const BadCell& cell) {
    return (cell.integer ? QCoreApplication::translate(
                               "convert", "worksheet row %1, column \"%2\": \"%3\" is no integer")
                         : QCoreApplication::translate(
                               "convert", "worksheet row %1, column \"%2\": \"%3\" is no number"))
        .arg(cell.row)
        .arg(utf8(cell.column), utf8(cell.value));
}

[[noreturn]] void reportBadCells(const std::vector<BadCell>& cells, const Table& worksheet,
                                 const std::string& workbookPath) {
    const int count = static_cast<int>(cells.size());
    // With 250 bad cells, 100 are listed and 150 only counted, which makes 102 lines with the
    // opening and closing ones; with 40, all are listed and the closing line is left out.
    const int listed = std::min(kListedBadCells, count);
    const int unlisted = count - listed;
    QStringList lines;
    lines << QCoreApplication::translate(
        "convert",
        "%n cell(s) of the worksheet cannot be read as the mapping asks. Correct them in the "
        "workbook and convert again; nothing has been converted.",
        nullptr, count);
    for (int i = 0; i < listed; ++i) lines << badCellLine(cells[static_cast<size_t>(i)]);
    if (unlisted > 0)
        lines << QCoreApplication::translate("convert", "... and %n more cell(s).", nullptr,
                                             unlisted);
    DataError error(lines.join("\n").toStdString());
    throw std::move(locate(error, worksheet, workbookPath));
}

}  // namespace

void checkWorksheet(Table& worksheet, const std::vector<ColumnRule>& spdaRules,
                    const std::vector<ColumnRule>& spdwRules, Query& duplicateCheck,
                    const std::string& workbookPath) {
    // A worksheet without rows converts nothing and needs no column.
    if (worksheet.isEmpty()) return;
    checkColumns(worksheet, columnsRead(spdaRules, spdwRules), workbookPath);
    std::vector<NumberRule> numberRules;
    addNumberRules(worksheet, spdaRules, numberRules);
    addNumberRules(worksheet, spdwRules, numberRules);
    std::vector<BadCell> bad;
    for (worksheet.first(); !worksheet.eof(); worksheet.next()) {
        // Marks where this row's cells begin: if 3 were collected before and the row adds 2, a
        // stored barcode cuts the list back to 3. The query runs only for rows with a bad cell.
        const size_t before = bad.size();
        collectBadCells(worksheet, numberRules, bad);
        // A row that the run would skip as a duplicate is never converted.
        if (bad.size() > before && storedAlready(worksheet, duplicateCheck)) bad.resize(before);
    }
    // Done before the report is thrown, so the worksheet is back at its first row either way.
    worksheet.first();
    if (!bad.empty()) reportBadCells(bad, worksheet, workbookPath);
}

}  // namespace k2
