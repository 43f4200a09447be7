#include "convert/Commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <memory>

#include "convert/ConversionRun.h"
#include "convert/ImportJournal.h"
#include "convert/TargetCheck.h"
#include "convert/TargetClaim.h"
#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/Wording.h"
#include "data/workbook/Sheet.h"
#include "text/Gbk.h"
#include "text/Trim.h"

namespace k2 {

namespace {

// A text the user sees, in GBK.
std::string gbk(const char* utf8) {
    return text::utf8ToGbk(utf8);
}

// The lock file that a spreadsheet program keeps beside a workbook it has
// open: Excel's "~$NAME" (for a long name "~$" replaces its first two
// characters), LibreOffice's ".~lock.NAME#".
QString lockFileOf(const QFileInfo& workbook) {
    const QString name = workbook.fileName();
    const QDir folder = workbook.dir();
    for (const QString& candidate :
         {QStringLiteral("~$") + name, QStringLiteral(".~lock.") + name + u'#',
          QStringLiteral("~$") + name.mid(2)}) {
        // For "Prices.xls" the candidates are "~$Prices.xls", ".~lock.Prices.xls#" and
        // "~$ices.xls". A name of one or two characters has nothing left after its first two are
        // replaced, so it is not tested at all.
        if (name.size() > 2 && QFileInfo::exists(folder.filePath(candidate))) return candidate;
    }
    return {};
}

void warnIfOpenElsewhere(RunShell& shell, const std::string& workbookPath) {
    const QFileInfo workbook(QString::fromStdString(workbookPath));
    const QString lock = lockFileOf(workbook);
    if (lock.isEmpty()) return;
    // Both values go into one arg() call, which replaces them in a single pass: a "%2" inside the
    // file name is not taken for the second placeholder.
    const QString text =
        QCoreApplication::translate(
            "convert",
            "The workbook \"%1\" is open in another program (the lock file %2 lies beside it). "
            "Changes not saved there yet are not read: save the workbook in that program first.")
            .arg(workbook.fileName(), lock);
    shell.showWarning(text::utf8ToGbk(text.toStdString()));
}

// One of the two statements of the clear command.
void emptyTable(Query& query, const char* table) {
    // The same query object runs both statements, so the text of the previous one must be removed
    // before the next is added.
    query.close();
    query.clearSql();
    query.addSql(std::string("TRUNCATE TABLE ") + table + " ");
    try {
        query.execSql();
    } catch (const DataError& e) {
        // The new headline explains the outcome to the user, while the database's own message is
        // kept as the detail. If the caught error has no detail, its headline takes that role, so
        // the cause is not lost.
        DataError failure(QCoreApplication::translate(
                              "convert",
                              "The product tables could not be emptied: table %1 refused it. "
                              "Both tables are left as they were; try again when no other "
                              "program uses the database.")
                              .arg(QString::fromLatin1(table))
                              .toStdString(),
                          e.detail().empty() ? e.headline() : e.detail());
        for (const Place& place : e.places()) failure.at(place.kind, place.value);
        failure.at(PlaceKind::Table, table);
        throw failure;
    }
}

const std::string kDefaultSheet = "Sheet1$";

// A workbook without Sheet1 that has one worksheet only (a CSV always has
// one): that worksheet is the one to read, and the worksheet table is set
// to it. False when the workbook has Sheet1, several worksheets or none.
bool takeOnlySheet(Table& worksheet, const std::string& workbookPath) {
    if (worksheet.tableName() != kDefaultSheet) return false;
    std::unique_ptr<workbook::WorkbookFile> workbook;
    try {
        workbook = workbook::openWorkbookFile(workbookPath);
    } catch (const DataError&) {
        return false;
    }
    if (workbook->sheetNames().size() != 1 || workbook->findSheet("Sheet1") >= 0) return false;
    worksheet.setTableName(workbook->sheetNames().front() + "$");
    return true;
}

// "共(n)条", and the worksheet's name when it is not Sheet1 (GBK).
std::string countStatus(const Table& worksheet, std::int32_t count) {
    std::string status = gbk("共(") + std::to_string(count) + gbk(")条");
    if (worksheet.tableName() != kDefaultSheet) {
        std::string sheet = worksheet.tableName();
        if (sheet.ends_with('$')) sheet.pop_back();
        status +=
            text::utf8ToGbk(QCoreApplication::translate("convert", " (worksheet %1)")
                                .arg(quotedName(QString::fromStdString(text::gbkToUtf8(sheet))))
                                .toStdString());
    }
    return status;
}

}  // namespace

std::int32_t connectWorkbook(DataComponents& dc, RunShell& shell, const std::string& workbookPath,
                             bool anyOnlySheet) {
    dc.excel_ADOConnection.close();
    dc.excel_ADOConnection.setConnectionString(workbookConnectionString(workbookPath));
    dc.excel_ADOConnection.open();
    try {
        dc.Excel_ADOTable.open();
    } catch (const DataError&) {
        if (!anyOnlySheet || !takeOnlySheet(dc.Excel_ADOTable, workbookPath)) throw;
        dc.Excel_ADOTable.open();
    }
    warnIfOpenElsewhere(shell, workbookPath);
    const std::int32_t count = dc.Excel_ADOTable.recordCount();
    shell.setStatus(countStatus(dc.Excel_ADOTable, count));
    return count;
}

std::string clearQuestion() {
    return gbk("真要清空档案吗？");
}

bool clearProductTables(DataComponents& dc, RunShell& shell) {
    // The question comes before any database work, so a refusal leaves the target connection
    // untouched.
    if (!shell.confirm(clearQuestion())) return false;
    emptyProductTables(dc, shell);
    return true;
}

void emptyProductTables(DataComponents& dc, RunShell& shell) {
    reopenTarget(dc);
    // A read-only database, its folder or a missing table: said as the run
    // says it, not as a table that refused to be emptied.
    checkClearTarget(dc);
    const TargetClaim claim(dc.ADOConnection2, shell);
    if (!claim.held()) {
        throw DataError(QCoreApplication::translate(
                            "convert",
                            "Clearing was stopped while it waited for another conversion on the "
                            "same database. Nothing has been cleared.")
                            .toStdString());
    }
    // Both tables or neither: a spdw left full would make the next run skip
    // its barcodes as duplicates.
    dc.ADOConnection2.beginTransaction();
    try {
        emptyTable(dc.dr_ADOQuery1, "spda");
        emptyTable(dc.dr_ADOQuery1, "spdw");
        dc.ADOConnection2.commit();
    } catch (...) {
        try {
            dc.ADOConnection2.rollback();
        } catch (const DataError&) {
            // The database undoes the open transaction when it loses it.
        }
        throw;
    }
    shell.showNotice(gbk("档案删除完毕！"));
}

namespace {

QString utf8Of(const std::string& gbkText) {
    return QString::fromStdString(text::gbkToUtf8(gbkText));
}

// How a run ended, in the clerk's words.
QString outcomeWords(const std::string& outcome) {
    if (outcome == "done") return QCoreApplication::translate("convert", "completed");
    if (outcome == "interrupted") return QCoreApplication::translate("convert", "interrupted");
    if (outcome == "failed") return QCoreApplication::translate("convert", "failed");
    return QCoreApplication::translate("convert", "did not end (the program was stopped)");
}

}  // namespace

std::optional<UndoPlan> findRunToUndo(DataComponents& dc, RunShell& shell) {
    reopenTarget(dc);
    ImportJournal journal(dc.ADOConnection2, false);
    const auto nothing = [&](const char* why) {
        shell.showNotice(
            text::utf8ToGbk(QCoreApplication::translate("convert", why).toStdString()));
        return std::nullopt;
    };
    if (!journal.available())
        return nothing(QT_TRANSLATE_NOOP(
            "convert",
            "Nothing can be undone: the database has no import journal (tables k2_import_run "
            "and k2_import_row). Runs are recorded from the first run that finds or creates "
            "it."));
    const auto run = journal.lastUndoableRun();
    if (!run) {
        if (!journal.anyRun())
            return nothing(QT_TRANSLATE_NOOP(
                "convert", "Nothing to undo: the import journal records no run that stored rows."));
        return nothing(QT_TRANSLATE_NOOP(
            "convert", "Nothing to undo: every run that stored rows has been undone already."));
    }
    UndoPlan plan;
    plan.runId = run->runId;
    QString question =
        QCoreApplication::translate(
            "convert",
            "Undo run %1 of %2 (workbook %3, worksheet %4, %5)? It removes the %n product(s) "
            "that it stored from spda and spdw.",
            nullptr, run->present)
            .arg(run->runId)
            .arg(utf8Of(run->started), utf8Of(run->workbook), utf8Of(run->worksheet),
                 outcomeWords(run->outcome));
    if (run->rows > run->present)
        question +=
            " " + QCoreApplication::translate("convert", "%n of its products are no longer stored.",
                                              nullptr, run->rows - run->present);
    if (run->updates > 0)
        question += " " + QCoreApplication::translate(
                              "convert",
                              "It gives the %n product(s) that it updated their earlier values "
                              "again.",
                              nullptr, run->updates);
    plan.question = text::utf8ToGbk(question.toStdString());
    return plan;
}

void undoRun(DataComponents& dc, RunShell& shell, const UndoPlan& plan) {
    reopenTarget(dc);
    const TargetClaim claim(dc.ADOConnection2, shell);
    if (!claim.held()) {
        throw DataError(QCoreApplication::translate(
                            "convert",
                            "Undo was stopped while it waited for another conversion on the same "
                            "database. Nothing has been undone.")
                            .toStdString());
    }
    ImportJournal journal(dc.ADOConnection2, false);
    Connection& target = dc.ADOConnection2;
    target.beginTransaction();
    try {
        const auto run = journal.lastUndoableRun();
        if (!run || run->runId != plan.runId) {
            throw DataError(QCoreApplication::translate(
                                "convert",
                                "Run %1 is no longer the last run to undo: another program "
                                "converted or undid a run meanwhile. Nothing has been undone; "
                                "undo again to see which run is the last now.")
                                .arg(plan.runId)
                                .toStdString());
        }
        journal.removeRun(run->runId);
        target.commit();
        QString done =
            QCoreApplication::translate("convert", "Run %1 undone: %n product(s) removed.", nullptr,
                                        run->present)
                .arg(run->runId);
        if (run->rows > run->present)
            done += " " + QCoreApplication::translate(
                              "convert", "%n of its products had been removed already.", nullptr,
                              run->rows - run->present);
        if (run->updates > 0)
            done += " " + QCoreApplication::translate(
                              "convert", "%n updated product(s) have their earlier values again.",
                              nullptr, run->updates);
        shell.showNotice(text::utf8ToGbk(done.toStdString()));
    } catch (...) {
        try {
            target.rollback();
        } catch (const DataError&) {
            // The database undoes the open transaction when it loses it.
        }
        throw;
    }
}

UndoOutcome undoLastRun(DataComponents& dc, RunShell& shell) {
    const auto plan = findRunToUndo(dc, shell);
    if (!plan) return UndoOutcome::NothingToUndo;
    if (!shell.confirm(plan->question)) return UndoOutcome::Cancelled;
    undoRun(dc, shell, *plan);
    return UndoOutcome::Undone;
}

std::string runSummary(const RunCounts& counts) {
    QString line =
        counts.updates
            ? QCoreApplication::translate(
                  "convert",
                  "Rows converted: %1, updated: %2, unchanged: %3, duplicates skipped: %4.")
                  .arg(countText(counts.converted), countText(counts.updated),
                       countText(counts.unchanged), countText(counts.skipped))
            : QCoreApplication::translate("convert", "Rows converted: %1, duplicates skipped: %2.")
                  .arg(countText(counts.converted), countText(counts.skipped));
    if (counts.generated > 0) {
        // Chinese sentences end in "。" and need no blank between them.
        if (!line.endsWith(u'。')) line += u' ';
        line += counts.journal
                    ? QCoreApplication::translate(
                          "convert",
                          "Of the rows converted, %1 had no barcode beginning with 69 and got a "
                          "generated shop code; the import journal recognises them when the same "
                          "file is converted again.")
                          .arg(countText(counts.generated))
                    : QCoreApplication::translate(
                          "convert",
                          "Of the rows converted, %1 had no barcode beginning with 69 and got a "
                          "generated shop code; converting the same file again adds these %1 "
                          "again.")
                          .arg(countText(counts.generated));
    }
    if (counts.categoryKept > 0) {
        if (!line.endsWith(u'。')) line += u' ';
        line += QCoreApplication::translate(
            "convert",
            "%n stored product(s) have another category in the workbook and keep their product "
            "numbers; their rows are named above.",
            nullptr, counts.categoryKept);
    }
    if (counts.cut > 0) {
        if (!line.endsWith(u'。')) line += u' ';
        line += QCoreApplication::translate(
                    "convert",
                    "%1 had a barcode beginning with 69 that is longer than 13 characters (more "
                    "digits, a suffix or a blank after it): its first 13 are stored, and the "
                    "workbook's barcode differs from the stored one.")
                    .arg(countText(counts.cut));
    }
    return text::utf8ToGbk(line.toStdString());
}

std::string trialSummary(const RunCounts& counts, bool interrupted) {
    const QString line =
        interrupted
            ? QCoreApplication::translate(
                  "convert",
                  "Trial run interrupted, nothing was stored: up to here %1 row(s) can be "
                  "converted, %2 already stored are skipped, %3 of the new ones get an in-store "
                  "code.")
            : QCoreApplication::translate(
                  "convert",
                  "Trial run finished, nothing was stored: %1 row(s) can be converted, %2 "
                  "already stored are skipped, %3 of the new ones get an in-store code.");
    return text::utf8ToGbk(
        line.arg(counts.converted).arg(counts.skipped).arg(counts.generated).toStdString());
}

RunOutcome runConversion(DataComponents& dc, RunShell& shell, const std::string& editText,
                         bool dryRun, RunRecord* record, bool updateExisting) {
    shell.clearStopRequested();
    shell.clearMemo();
    if (text::isBlank(editText)) {
        shell.showPlainMessage(gbk("选择文件！"));
        return RunOutcome::NoWorkbook;
    }
    ConversionRun run(dc, shell, dryRun, record, updateExisting);
    struct KeepCounts {
        const ConversionRun& run;
        RunRecord* record;
        ~KeepCounts() {
            if (record) record->counts = run.counts();
        }
    } keepCounts{run, record};
    // Interrupted while it waited for another run's claim, or the interrupt
    // cancelled a statement of the set-up: nothing is written.
    bool ready = false;
    try {
        ready = run.setUp();
        if (ready) run.checkWorksheet();
    } catch (const DataError&) {
        if (!shell.stopRequested()) throw;
    }
    const bool interrupted = !ready || run.convertRows() == ConversionRun::End::Interrupted;
    if (dryRun) {
        // A log must tell that nothing was stored: no 档案转换完毕！ here.
        shell.showSummary(trialSummary(run.counts(), interrupted));
    } else {
        shell.showNotice(gbk(interrupted ? "档案转换已中断！" : "档案转换完毕！"));
        shell.showSummary(runSummary(run.counts()));
    }
    return interrupted ? RunOutcome::Interrupted : RunOutcome::Completed;
}

}  // namespace k2
