#include "convert/WorksheetCheck.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <optional>
#include <string>

#include "convert/ColumnMatching.h"
#include "convert/ComputedValues.h"
#include "data/DataError.h"
#include "data/Wording.h"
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

QString quotedList(const std::vector<std::string>& gbkNames) {
    QStringList quoted;
    for (const std::string& name : gbkNames) quoted << quotedName(utf8(name));
    return listOf(quoted);
}

// The columns that the user matched with the mapping's names: each with a
// name that the mapping reads, a column that the worksheet has, and a
// column of its own.
void checkMatches(const Table& worksheet, const std::vector<std::string>& columns,
                  const std::vector<std::string>& sheetColumns, const std::string& workbookPath) {
    const std::vector<ColumnMatch>& matches = worksheet.columnMatches();
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const ColumnMatch& m = matches[i];
        QString problem;
        if (std::find(columns.begin(), columns.end(), m.name) == columns.end()) {
            problem = QCoreApplication::translate(
                          "convert",
                          "The mapping reads no column \"%1\", which was matched with the "
                          "worksheet's column \"%2\". The mapping reads: %3.")
                          .arg(utf8(m.name), utf8(m.column), quotedList(columns));
        } else if (std::find(sheetColumns.begin(), sheetColumns.end(), m.column) ==
                   sheetColumns.end()) {
            problem = QCoreApplication::translate(
                          "convert",
                          "The worksheet has no column \"%1\", which was matched with the "
                          "mapping's column \"%2\". Its columns are: %3.")
                          .arg(utf8(m.column), utf8(m.name), quotedList(sheetColumns));
        } else {
            for (std::size_t k = 0; k < i && problem.isEmpty(); ++k) {
                if (matches[k].column == m.column && matches[k].name != m.name)
                    problem = QCoreApplication::translate(
                                  "convert",
                                  "The worksheet's column \"%1\" was matched with two of the "
                                  "mapping's columns, \"%2\" and \"%3\". Match each of them "
                                  "with a column of its own.")
                                  .arg(utf8(m.column), utf8(matches[k].name), utf8(m.name));
            }
        }
        if (problem.isEmpty()) continue;
        DataError error(
            (problem + " " + QCoreApplication::translate("convert", "Nothing has been converted."))
                .toStdString());
        throw std::move(locate(error, worksheet, workbookPath));
    }
}

void checkColumns(const Table& worksheet, const std::vector<std::string>& columns,
                  const std::string& workbookPath) {
    const std::vector<std::string> sheetColumns = worksheet.fieldNames();
    checkMatches(worksheet, columns, sheetColumns, workbookPath);
    std::vector<std::string> missing;
    QStringList quoted;
    for (const std::string& name : columns) {
        if (worksheet.hasField(name)) continue;
        missing.push_back(name);
        quoted << quotedName(utf8(name));
    }
    if (missing.empty()) return;
    // What the worksheet has besides the columns the mapping finds in it.
    std::vector<std::string> unread;
    for (const std::string& column : sheetColumns)
        if (std::find(columns.begin(), columns.end(), column) == columns.end())
            unread.push_back(column);
    std::vector<ColumnMatch> proposals = proposeColumnMatches(missing, unread);
    const int count = static_cast<int>(missing.size());
    QString headline = QCoreApplication::translate(
                           "convert",
                           "The worksheet lacks %n column(s) that the mapping names: %1. Add them "
                           "to the worksheet, or correct the mapping, and convert again. Nothing "
                           "has been converted.",
                           nullptr, count)
                           .arg(listOf(quoted));
    headline +=
        "\n" + QCoreApplication::translate("convert", "The worksheet's columns: %1.")
                   .arg(sheetColumns.empty() ? QCoreApplication::translate("convert", "none")
                                             : quotedList(sheetColumns));
    if (!proposals.empty()) {
        QStringList pairs;
        for (const ColumnMatch& m : proposals)
            pairs << QCoreApplication::translate("convert", "\"%1\" may be \"%2\"")
                         .arg(utf8(m.name), utf8(m.column));
        headline += "\n" + QCoreApplication::translate("convert", "Likely matches: %1.")
                               .arg(pairs.join(QCoreApplication::translate("convert", "; ")));
    }
    MissingColumns error(headline.toStdString(), std::move(missing), std::move(unread),
                         std::move(proposals));
    locate(error, worksheet, workbookPath);
    throw error;
}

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

bool storedAlready(const Table& worksheet, Query& duplicateCheck, bool fromBarcodeRule) {
    const std::string barcode = text::trim(worksheet.fieldAsText(barcodeColumn()));
    if (barcode.empty()) return false;
    duplicateCheck.setParam("sptm", lookedUpBarcode(barcode, fromBarcodeRule));
    return duplicateCheck.exists();
}

// A number written with thousands separators ("1,000", "12,345.5"): the
// same number without them, or nothing.
std::optional<QString> withoutGrouping(const QString& value, bool integer) {
    static const QRegularExpression grouped(
        QStringLiteral("^[+-]?[0-9]{1,3}(,[0-9]{3})+(\\.[0-9]+)?$"));
    const QString trimmed = value.trimmed();
    if (!grouped.match(trimmed).hasMatch()) return std::nullopt;
    if (integer && trimmed.contains(u'.')) return std::nullopt;
    return QString(trimmed).remove(u',');
}

QString badCellText(const BadCell& cell) {
    const QString value = utf8(cell.value);
    if (value.trimmed().isEmpty())
        return QCoreApplication::translate("convert", "worksheet row %1, column \"%2\" is empty")
            .arg(cell.row)
            .arg(utf8(cell.column));
    if (const auto plain = withoutGrouping(value, cell.integer))
        return QCoreApplication::translate("convert",
                                           "worksheet row %1, column \"%2\": write \"%3\" as %4")
            .arg(cell.row)
            .arg(utf8(cell.column), value, *plain);
    return (cell.integer ? QCoreApplication::translate(
                               "convert", "worksheet row %1, column \"%2\": \"%3\" is no integer")
                         : QCoreApplication::translate(
                               "convert", "worksheet row %1, column \"%2\": \"%3\" is no number"))
        .arg(cell.row)
        .arg(utf8(cell.column), value);
}

[[noreturn]] void reportBadCells(const std::vector<BadCell>& cells, const Table& worksheet,
                                 const std::string& workbookPath) {
    const int count = static_cast<int>(cells.size());
    const int listed = std::min(kListedBadCells, count);
    const int unlisted = count - listed;
    QStringList lines;
    lines << QCoreApplication::translate(
        "convert",
        "%n cell(s) of the worksheet must hold a number. Correct them in the workbook and "
        "convert again; nothing has been converted:",
        nullptr, count);
    for (int i = 0; i < listed; ++i) lines << badCellText(cells[static_cast<size_t>(i)]);
    if (unlisted > 0)
        lines << QCoreApplication::translate("convert", "... and %n more cell(s).", nullptr,
                                             unlisted);
    DataError error(lines.join("\n").toStdString());
    throw std::move(locate(error, worksheet, workbookPath));
}

// The spreadsheet's row numbers of the first rows in a list, "5, 9, 12 …".
QString firstRows(const std::vector<int>& rows) {
    constexpr std::size_t kNamed = 10;
    const std::size_t shown = std::min(rows.size(), kNamed);
    QStringList named;
    for (std::size_t i = 0; i != shown; ++i) named << QString::number(rows[i]);
    return named.join(", ") + (shown == rows.size() ? QString() : QStringLiteral(" …"));
}

QString numberCategoryWarning(const std::string& column, const std::vector<int>& rows) {
    const int count = static_cast<int>(rows.size());
    return QCoreApplication::translate(
               "convert",
               "The category column \"%1\" holds numbers in %n row(s) (rows %2). A number has no "
               "leading zeros: 0101 typed as a number reads as 101 and goes into another "
               "category. Format the column as text and type its codes again.",
               nullptr, count)
        .arg(utf8(column), firstRows(rows));
}

QString changedBarcodeWarning(const std::vector<int>& rows) {
    const int count = static_cast<int>(rows.size());
    return QCoreApplication::translate(
               "convert",
               "%n barcode(s) will be stored otherwise than the worksheet writes them (rows %1): "
               "blanks and control characters around them are removed, and a barcode beginning "
               "with 69 is cut to its first 13 characters.",
               nullptr, count)
        .arg(firstRows(rows));
}

}  // namespace

std::string badCellLine(const BadCell& cell) {
    return badCellText(cell).toStdString();
}

std::vector<std::string> worksheetWarnings(Table& worksheet,
                                           const std::vector<ColumnRule>& spdaRules) {
    std::vector<std::string> warnings;
    const auto add = [&warnings](const QString& text) {
        warnings.push_back(text::utf8ToGbk(text.toStdString()));
    };
    std::string sheet = worksheet.tableName();
    if (sheet.ends_with('$')) sheet.pop_back();
    if (worksheet.isEmpty()) {
        add(QCoreApplication::translate(
                "convert",
                "The worksheet \"%1\" holds no product rows below its header: nothing will be "
                "converted. Check that it is the worksheet with the products.")
                .arg(utf8(sheet)));
        return warnings;
    }
    // The columns whose first bytes make a category prefix.
    std::vector<std::pair<Dataset::Field, std::vector<int>>> categories;
    for (const ColumnRule& rule : spdaRules) {
        if (!rule.computed() ||
            computedKind(TargetTable::Spda, std::string_view(rule.source).substr(1)) !=
                Computed::ProductNumber)
            continue;
        if (rule.column.empty() || !worksheet.hasField(rule.column)) continue;
        bool known = false;
        for (const auto& c : categories) known = known || c.first.name == rule.column;
        if (!known) categories.push_back({worksheet.field(rule.column), {}});
    }
    const Dataset::Field barcode = worksheet.field(barcodeColumn());
    const bool haveBarcode = worksheet.hasField(barcodeColumn());
    std::vector<int> changed;
    for (worksheet.first(); !worksheet.eof(); worksheet.next()) {
        const int row = worksheet.recNo() + 1;
        for (auto& category : categories)
            if (worksheet.fieldIsNumber(category.first)) category.second.push_back(row);
        if (!haveBarcode) continue;
        const std::string& written = worksheet.fieldText(barcode);
        const std::string trimmed = text::trim(written);
        if (trimmed.empty()) continue;
        if (trimmed != written || (trimmed.starts_with("69") && keptBarcode(trimmed) != trimmed))
            changed.push_back(row);
    }
    worksheet.first();
    for (const auto& category : categories) {
        const std::vector<int>& rows = category.second;
        if (rows.empty()) continue;
        add(numberCategoryWarning(category.first.name, rows));
    }
    if (!changed.empty()) add(changedBarcodeWarning(changed));
    return warnings;
}

void checkWorksheet(Table& worksheet, const std::vector<ColumnRule>& spdaRules,
                    const std::vector<ColumnRule>& spdwRules, Query& duplicateCheck,
                    const std::string& workbookPath, std::vector<BadCell>* badCells) {
    // A worksheet without rows converts nothing and needs no column.
    if (worksheet.isEmpty()) return;
    checkColumns(worksheet, columnsRead(spdaRules, spdwRules), workbookPath);
    std::vector<NumberRule> numberRules;
    addNumberRules(worksheet, spdaRules, numberRules);
    addNumberRules(worksheet, spdwRules, numberRules);
    std::vector<BadCell> bad;
    const bool fromBarcodeRule = sptmFromBarcodeRule(spdwRules);
    for (worksheet.first(); !worksheet.eof(); worksheet.next()) {
        const size_t before = bad.size();
        collectBadCells(worksheet, numberRules, bad);
        // A row that the run would skip as a duplicate is never converted.
        if (bad.size() > before && storedAlready(worksheet, duplicateCheck, fromBarcodeRule))
            bad.resize(before);
    }
    worksheet.first();
    if (badCells) *badCells = bad;
    if (!bad.empty()) reportBadCells(bad, worksheet, workbookPath);
}

}  // namespace k2
