#include "convert/RunReport.h"

#include <xlsxwriter.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <filesystem>

#include "data/DataError.h"
#include "data/Secrets.h"
#include "text/Gbk.h"

namespace k2 {

namespace {

// A worksheet of an .xlsx holds at most this many rows, its header included.
constexpr lxw_row_t kSheetRows = 1048576;

// A text marked with QT_TRANSLATE_NOOP, translated.
std::string translated(const char* text) {
    return QCoreApplication::translate("convert", text).toStdString();
}

std::string utf8(const std::string& gbk) {
    return text::gbkToUtf8(gbk);
}

// One worksheet of the report: a bold header row, then rows of texts and
// numbers, cut with a last line that says so where the format ends.
class ReportSheet {
public:
    ReportSheet(lxw_workbook* book, lxw_format* bold, const std::string& name,
                const std::vector<std::pair<std::string, double>>& columns)
        : sheet_(workbook_add_worksheet(book, name.c_str())) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const auto col = static_cast<lxw_col_t>(c);
            worksheet_write_string(sheet_, 0, col, columns[c].first.c_str(), bold);
            worksheet_set_column(sheet_, col, col, columns[c].second, nullptr);
        }
        worksheet_freeze_panes(sheet_, 1, 0);
    }

    // False once the sheet is full; the row is then left out.
    bool row() {
        if (row_ + 1 >= kSheetRows - 1) {
            if (!cut_)
                worksheet_write_string(
                    sheet_, row_ + 1, 0,
                    translated(QT_TRANSLATE_NOOP("convert",
                                                 "... the rest does not fit into one worksheet."))
                        .c_str(),
                    nullptr);
            cut_ = true;
            return false;
        }
        ++row_;
        col_ = 0;
        return true;
    }
    // Every text of a row passes the scrubber: a cell or a message may hold
    // a password of the data-link file.
    ReportSheet& text(const std::string& utf8Text) {
        worksheet_write_string(sheet_, row_, col_++, scrubSecrets(utf8Text).c_str(), nullptr);
        return *this;
    }
    ReportSheet& number(double value) {
        worksheet_write_number(sheet_, row_, col_++, value, nullptr);
        return *this;
    }

private:
    lxw_worksheet* sheet_;
    lxw_row_t row_ = 0;
    lxw_col_t col_ = 0;
    bool cut_ = false;
};

[[noreturn]] void cannotWrite(const std::string& path, const std::string& why) {
    DataError e(QCoreApplication::translate(
                    "convert",
                    "The report \"%1\" could not be written. Choose a folder where you may save "
                    "files, and a name that ends in .xlsx.")
                    .arg(QFileInfo(QString::fromStdString(path)).fileName())
                    .toStdString(),
                why);
    throw e.at(PlaceKind::File, path);
}

}  // namespace

void writeRunReport(const std::string& path, const ReportHeading& heading,
                    const RunRecord& record) {
    lxw_workbook* book = workbook_new(path.c_str());
    if (!book) cannotWrite(path, "workbook_new failed");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);

    ReportSheet summary(book, bold, translated(QT_TRANSLATE_NOOP("convert", "Summary")),
                        {{translated(QT_TRANSLATE_NOOP("convert", "Item")), 24},
                         {translated(QT_TRANSLATE_NOOP("convert", "Value")), 80}});
    const auto line = [&](const char* label, const std::string& value) {
        if (summary.row()) summary.text(translated(label)).text(value);
    };
    const auto count = [&](const char* label, int value) {
        if (summary.row()) summary.text(translated(label)).number(value);
    };
    line(QT_TRANSLATE_NOOP("convert", "Workbook"), heading.workbookPath);
    line(QT_TRANSLATE_NOOP("convert", "Worksheet"), utf8(heading.worksheet));
    line(QT_TRANSLATE_NOOP("convert", "Started"), heading.started);
    line(QT_TRANSLATE_NOOP("convert", "Ended"), heading.ended);
    line(QT_TRANSLATE_NOOP("convert", "Outcome"), heading.outcome);
    count(QT_TRANSLATE_NOOP("convert", "Rows converted"), record.counts.converted);
    count(QT_TRANSLATE_NOOP("convert", "Rows skipped as already stored"), record.counts.skipped);
    count(QT_TRANSLATE_NOOP("convert", "Rows that got an in-store code"), record.counts.generated);
    count(QT_TRANSLATE_NOOP("convert", "Bad cells"), static_cast<int>(record.badCells.size()));
    if (!heading.failure.empty()) line(QT_TRANSLATE_NOOP("convert", "Failure"), heading.failure);
    for (const std::string& warning : record.warnings)
        line(QT_TRANSLATE_NOOP("convert", "Warning"), utf8(warning));

    ReportSheet skipped(book, bold, translated(QT_TRANSLATE_NOOP("convert", "Skipped")),
                        {{translated(QT_TRANSLATE_NOOP("convert", "Worksheet row")), 14},
                         {translated(QT_TRANSLATE_NOOP("convert", "Barcode")), 20},
                         {translated(QT_TRANSLATE_NOOP("convert", "Why")), 90}});
    for (const auto& s : record.skipped)
        if (skipped.row()) skipped.number(s.sheetRow).text(utf8(s.barcode)).text(utf8(s.line));

    ReportSheet coded(book, bold, translated(QT_TRANSLATE_NOOP("convert", "In-store codes")),
                      {{translated(QT_TRANSLATE_NOOP("convert", "Worksheet row")), 14},
                       {translated(QT_TRANSLATE_NOOP("convert", "Barcode in the workbook")), 24},
                       {translated(QT_TRANSLATE_NOOP("convert", "Stored in-store code")), 20},
                       {translated(QT_TRANSLATE_NOOP("convert", "Product number")), 16}});
    for (const auto& c : record.coded)
        if (coded.row())
            coded.number(c.sheetRow)
                .text(utf8(c.sheetCode))
                .text(utf8(c.storedCode))
                .text(utf8(c.objid));

    ReportSheet bad(book, bold, translated(QT_TRANSLATE_NOOP("convert", "Bad cells")),
                    {{translated(QT_TRANSLATE_NOOP("convert", "Worksheet row")), 14},
                     {translated(QT_TRANSLATE_NOOP("convert", "Column")), 16},
                     {translated(QT_TRANSLATE_NOOP("convert", "Cell")), 24},
                     {translated(QT_TRANSLATE_NOOP("convert", "Problem")), 60}});
    for (const BadCell& cell : record.badCells)
        if (bad.row())
            bad.number(cell.row)
                .text(utf8(cell.column))
                .text(utf8(cell.value))
                .text(badCellLine(cell));

    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        cannotWrite(path, lxw_strerror(closed));
    }
}

}  // namespace k2
