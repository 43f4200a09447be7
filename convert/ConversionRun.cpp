#include "convert/ConversionRun.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "convert/ProductNumbering.h"
#include "convert/TargetCheck.h"
#include "convert/WorksheetCheck.h"
#include "data/AppPaths.h"
#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/Wording.h"
#include "data/jet/ColumnName.h"
#include "data/jet/FieldList.h"
#include "text/Gbk.h"
#include "text/Trim.h"

namespace k2 {

namespace {

void openMappingCursor(Query& cursor, const char* table) {
    cursor.close();
    cursor.clearSql();
    cursor.addSql(std::string("select * from tabledef where fver='k2' and ftable='") + table +
                  "' order by fid ");
    cursor.open();
}

DataError notAColumnName(const ColumnRule& rule, const char* table) {
    DataError error(
        QCoreApplication::translate(
            "convert",
            "The mapping names the column \"%1\" of table %2, which is no column "
            "name. Correct its descend in format.mdb: letters, digits and "
            "underscores, not beginning with a digit, at most 128 bytes.")
            .arg(QString::fromStdString(text::gbkToUtf8(rule.descend)), QString::fromLatin1(table))
            .toStdString());
    error.at(PlaceKind::File, mappingStorePath())
        .at(PlaceKind::Table, std::string("tabledef"))
        .at(PlaceKind::Field, text::gbkToUtf8(rule.descend))
        .addDetail("ftable=" + std::string(table) + ", fid=" + std::to_string(rule.fid));
    return error;
}

// The rows of a mapping cursor, read once at set-up: the cursor holds a
// fixed result for the whole run. Each descend is spliced into the insert
// statement, so one that is no plain column name stops the run here, before
// any statement is executed.
std::vector<ColumnRule> readColumnRules(Query& mapping, const char* table) {
    std::vector<ColumnRule> rules;
    mapping.first();
    while (!mapping.eof()) {
        ColumnRule rule;
        rule.fid = mapping.fieldAsInteger("fid");
        rule.source = text::trim(mapping.fieldAsText("source"));
        rule.descend = text::trim(mapping.fieldAsText("descend"));
        rule.ftype = mapping.fieldAsText("ftype");
        rule.fwidth = mapping.fieldAsInteger("fwidth");
        if (rule.computed()) rule.column = computedColumn(std::string_view(rule.source).substr(1));
        if (!isPlainColumnName(rule.descend)) throw notAColumnName(rule, table);
        rules.push_back(std::move(rule));
        mapping.next();
    }
    return rules;
}

// The headline followed by one more sentence; Chinese sentences end in a
// full-width mark and need no space between them.
std::string joinSentences(const std::string& first, const std::string& second) {
    const bool fullWidth = first.ends_with("。") || first.ends_with("！") || first.ends_with("？");
    return first + (fullWidth ? "" : " ") + second;
}

// After an interrupt or a failure: what is stored, and what converting the
// same workbook again would add a second time. Where the last commit got no
// answer, nobody knows which rows are stored: the summary says so and
// advises nothing about removing rows. UTF-8.
std::string storedSummary(const RowCommitter& rows, bool journal) {
    std::string summary =
        rows.committed() == 0
            ? QCoreApplication::translate("convert",
                                          "None of the worksheet rows of this run is stored in "
                                          "the database.")
                  .toStdString()
            : QCoreApplication::translate(
                  "convert", "%1 worksheet row(s) of this run are stored in the database.", nullptr,
                  rows.committed())
                  .arg(countText(rows.committed()))
                  .toStdString();
    // Nobody knows which rows of the last group are stored: no row is
    // named for removal.
    if (rows.uncertain() > 0)
        return joinSentences(summary,
                             QCoreApplication::translate(
                                 "convert",
                                 "Whether the %n row(s) converted after them are stored too is "
                                 "unknown: the connection was lost while the database committed "
                                 "them. Look them up in the database before you change the "
                                 "workbook or convert it again.",
                                 nullptr, rows.uncertain())
                                 .toStdString());
    // The import journal recognises the rows with generated barcodes.
    const RowCommitter::RowSpan span = rows.flaggedRows();
    if (journal) return summary;
    if (rows.flaggedCommitted() == 1 && span.first > 0) {
        summary = joinSentences(
            summary, QCoreApplication::translate(
                         "convert",
                         "One of them got a generated barcode, its own not beginning with 69: "
                         "worksheet row %1. Converting the same workbook again adds it once "
                         "more: remove that row from the workbook before converting again.")
                         .arg(countText(span.first))
                         .toStdString());
    } else if (rows.flaggedCommitted() > 1 && span.first > 0) {
        summary = joinSentences(
            summary, QCoreApplication::translate(
                         "convert",
                         "%1 of them got a generated barcode, their own not beginning with 69, "
                         "all within worksheet rows %2–%3. Converting the same workbook again "
                         "adds them once more: remove those rows from the workbook before "
                         "converting again.")
                         .arg(countText(rows.flaggedCommitted()), countText(span.first),
                              countText(span.last))
                         .toStdString());
    }
    return summary;
}

void execInsert(Query& insert, const char* table) {
    try {
        insert.execSql();
    } catch (const DeferredFailure&) {
        throw;  // the last row's, not this insert's
    } catch (DataError& e) {
        e.at(PlaceKind::Table, table);
        throw;
    }
}

// A failure already reported at its worksheet row, with the rows before it
// kept: it leaves the run as it is.
class ReportedFailure : public DataError {
public:
    explicit ReportedFailure(const DataError& e) : DataError(e) {}
};

void execRowsInto(Query& insert, const std::vector<BoundValue>& values, std::size_t rows,
                  const char* table) {
    try {
        insert.execRows(values, rows);
    } catch (DataError& e) {
        e.at(PlaceKind::Table, table);
        throw;
    }
}

void execWithInto(Query& insert, const std::vector<BoundValue>& values, const char* table) {
    try {
        insert.execWith(values);
    } catch (DeferredFailure&) {
        throw;
    } catch (DataError& e) {
        e.at(PlaceKind::Table, table);
        throw;
    }
}

// The same failure, with a sentence more in its headline.
DataError withSentence(const DataError& e, const std::string& sentence) {
    DataError error(joinSentences(e.headline(), sentence), e.detail());
    for (const Place& place : e.places()) error.at(place.kind, place.value);
    return error;
}

// The run converts the workbook that the file choice last connected; a path
// typed into the edit box is connected only by the file choice. Without any,
// the worksheet's own "no workbook" would contradict the edit box, which
// shows a path.
void requireConnectedWorkbook(const Connection& workbook) {
    if (!ConnectionString::parse(workbook.connectionString()).value("Data Source").empty()) return;
    throw DataError(QCoreApplication::translate(
                        "convert",
                        "No workbook is open for the conversion yet. Choose the workbook with "
                        "选择文件 first, then convert.")
                        .toStdString());
}

}  // namespace

// Set-up, in the order of the run: mapping store, target, the duplicate
// check, the inserts and the mapping cursors, the target check, the time
// stamp, the numbering and the worksheet.
bool ConversionRun::setUp() {
    openMappingStore();
    reopenTarget(dc_);
    claim_.emplace(dc_.ADOConnection2, shell_);
    if (!claim_->held()) return false;
    if (dryRun_ && !dc_.ADOConnection2.supportsSavepoints())
        throw DataError(QCoreApplication::translate(
                            "convert",
                            "A trial run needs a database that can undo a whole run, and this "
                            "target (through ODBC) cannot. Convert without --dry-run, or try the "
                            "workbook on a copy of the database.")
                            .toStdString());
    dc_.ADOQuery1.close();
    dc_.ADOQuery1.clearSql();
    dc_.ADOQuery1.addSql("select objid from spdw  where sptm=:sptm ");
    dc_.ADOQuery1.setFirstRowOnly(true);  // whether the barcode is stored, nothing more
    barcodeParam_ = dc_.ADOQuery1.paramSlot("sptm");

    // The mapping first: the target is checked against the columns it names,
    // once, before the numbering's first statement.
    buildInsert(dc_.dr_ADOQuery1, "spda");
    buildInsert(dc_.dr_ADOQuery2, "spdw");
    openMappingCursor(dc_.drdc_ADOQuery1, "spda");
    openMappingCursor(dc_.drdc_ADOQuery2, "spdw");
    spdaRules_ = readColumnRules(dc_.drdc_ADOQuery1, "spda");
    spdwRules_ = readColumnRules(dc_.drdc_ADOQuery2, "spdw");
    checkTarget(dc_, spdaRules_, spdwRules_);
    journal_.emplace(dc_.ADOConnection2);
    counts_.journal = journal_->available();
    journalHadRuns_ = journal_->available() && journal_->anyRun();
    if (updateExisting_ && !journal_->keepsOldValues()) {
        const std::string why =
            journal_->available() ? journal_->oldValuesRefusal() : journal_->refusal();
        DataError e(QCoreApplication::translate(
                        "convert",
                        "Updating stored products needs the import journal with its column "
                        "oldvalues, which keeps what an update replaces so that the run can be "
                        "undone, and the database refused to create it. Nothing has been "
                        "written. Ask the administrator to create or extend the journal "
                        "(docs/import-journal.md), or convert without updating.")
                        .toStdString(),
                    why);
        e.at(PlaceKind::Table, ImportJournal::kRowTable);
        throw e;
    }
    counts_.updates = updateExisting_;
    if (!counts_.journal) shell_.showWarning(journal_->unavailableWarning());
    sptmFromBarcodeRule_ = sptmFromBarcodeRule(spdwRules_);

    state_.RunTimestamp = currentTimestamp();
    state_.CategoryCodeWidth = setUpNumbering(dc_.spbhADOQuery);
    numbers_.emplace(dc_.spbhADOQuery, dc_.storedNumberQuery, state_.CategoryCodeWidth);
    requireConnectedWorkbook(dc_.excel_ADOConnection);
    dc_.Excel_ADOTable.open();
    dc_.Excel_ADOTable.first();
    spdaUses_ = ruleUses(TargetTable::Spda, dc_.dr_ADOQuery1, spdaRules_);
    spdwUses_ = ruleUses(TargetTable::Spdw, dc_.dr_ADOQuery2, spdwRules_);
    barcodeField_ = dc_.Excel_ADOTable.field(barcodeColumn());
    spdaObjid_ = dc_.dr_ADOQuery1.paramSlot("objid");
    spdwObjid_ = dc_.dr_ADOQuery2.paramSlot("objid");
    spdwSptm_ = dc_.dr_ADOQuery2.paramSlot("sptm");
    std::set<std::string> read;
    for (const auto* rules : {&spdaRules_, &spdwRules_})
        for (const ColumnRule& rule : *rules)
            if (const std::string& column = rule.computed() ? rule.column : rule.source;
                !column.empty())
                read.insert(column);
    for (const std::string& column : read) hashFields_.push_back(dc_.Excel_ADOTable.field(column));
    // Rows in batches where the target takes many rows in one insert; the
    // duplicate check then asks for the barcodes of the rows ahead at once.
    const std::size_t most = dc_.ADOConnection2.backend().multiRowParameters();
    const std::size_t perRow =
        std::max<std::size_t>({dc_.dr_ADOQuery1.markerCount(), dc_.dr_ADOQuery2.markerCount(), 1});
    batchRows_ = std::min(kBatchRows, most / perRow);
    if (batchRows_ < 2) batchRows_ = 0;
    // On a server the barcodes of the rows ahead are asked for at once even
    // where the rows go one at a time.
    if (batchRows_ > 0 || !dc_.ADOConnection2.backend().commitsByTime()) {
        barcodes_.emplace(dc_.storedBarcodesQuery, kBatchRows);
        sptmParam_ = dc_.dr_ADOQuery2.paramSlot("sptm");
    }
    if (record_) {
        for (const auto* rules : {&spdaRules_, &spdwRules_})
            for (const ColumnRule& rule : *rules)
                if (std::find(record_->columns.begin(), record_->columns.end(), rule.descend) ==
                    record_->columns.end())
                    record_->columns.push_back(rule.descend);
    }
    if (updateExisting_) setUpUpdates();
    return true;
}

std::vector<ConversionRun::RuleUse> ConversionRun::ruleUses(
    TargetTable table, const Query& insert, const std::vector<ColumnRule>& rules) const {
    std::vector<RuleUse> uses;
    uses.reserve(rules.size());
    for (const ColumnRule& rule : rules) {
        uses.push_back({insert.paramSlot(rule.descend),
                        dc_.Excel_ADOTable.field(rule.computed() ? rule.column : rule.source),
                        valueType(rule.ftype),
                        rule.computed()
                            ? computedKind(table, std::string_view(rule.source).substr(1))
                            : Computed::Literal});
    }
    return uses;
}

void ConversionRun::checkWorksheet() {
    k2::checkWorksheet(dc_.Excel_ADOTable, spdaRules_, spdwRules_, dc_.ADOQuery1,
                       ConnectionString::parse(dc_.excel_ADOConnection.connectionString())
                           .untrimmedValue("Data Source"),
                       record_ ? &record_->badCells : nullptr);
    for (std::string& warning : worksheetWarnings(dc_.Excel_ADOTable, spdaRules_)) {
        shell_.showWarning(warning);
        if (record_) record_->warnings.push_back(std::move(warning));
    }
}

ConversionRun::End ConversionRun::convertRows() {
    rowCount_ = dc_.Excel_ADOTable.recordCount();
    RowCommitter rows(dc_.ADOConnection2,
                      dryRun_ ? RowCommitter::Mode::DryRun : RowCommitter::Mode::Commit);
    while (!dc_.Excel_ADOTable.eof()) {
        const int position = dc_.Excel_ADOTable.recNo();
        showProgress(position, rowCount_);
        if (shell_.stopRequested()) {
            if (!writePendingAtEnd(rows)) return stopAfterCancel(rows);
            finishRows(rows, position);
            endJournal(RunOutcomeTag::Interrupted, rows);
            closeDown();
            shell_.addMemoLine(text::utf8ToGbk(storedSummary(rows, counts_.journal)));
            return End::Interrupted;
        }
        try {
            rows.openGroup();
            if (!runRecorded_) recordRun();
            if (!skipDuplicate(rows, position)) {
                if (found_)
                    updateRow(rows, position);
                else
                    convertRow(rows, position);
            }
        } catch (const ReportedFailure&) {
            throw;
        } catch (const DataError& e) {
            // The interrupt cancelled a statement that was waiting.
            if (shell_.stopRequested()) return stopAfterCancel(rows);
            // The rows before this one are written first: a failure among
            // them came first.
            if (!writePendingAtEnd(rows)) return stopAfterCancel(rows);
            failAtRow(rows, e, position);
        }
        dc_.Excel_ADOTable.next();
    }
    if (!writePendingAtEnd(rows)) return stopAfterCancel(rows);
    finishRows(rows, dc_.Excel_ADOTable.recNo());
    endJournal(RunOutcomeTag::Done, rows);
    closeDown();
    return End::Completed;
}

bool ConversionRun::writePendingAtEnd(RowCommitter& rows) {
    try {
        writePending(rows);
        return true;
    } catch (const ReportedFailure&) {
        throw;
    } catch (const DataError&) {
        if (shell_.stopRequested()) return false;
        throw;
    }
}

void ConversionRun::writePending(RowCommitter& rows) {
    if (pending_.empty()) return;
    if (pendingRows_ > 0) {
        spdaValues_.clear();
        spdwValues_.clear();
        journalValues_.clear();
        int flagged = 0;
        RowCommitter::RowSpan flaggedRows;
        for (const Pending& p : pending_) {
            if (!p.memo.empty()) continue;
            spdaValues_.insert(spdaValues_.end(), p.spda.begin(), p.spda.end());
            spdwValues_.insert(spdwValues_.end(), p.spdw.begin(), p.spdw.end());
            journalValues_.insert(journalValues_.end(), p.journal.begin(), p.journal.end());
            if (p.flagged) {
                ++flagged;
                flaggedRows.add(p.position + 1);
            }
        }
        try {
            rows.beginRow();
            execRowsInto(dc_.dr_ADOQuery1, spdaValues_, pendingRows_, "spda");
            execRowsInto(dc_.dr_ADOQuery2, spdwValues_, pendingRows_, "spdw");
            if (!journalValues_.empty()) journal_->addRows(journalValues_, pendingRows_);
            // Where the target sent them ahead, their answer too.
            dc_.ADOConnection2.flush();
        } catch (const DataError&) {
            if (shell_.stopRequested()) throw;
            writeOneByOne(rows);
            return;
        }
        try {
            rows.endRows(static_cast<int>(pendingRows_), flagged, flaggedRows);
        } catch (const DataError& e) {
            // The commit that the last of the rows made due failed.
            if (shell_.stopRequested()) throw;
            int last = 0;
            for (const Pending& p : pending_)
                if (p.memo.empty()) last = p.position;
            reportAtRow(rows, e, last);
        }
    }
    showPending();
}

void ConversionRun::writeOneByOne(RowCommitter& rows) {
    const int first = pending_.front().position;
    try {
        rows.undoRows();
    } catch (const DataError& e) {
        reportAtRow(rows, e, first);
    }
    std::vector<Pending> entries = std::move(pending_);
    pending_.clear();
    pendingRows_ = 0;
    for (Pending& p : entries) {
        if (!p.memo.empty()) {
            showSkipped(p.position, p.barcode, p.memo);
            continue;
        }
        try {
            rows.beginRow();
            execWithInto(dc_.dr_ADOQuery1, p.spda, "spda");
            execWithInto(dc_.dr_ADOQuery2, p.spdw, "spdw");
            if (!p.journal.empty()) journal_->addRowValues(p.journal);
            dc_.ADOConnection2.flush();
            rows.endRow(p.flagged, p.position + 1);
        } catch (const DataError& e) {
            if (shell_.stopRequested()) throw;
            // The progress text of the row that failed, as when it is
            // written as it is converted.
            if (shell_.showsProgress()) {
                static const std::string open = text::utf8ToGbk("转换(");
                shell_.setStatus(open + std::to_string(p.position) + "/" +
                                 std::to_string(rowCount_) + ")");
            }
            reportAtRow(rows, e, p.position);
        }
        lastEndedPosition_ = p.position;
        ++counts_.converted;
        if (p.generated) ++counts_.generated;
        if (p.cut) ++counts_.cut;
    }
}

void ConversionRun::showPending() {
    for (const Pending& p : pending_) {
        if (!p.memo.empty()) {
            showSkipped(p.position, p.barcode, p.memo);
            continue;
        }
        lastEndedPosition_ = p.position;
        ++counts_.converted;
        if (p.generated) ++counts_.generated;
        if (p.cut) ++counts_.cut;
    }
    pending_.clear();
    pendingRows_ = 0;
}

// The last commit waits for the writes sent ahead, and may find that the
// last row failed, or be refused: then it fails as at the last row converted.
void ConversionRun::finishRows(RowCommitter& rows, int position) {
    try {
        rows.finish();
    } catch (const DataError& e) {
        failAtRow(rows, e, lastEndedPosition_ > 0 ? lastEndedPosition_ : position);
    }
}

ConversionRun::End ConversionRun::stopAfterCancel(RowCommitter& rows) {
    // Rows not written when the interrupt cancelled the writes are not stored.
    pending_.clear();
    pendingRows_ = 0;
    rows.salvage();
    // What the interrupt let be stored, not what was converted before it.
    if (!dryRun_) counts_.converted = rows.committed();
    endJournal(RunOutcomeTag::Interrupted, rows);
    closeDown();
    shell_.addMemoLine(text::utf8ToGbk(storedSummary(rows, counts_.journal)));
    return End::Interrupted;
}

void ConversionRun::failAtRow(RowCommitter& rows, const DataError& e, int position) {
    // A write sent ahead failed: it was the last converted row's.
    const bool earlier = dynamic_cast<const DeferredFailure*>(&e) != nullptr;
    if (earlier) rows.forgetLastRow();
    reportAtRow(rows, e, earlier ? lastEndedPosition_ : position);
}

void ConversionRun::reportAtRow(RowCommitter& rows, const DataError& e, int position) {
    pending_.clear();
    pendingRows_ = 0;
    rows.salvage();
    endJournal(RunOutcomeTag::Failed, rows);
    DataError failure = withSentence(e, storedSummary(rows, counts_.journal));
    // The worksheet row as the spreadsheet numbers it: the header is row 1.
    failure.at(PlaceKind::Row, std::to_string(position + 1));
    throw ReportedFailure(failure);
}

void ConversionRun::openMappingStore() {
    if (!mappingStoreExists()) return;
    dc_.AccADOConnection.close();
    dc_.AccADOConnection.setConnectionString(mappingStoreConnectionString(mappingStorePath()));
    dc_.AccADOConnection.open();
}

void ConversionRun::buildInsert(Query& insert, const char* table) {
    std::string columns, params;
    try {
        columns = GetFieldList(dc_.AccADOConnection, "", table);
        params = GetFieldList(dc_.AccADOConnection, ":", table);
    } catch (const DataError& e) {
        // Without format.mdb the mapping-store connection has nothing to open;
        // the layer's own message would not say which file is missing.
        if (mappingStoreExists()) throw;
        const std::string templates = currentAppFolders().templatesDir + "mapping.csv";
        DataError missing(QCoreApplication::translate(
                              "convert",
                              "The mapping file format.mdb does not exist, so the columns of %1 "
                              "are unknown. Write it again from the template installed with the "
                              "program: k2mapping write %2 %3")
                              .arg(QString::fromLatin1(table), QString::fromStdString(templates),
                                   QString::fromStdString(mappingStorePath()))
                              .toStdString(),
                          e.detail().empty() ? e.headline() : e.detail());
        // The command names the file: no place repeats the path.
        throw missing;
    }
    insert.close();
    insert.clearSql();
    insert.addSql(std::string("insert into ") + table + " (" + columns + ") ");
    insert.addSql("values (" + params + ") ");
}

void ConversionRun::showProgress(int position, int rowCount) {
    if (shell_.showsProgress()) {
        static const std::string open = text::utf8ToGbk("转换(");
        shell_.setStatus(open + std::to_string(position) + "/" + std::to_string(rowCount) + ")");
    }
    shell_.pumpMessages();
}

bool ConversionRun::skipDuplicate(RowCommitter& rows, int position) {
    const std::string barcode = text::trim(dc_.Excel_ADOTable.fieldText(barcodeField_));
    // A 69 barcode is looked up as stored, so that a second run finds it.
    rowFoundAgain_ = barcode.starts_with("69");
    rowBarcode_ = barcode;
    rowHash_.clear();
    found_.reset();
    if (barcode.empty()) return skipJournalDuplicate(rows, barcode, position);
    if (!barcodeStored(rows, lookedUpBarcode(barcode, sptmFromBarcodeRule_))) {
        // A 69 barcode is found in spdw as it is stored, or nowhere.
        return !rowFoundAgain_ && skipJournalDuplicate(rows, barcode, position);
    }
    if (updateExisting_) {
        // The stored product's number; the rows waiting to be written are
        // among the stored ones.
        writePending(rows);
        if (barcodeParam_ == Query::kNoParam)
            dc_.ADOQuery1.setParam("sptm", barcode);
        else
            dc_.ADOQuery1.setParamText(barcodeParam_, barcode);
        std::string objid;
        if (dc_.ADOQuery1.lookUp("objid", objid) && !usedObjids_.contains(objid)) {
            found_ = Found{objid, barcode};
            return false;
        }
    }
    static const std::string prefix = text::utf8ToGbk("条码重复:");
    skipWithLine(position, barcode, prefix + barcode);
    return true;
}

void ConversionRun::skipWithLine(int position, const std::string& barcode, std::string line) {
    if (pendingRows_ > 0) {
        // Shown when the rows before it are written.
        Pending entry;
        entry.position = position;
        entry.barcode = barcode;
        entry.memo = std::move(line);
        pending_.push_back(std::move(entry));
        return;
    }
    showSkipped(position, barcode, std::move(line));
}

// The memo's line of a skipped row, and the report's.
void ConversionRun::showSkipped(int position, const std::string& barcode, std::string line) {
    shell_.addMemoLine(line);
    ++counts_.skipped;
    if (record_) record_->skipped.push_back({position + 1, barcode, std::move(line)});
}

bool ConversionRun::skipJournalDuplicate(RowCommitter& rows, const std::string& barcode,
                                         int position) {
    if (!journal_->available()) return false;
    static const std::string prefix = text::utf8ToGbk("条码重复:");
    if (!barcode.empty()) {
        // Only an earlier run's rows count: none where the journal had none.
        if (batchRows_ > 0 && !journalHadRuns_) return false;
        const auto match = journal_->storedForCode(runId_, barcode);
        if (!match) return false;
        if (updateExisting_) {
            writePending(rows);
            if (!usedObjids_.contains(match->objid)) {
                found_ = Found{match->objid, match->sptm};
                return false;
            }
        }
        const std::string* stored = &match->sptm;
        const QString note =
            stored->starts_with("69")
                ? QCoreApplication::translate("convert", " (barcode in the workbook %1)")
                : QCoreApplication::translate("convert",
                                              " (in-store code, barcode in the workbook %1)");
        skipWithLine(
            position, barcode,
            prefix + *stored +
                text::utf8ToGbk(
                    note.arg(QString::fromStdString(text::gbkToUtf8(barcode))).toStdString()));
        return true;
    }
    rowHash_ = rowValueHash();
    std::optional<ImportJournal::Match> match;
    if (batchRows_ > 0 && !journalHadRuns_) {
        // Only this run's rows can match, and the run knows them.
        const auto it = runHashes_.find(rowHash_);
        if (it != runHashes_.end()) match = it->second;
    } else {
        writePending(rows);  // this run's rows count too
        match = journal_->storedForHash(rowHash_);
    }
    if (!match) return false;
    skipWithLine(position, barcode,
                 text::utf8ToGbk(QCoreApplication::translate(
                                     "convert",
                                     "Row %1 has no barcode and equals in every column the mapping "
                                     "reads the product %2 (barcode %3) converted before: skipped.")
                                     .arg(position + 1)
                                     .arg(QString::fromStdString(text::gbkToUtf8(match->objid)),
                                          QString::fromStdString(text::gbkToUtf8(match->sptm)))
                                     .toStdString()));
    return true;
}

// Each cell's length before its bytes, so that no two rows give the same text.
std::string ConversionRun::rowValueHash() const {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const Dataset::Field& field : hashFields_) {
        const std::string& cell = dc_.Excel_ADOTable.fieldText(field);
        const std::string length = std::to_string(cell.size()) + ":";
        hash.addData(QByteArrayView(length.data(), static_cast<qsizetype>(length.size())));
        hash.addData(QByteArrayView(cell.data(), static_cast<qsizetype>(cell.size())));
    }
    return hash.result().toHex().toStdString();
}

namespace {

// A bound product number or barcode as the database stores it.
std::string boundText(const BoundValue* value) {
    if (!value) return {};
    if (const auto* t = std::get_if<std::string>(value)) return *t;
    if (const auto* i = std::get_if<std::int32_t>(value)) return std::to_string(*i);
    if (const auto* c = std::get_if<Currency>(value)) return c->toString();
    return QString::number(std::get<double>(*value), 'g', 15).toStdString();
}

}  // namespace

// The row as both inserts bound it: its coded barcode for the report, its
// values for the preview.
void ConversionRun::keepRow(int position) {
    const BoundValue* objid = dc_.dr_ADOQuery1.paramValue(spdaObjid_);
    if (!objid) objid = dc_.dr_ADOQuery2.paramValue(spdwObjid_);
    if (state_.RowBarcodeGenerated)
        record_->coded.push_back({position + 1, rowBarcode_,
                                  boundText(dc_.dr_ADOQuery2.paramValue(spdwSptm_)),
                                  boundText(objid)});
    if (static_cast<int>(record_->rows.size()) >= record_->keepRows) return;
    std::vector<std::string> values;
    for (const std::string& column : record_->columns) {
        std::size_t slot = dc_.dr_ADOQuery1.paramSlot(column);
        const Query& insert = slot != Query::kNoParam ? dc_.dr_ADOQuery1 : dc_.dr_ADOQuery2;
        if (slot == Query::kNoParam) slot = dc_.dr_ADOQuery2.paramSlot(column);
        values.push_back(boundText(insert.paramValue(slot)));
    }
    record_->rows.push_back(std::move(values));
}

// The product number as spda took it; spdw's where spda maps none.
std::string ConversionRun::insertedObjid() const {
    const BoundValue* objid = dc_.dr_ADOQuery1.paramValue(spdaObjid_);
    if (!objid) objid = dc_.dr_ADOQuery2.paramValue(spdwObjid_);
    return boundText(objid);
}

void ConversionRun::journalRow(int position, std::vector<BoundValue>* values) {
    if (!journal_->available()) return;
    if (rowBarcode_.empty() && rowHash_.empty()) rowHash_ = rowValueHash();
    const std::string sptm = boundText(dc_.dr_ADOQuery2.paramValue(spdwSptm_));
    const std::string number = insertedObjid();
    if (!values) {
        journal_->addRow(runId_, position + 1, rowBarcode_, sptm, number, rowHash_);
        return;
    }
    *values = journal_->rowValues(runId_, position + 1, rowBarcode_, sptm, number, rowHash_);
    if (!rowHash_.empty()) runHashes_.emplace(rowHash_, ImportJournal::Match{sptm, number});
}

// The run's row goes into the transaction of its first rows: a run that
// waits for the target's lock shows its first row meanwhile, and a trial run
// leaves no row.
void ConversionRun::recordRun() {
    runRecorded_ = true;
    if (!journal_->available()) return;
    const std::string path = ConnectionString::parse(dc_.excel_ADOConnection.connectionString())
                                 .untrimmedValue("Data Source");
    std::string sheet = dc_.Excel_ADOTable.tableName();
    if (sheet.ends_with('$')) sheet.pop_back();
    runId_ = journal_->beginRun(state_.RunTimestamp, journalFileName(path), sheet);
}

void ConversionRun::endJournal(RunOutcomeTag outcome, const RowCommitter& rows) noexcept {
    if (!runRecorded_ || dryRun_ || !journal_->available()) return;
    runRecorded_ = false;
    try {
        journal_->endRun(runId_, outcome, currentTimestamp(), rows.committed(), counts_.skipped,
                         rows.flaggedCommitted());
    } catch (const DataError&) {
        // The target is gone: the run's row keeps "running", and its stored
        // rows can be undone all the same.
    }
}

bool ConversionRun::barcodeStored(RowCommitter& rows, const std::string& barcode) {
    if (barcodes_) {
        StoredBarcodes::Answer answer = barcodes_->answer(barcode);
        if (answer == StoredBarcodes::Answer::NotAsked) {
            // The block sees the rows written before it; those not written
            // yet count as stored rows of the run.
            barcodes_->lookUp(barcodesAhead());
            for (const Pending& p : pending_)
                if (p.memo.empty()) barcodes_->noteStored(p.sptmBound ? &p.sptm : nullptr);
            answer = barcodes_->answer(barcode);
        }
        if (answer == StoredBarcodes::Answer::Stored) return true;
        if (answer == StoredBarcodes::Answer::NotStored) return false;
        writePending(rows);  // the row's own check sees the rows before it
    }
    if (barcodeParam_ == Query::kNoParam)
        dc_.ADOQuery1.setParam("sptm", barcode);
    else
        dc_.ADOQuery1.setParamText(barcodeParam_, barcode);
    return dc_.ADOQuery1.exists();
}

std::vector<std::string> ConversionRun::barcodesAhead() const {
    std::vector<std::string> barcodes;
    const int from = dc_.Excel_ADOTable.recNo();
    const int last = static_cast<int>(
        std::min<long long>(rowCount_, static_cast<long long>(from) + barcodes_->blockSize() - 1));
    std::string text;
    for (int row = from; row <= last; ++row) {
        dc_.Excel_ADOTable.fieldTextAt(row, barcodeField_, text);
        const std::string barcode = text::trim(text);
        if (!barcode.empty()) barcodes.push_back(lookedUpBarcode(barcode, sptmFromBarcodeRule_));
    }
    return barcodes;
}

// The last converted row failed after all (its writes were sent ahead): it
// is counted no more, and the report forgets it too.
void ConversionRun::forgetFailedLastRow(RowCommitter& rows) {
    if (record_ && !record_->coded.empty() &&
        record_->coded.back().sheetRow == lastEndedPosition_ + 1)
        record_->coded.pop_back();
    rows.forgetLastRow();
    rows.abandonRow();
}

void ConversionRun::convertRow(RowCommitter& rows, int position) {
    if (batchRows_ > 0) {
        state_.RowProductNo.clear();
        state_.RowBarcodeGenerated = false;
        state_.RowBarcodeCut = false;
        bindRow(TargetTable::Spda, spdaRules_, spdaUses_, dc_.dr_ADOQuery1);
        bindRow(TargetTable::Spdw, spdwRules_, spdwUses_, dc_.dr_ADOQuery2);
        Pending row;
        row.position = position;
        row.spda = dc_.dr_ADOQuery1.markerValues();
        row.spdw = dc_.dr_ADOQuery2.markerValues();
        // A row with a generated barcode is not found as a duplicate again.
        row.flagged = !rowFoundAgain_;
        row.generated = state_.RowBarcodeGenerated;
        row.cut = state_.RowBarcodeCut;
        const BoundValue* sptm = dc_.dr_ADOQuery2.paramValue(sptmParam_);
        row.sptmBound = sptm != nullptr;
        if (sptm) row.sptm = *sptm;
        barcodes_->noteStored(sptm);
        journalRow(position, &row.journal);
        if (record_) keepRow(position);
        if (updateExisting_) usedObjids_.insert(insertedObjid());
        pending_.push_back(std::move(row));
        if (++pendingRows_ >= batchRows_) writePending(rows);
        return;
    }
    try {
        // The writes of the row before, if the target sent them ahead and
        // nothing has waited for them since: a failure among them is that
        // row's, not this one's.
        dc_.ADOConnection2.flush();
    } catch (const DeferredFailure&) {
        forgetFailedLastRow(rows);
        throw;
    }
    rows.beginRow();
    try {
        state_.RowProductNo.clear();
        state_.RowBarcodeGenerated = false;
        state_.RowBarcodeCut = false;
        insertInto(TargetTable::Spda, spdaRules_, spdaUses_, dc_.dr_ADOQuery1);
        insertInto(TargetTable::Spdw, spdwRules_, spdwUses_, dc_.dr_ADOQuery2);
        journalRow(position);
        if (record_) keepRow(position);
        if (updateExisting_) usedObjids_.insert(insertedObjid());
        lastEndedPosition_ = position;
        // A row with a generated barcode is not found as a duplicate again.
        rows.endRow(!rowFoundAgain_, position + 1);
        if (barcodes_) barcodes_->noteStored(dc_.dr_ADOQuery2.paramValue(sptmParam_));
        ++counts_.converted;
        if (state_.RowBarcodeGenerated) ++counts_.generated;
        if (state_.RowBarcodeCut) ++counts_.cut;
    } catch (const DeferredFailure&) {
        forgetFailedLastRow(rows);
        throw;
    } catch (...) {
        rows.abandonRow();
        throw;
    }
}

void ConversionRun::insertInto(TargetTable table, const std::vector<ColumnRule>& rules,
                               const std::vector<RuleUse>& uses, Query& insert) {
    bindRow(table, rules, uses, insert);
    execInsert(insert, tableName(table));
}

// Evaluates every mapping row of one target table for the current worksheet
// row and binds the values to the insert statement. A plain text goes from
// the worksheet's row into the parameter's memory without a copy between.
// A descend that the insert lacks fails as setParam by name fails.
void ConversionRun::bindRow(TargetTable table, const std::vector<ColumnRule>& rules,
                            const std::vector<RuleUse>& uses, Query& insert) {
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const ColumnRule& rule = rules[i];
        const RuleUse& use = uses[i];
        const std::size_t slot = use.param;
        const Dataset::Field& field = use.field;
        try {
            if (!rule.computed() && use.type == ValueType::Text) {
                const std::string_view text =
                    plainColumnText(dc_.Excel_ADOTable, field, rule.fwidth, cut_);
                if (slot == Query::kNoParam)
                    insert.setParam(rule.descend, std::string(text));
                else
                    insert.setParamText(slot, text);
                continue;
            }
            BoundValue value =
                rule.computed()
                    ? computeValue(use.kind, std::string_view(rule.source).substr(1), field,
                                   use.type, dc_.Excel_ADOTable, barcodeField_, state_, *numbers_)
                    : plainColumnValue(dc_.Excel_ADOTable, field, use.type, rule.fwidth);
            if (slot == Query::kNoParam)
                insert.setParam(rule.descend, std::move(value));
            else
                insert.setParam(slot, std::move(value));
        } catch (const DeferredFailure&) {
            throw;  // the last row's, not this rule's
        } catch (DataError& e) {
            // The mapping rule whose value failed: its table, column and source.
            e.at(PlaceKind::Table, tableName(table))
                .at(PlaceKind::Field, text::gbkToUtf8(rule.descend))
                .at(PlaceKind::Mapping, text::gbkToUtf8(rule.source));
            throw;
        }
    }
}

// Close-down: the worksheet, the mapping cursors and inserts, the duplicate
// check and the number check. The numbering statement and the connections
// stay open.
void ConversionRun::closeDown() {
    dc_.Excel_ADOTable.close();
    dc_.drdc_ADOQuery1.close();
    dc_.dr_ADOQuery1.close();
    dc_.drdc_ADOQuery2.close();
    dc_.dr_ADOQuery2.close();
    dc_.ADOQuery1.close();
    dc_.storedNumberQuery.close();
    dc_.storedBarcodesQuery.close();
    if (storedSpda_) storedSpda_->close();
    if (storedSpdw_) storedSpdw_->close();
    for (auto& [key, update] : updates_) update->close();
}

namespace {

bool isKeyColumn(const std::string& descend) {
    return QString::fromStdString(descend).compare("objid", Qt::CaseInsensitive) == 0 ||
           QString::fromStdString(descend).compare("sptm", Qt::CaseInsensitive) == 0;
}

// Prices are compared as the database keeps a currency: to four decimals.
std::int64_t scaled(double value) {
    return std::llround(value * 10000.0);
}

bool sameValue(const BoundValue& a, const BoundValue& b) {
    const auto number = [](const BoundValue& v) -> std::optional<std::int64_t> {
        if (const auto* d = std::get_if<double>(&v)) return scaled(*d);
        if (const auto* c = std::get_if<Currency>(&v)) return c->raw;
        if (const auto* i = std::get_if<std::int32_t>(&v)) return std::int64_t{*i} * 10000;
        return std::nullopt;
    };
    const auto* ta = std::get_if<std::string>(&a);
    const auto* tb = std::get_if<std::string>(&b);
    if (ta || tb) return ta && tb && *ta == *tb;
    return number(a) == number(b);
}

ImportJournal::OldValue oldValue(TargetTable table, const std::string& column,
                                 const BoundValue& stored) {
    ImportJournal::OldValue v;
    v.table = table == TargetTable::Spda ? 'a' : 'w';
    v.column = column;
    if (const auto* t = std::get_if<std::string>(&stored)) {
        v.type = 'T';
        v.value = *t;
    } else if (const auto* i = std::get_if<std::int32_t>(&stored)) {
        v.type = 'I';
        v.value = std::to_string(*i);
    } else {
        char digits[40];
        std::snprintf(digits, sizeof digits, "%.17g", std::get<double>(stored));
        v.type = 'F';
        v.value = digits;
    }
    return v;
}

}  // namespace

void ConversionRun::setUpUpdates() {
    const auto add = [&](TargetTable table, const std::vector<ColumnRule>& rules,
                         const std::vector<RuleUse>& uses) {
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const ColumnRule& rule = rules[i];
            if (isKeyColumn(rule.descend)) continue;
            Computed kind = Computed::Literal;
            if (rule.computed()) {
                kind = uses[i].kind;
                if (kind != Computed::Mnemonic && kind != Computed::Timestamp) continue;
            } else if (rule.source.empty()) {
                continue;
            }
            updateColumns_.push_back({table, i, kind});
        }
    };
    add(TargetTable::Spda, spdaRules_, spdaUses_);
    add(TargetTable::Spdw, spdwRules_, spdwUses_);
    for (UpdateColumn& column : updateColumns_) {
        if (column.kind != Computed::Mnemonic) continue;
        const std::string& name =
            (column.table == TargetTable::Spda ? spdaRules_ : spdwRules_)[column.rule].column;
        for (std::size_t j = 0; j < updateColumns_.size(); ++j) {
            const UpdateColumn& other = updateColumns_[j];
            const auto& rules = other.table == TargetTable::Spda ? spdaRules_ : spdwRules_;
            if (other.kind == Computed::Literal && rules[other.rule].source == name) {
                column.follows = j;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < spdaRules_.size(); ++i)
        if (spdaUses_[i].kind == Computed::ProductNumber && !spdaRules_[i].column.empty()) {
            categoryField_ = spdaUses_[i].field;
            hasCategory_ = true;
        }
    for (const TargetTable table : {TargetTable::Spda, TargetTable::Spdw}) {
        std::string columns;
        int n = 0;
        for (const UpdateColumn& column : updateColumns_) {
            if (column.table != table) continue;
            const auto& rules = table == TargetTable::Spda ? spdaRules_ : spdwRules_;
            columns += (columns.empty() ? "" : ", ") + rules[column.rule].descend + " as c" +
                       std::to_string(n++);
        }
        if (columns.empty()) continue;
        auto query = std::make_unique<Query>(&dc_.ADOConnection2);
        query->addSql("select " + columns + " from " + tableName(table) +
                      " where objid = :k2objid" +
                      (table == TargetTable::Spdw ? " and sptm = :k2sptm" : ""));
        query->setFirstRowOnly(true);
        (table == TargetTable::Spda ? storedSpda_ : storedSpdw_) = std::move(query);
    }
}

std::vector<BoundValue> ConversionRun::readStored(TargetTable table) {
    std::vector<BoundValue> values;
    Query* query = (table == TargetTable::Spda ? storedSpda_ : storedSpdw_).get();
    if (!query) return values;
    query->setParam("k2objid", found_->objid);
    if (table == TargetTable::Spdw) query->setParam("k2sptm", found_->sptm);
    try {
        query->open();
    } catch (DataError& e) {
        e.at(PlaceKind::Table, tableName(table));
        throw;
    }
    if (!query->isEmpty()) {
        int n = 0;
        for (const UpdateColumn& column : updateColumns_) {
            if (column.table != table) continue;
            const std::string alias = "c" + std::to_string(n++);
            const ValueType type =
                (table == TargetTable::Spda ? spdaUses_ : spdwUses_)[column.rule].type;
            if (type == ValueType::Integer)
                values.emplace_back(query->fieldAsInteger(alias));
            else if (type == ValueType::Float)
                values.emplace_back(query->fieldAsFloat(alias));
            else
                values.emplace_back(query->fieldAsText(alias));
        }
    }
    query->close();
    return values;
}

Query& ConversionRun::updateStatement(TargetTable table, const std::vector<std::size_t>& columns) {
    std::string key = tableName(table);
    for (const std::size_t c : columns) key += "," + std::to_string(c);
    auto& update = updates_[key];
    if (update) return *update;
    const auto& rules = table == TargetTable::Spda ? spdaRules_ : spdwRules_;
    std::string set;
    for (const std::size_t c : columns) {
        const std::string& descend = rules[updateColumns_[c].rule].descend;
        set += (set.empty() ? "" : ", ") + descend + " = :" + descend;
    }
    update = std::make_unique<Query>(&dc_.ADOConnection2);
    update->addSql(std::string("update ") + tableName(table) + " set " + set +
                   " where objid = :k2objid" +
                   (table == TargetTable::Spdw ? " and sptm = :k2sptm" : ""));
    return *update;
}

void ConversionRun::noteCategory(int position) {
    if (!hasCategory_) return;
    const std::size_t width =
        state_.CategoryCodeWidth > 0 ? static_cast<std::size_t>(state_.CategoryCodeWidth) : 0;
    const std::string prefix = text::cutWhole(dc_.Excel_ADOTable.fieldText(categoryField_), width);
    if (found_->objid.starts_with(prefix)) return;
    ++counts_.categoryKept;
    shell_.addMemoLine(text::utf8ToGbk(
        QCoreApplication::translate("convert",
                                    "Row %1: the workbook gives product %2 (barcode %3) the "
                                    "category %4; the product keeps its number %2.")
            .arg(position + 1)
            .arg(QString::fromStdString(text::gbkToUtf8(found_->objid)),
                 QString::fromStdString(text::gbkToUtf8(found_->sptm)),
                 QString::fromStdString(
                     text::gbkToUtf8(dc_.Excel_ADOTable.fieldText(categoryField_))))
            .toStdString()));
}

// The stored product of the current row gets the row's values where they
// differ; a row that changes nothing writes nothing.
void ConversionRun::updateRow(RowCommitter& rows, int position) {
    // The rows before it first, in their order.
    writePending(rows);
    try {
        dc_.ADOConnection2.flush();
    } catch (const DeferredFailure&) {
        rows.forgetLastRow();
        rows.abandonRow();
        throw;
    }
    usedObjids_.insert(found_->objid);
    noteCategory(position);
    const std::vector<BoundValue> storedA = readStored(TargetTable::Spda);
    const std::vector<BoundValue> storedW = readStored(TargetTable::Spdw);
    std::vector<BoundValue> stored, fresh;
    std::vector<bool> present;
    std::size_t a = 0, w = 0;
    for (const UpdateColumn& column : updateColumns_) {
        const bool inA = column.table == TargetTable::Spda;
        const auto& list = inA ? storedA : storedW;
        std::size_t& next = inA ? a : w;
        present.push_back(!list.empty());
        stored.push_back(list.empty() ? BoundValue{std::string()} : list[next++]);
        const ColumnRule& rule = (inA ? spdaRules_ : spdwRules_)[column.rule];
        const RuleUse& use = (inA ? spdaUses_ : spdwUses_)[column.rule];
        try {
            fresh.push_back(
                rule.computed()
                    ? computeValue(use.kind, std::string_view(rule.source).substr(1), use.field,
                                   use.type, dc_.Excel_ADOTable, barcodeField_, state_, *numbers_)
                    : plainColumnValue(dc_.Excel_ADOTable, use.field, use.type, rule.fwidth));
        } catch (DataError& e) {
            e.at(PlaceKind::Table, tableName(column.table))
                .at(PlaceKind::Field, text::gbkToUtf8(rule.descend))
                .at(PlaceKind::Mapping, text::gbkToUtf8(rule.source));
            throw;
        }
    }
    std::vector<bool> changed(updateColumns_.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < updateColumns_.size(); ++i) {
        if (!present[i] || updateColumns_[i].kind == Computed::Timestamp) continue;
        const std::size_t follows = updateColumns_[i].follows;
        if (updateColumns_[i].kind == Computed::Mnemonic && follows != static_cast<std::size_t>(-1))
            continue;
        changed[i] = !sameValue(fresh[i], stored[i]);
        any = any || changed[i];
    }
    // The mnemonic code is derived again only when its name changed.
    for (std::size_t i = 0; i < updateColumns_.size(); ++i) {
        const std::size_t follows = updateColumns_[i].follows;
        if (present[i] && updateColumns_[i].kind == Computed::Mnemonic &&
            follows != static_cast<std::size_t>(-1) && changed[follows])
            changed[i] = !sameValue(fresh[i], stored[i]);
    }
    if (!any) {
        ++counts_.unchanged;
        return;
    }
    for (std::size_t i = 0; i < updateColumns_.size(); ++i)
        if (present[i] && updateColumns_[i].kind == Computed::Timestamp) changed[i] = true;

    rows.beginRow();
    try {
        std::vector<ImportJournal::OldValue> old;
        for (const TargetTable table : {TargetTable::Spda, TargetTable::Spdw}) {
            std::vector<std::size_t> columns;
            for (std::size_t i = 0; i < updateColumns_.size(); ++i)
                if (changed[i] && updateColumns_[i].table == table) columns.push_back(i);
            if (columns.empty()) continue;
            Query& update = updateStatement(table, columns);
            const auto& rules = table == TargetTable::Spda ? spdaRules_ : spdwRules_;
            for (const std::size_t i : columns) {
                const std::string& descend = rules[updateColumns_[i].rule].descend;
                update.setParam(descend, fresh[i]);
                old.push_back(oldValue(table, descend, stored[i]));
            }
            update.setParam("k2objid", found_->objid);
            if (table == TargetTable::Spdw) update.setParam("k2sptm", found_->sptm);
            execInsert(update, tableName(table));
        }
        journal_->addRow(runId_, position + 1, rowBarcode_, found_->sptm, found_->objid, "",
                         ImportJournal::encodeOldValues(old));
        lastEndedPosition_ = position;
        rows.endRow(false);
        ++counts_.updated;
    } catch (const DeferredFailure&) {
        rows.forgetLastRow();
        rows.abandonRow();
        throw;
    } catch (...) {
        rows.abandonRow();
        throw;
    }
}

}  // namespace k2
