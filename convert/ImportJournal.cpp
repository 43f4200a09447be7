#include "convert/ImportJournal.h"

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>

#include "data/AppPaths.h"
#include "data/DataError.h"
#include "data/jet/ColumnName.h"
#include "text/Gbk.h"
#include "text/Trim.h"

namespace k2 {

namespace {

// The columns of each table, in the order of their CREATE statements; the
// statements themselves are documented for administrators in
// docs/import-journal.md and written again in defaults/schema.sql.
constexpr const char* kRunColumns =
    "runid, startedat, endedat, workbook, worksheet, rowsconverted, rowsskipped, rowscoded, "
    "outcome";
constexpr const char* kRowColumns = "runid, sheetrow, sheetcode, sptm, objid, valuehash";

// Plain types that SQLite, PostgreSQL, MySQL/MariaDB and SQL Server all
// take. Run numbers are given by the tool under the run's claim, so no
// engine's own counter is needed; times are text, as the products' xgrq is.
constexpr const char* kCreateRun =
    "CREATE TABLE k2_import_run ("
    "runid INTEGER NOT NULL PRIMARY KEY, "
    "startedat VARCHAR(19) NOT NULL, "
    "endedat VARCHAR(19), "
    "workbook VARCHAR(255), "
    "worksheet VARCHAR(64), "
    "rowsconverted INTEGER, "
    "rowsskipped INTEGER, "
    "rowscoded INTEGER, "
    "outcome VARCHAR(12) NOT NULL)";
constexpr const char* kCreateRow =
    "CREATE TABLE k2_import_row ("
    "runid INTEGER NOT NULL, "
    "sheetrow INTEGER NOT NULL, "
    "sheetcode VARCHAR(255) NOT NULL, "
    "sptm VARCHAR(64) NOT NULL, "
    "objid VARCHAR(64) NOT NULL, "
    "valuehash VARCHAR(64) NOT NULL, "
    "oldvalues VARCHAR(4000))";
// A journal written before updates existed lacks this column; it is added
// when the login may, and a run without it only inserts.
constexpr const char* kAddOldValues = "ALTER TABLE k2_import_row ADD oldvalues VARCHAR(4000)";
// The journal rows of a run's inserts, as opposed to its updates.
constexpr const char* kInsertedRow = "(j.oldvalues is null or j.oldvalues = '')";
constexpr const char* kRowIndexes[] = {
    "CREATE INDEX k2_import_row_code ON k2_import_row (sheetcode)",
    "CREATE INDEX k2_import_row_hash ON k2_import_row (valuehash)",
    "CREATE INDEX k2_import_row_run ON k2_import_row (runid, objid)",
};

// Whether the product that a journal row names is still in spdw.
constexpr const char* kStillStored =
    "exists (select w.objid from spdw w where w.sptm = j.sptm and w.objid = j.objid)";

std::string gbk(const std::string& utf8) {
    return text::utf8ToGbk(utf8);
}

// The target's file, for the places of a refusal.
std::string fileOf(const DataError& e) {
    const std::string* file = e.place(PlaceKind::File);
    return file ? *file : dataLinkPath();
}

}  // namespace

const char* ImportJournal::outcomeText(RunOutcomeTag outcome) {
    switch (outcome) {
        case RunOutcomeTag::Running:
            return "running";
        case RunOutcomeTag::Done:
            return "done";
        case RunOutcomeTag::Interrupted:
            return "interrupted";
        case RunOutcomeTag::Failed:
            return "failed";
        case RunOutcomeTag::Undone:
            return "undone";
    }
    return "?";
}

ImportJournal::ImportJournal(Connection& target, bool create)
    : target_(target), insertRow_(&target), byCode_(&target), byHash_(&target) {
    openOrCreate(create);
    if (!available_) return;
    insertRow_.addSql(std::string("insert into k2_import_row (") + kRowColumns +
                      (oldValues_ ? ", oldvalues) " : ") "));
    insertRow_.addSql(std::string("values (:runid, :sheetrow, :sheetcode, :sptm, :objid, "
                                  ":valuehash") +
                      (oldValues_ ? ", :oldvalues) " : ") "));
    const char* names[] = {"runid", "sheetrow", "sheetcode", "sptm", "objid", "valuehash"};
    for (std::size_t i = 0; i < 6; ++i) rowSlots_[i] = insertRow_.paramSlot(names[i]);
    if (oldValues_) oldValuesSlot_ = insertRow_.paramSlot("oldvalues");

    byCode_.addSql(
        std::string("select j.sptm, j.objid from k2_import_row j where j.sheetcode = :code "
                    "and j.runid <> :run and ") +
        kStillStored);
    byCode_.setFirstRowOnly(true);
    codeSlot_ = byCode_.paramSlot("code");
    codeRunSlot_ = byCode_.paramSlot("run");
    byHash_.addSql(std::string("select j.sptm, j.objid from k2_import_row j where "
                               "j.valuehash = :hash and ") +
                   kStillStored);
    byHash_.setFirstRowOnly(true);
    hashSlot_ = byHash_.paramSlot("hash");
}

void ImportJournal::exec(const std::string& sql) {
    Query query(&target_);
    query.addSql(sql);
    query.execSql();
}

// True when the table has the journal's columns; false when it is missing.
// A table of that name with other columns is someone else's: refused.
bool ImportJournal::tableUsable(const char* table, const char* columns) {
    const auto probe = [&](const std::string& list) -> std::optional<DataError> {
        Query query(&target_);
        query.addSql("select " + list + " from " + table + " where 1=0");
        try {
            query.open();
            query.close();
            return std::nullopt;
        } catch (const DataError& e) {
            return e;
        }
    };
    const auto failure = probe(columns);
    if (!failure) return true;
    if (probe("*")) return false;
    DataError e(QCoreApplication::translate(
                    "convert",
                    "The table %1 of the target database is not the tool's import journal: it "
                    "lacks some of the columns %2. The tool does not change it. Rename or remove "
                    "that table, or ask the administrator to give it these columns "
                    "(docs/import-journal.md).")
                    .arg(QLatin1String(table), QLatin1String(columns))
                    .toStdString(),
                failure->detail().empty() ? failure->headline() : failure->detail());
    e.at(PlaceKind::File, fileOf(*failure)).at(PlaceKind::Table, table);
    throw e;
}

void ImportJournal::findOldValues(bool create) {
    Query query(&target_);
    query.addSql("select oldvalues from k2_import_row where 1=0");
    try {
        query.open();
        query.close();
        oldValues_ = true;
        return;
    } catch (const DataError&) {
    }
    if (!create) return;
    try {
        exec(kAddOldValues);
        oldValues_ = true;
    } catch (const DataError& e) {
        oldValuesRefusal_ = e.detail().empty() ? e.headline() : e.detail();
    }
}

void ImportJournal::openOrCreate(bool create) {
    const bool haveRuns = tableUsable(kRunTable, kRunColumns);
    const bool haveRows = tableUsable(kRowTable, kRowColumns);
    if (haveRuns && haveRows) {
        available_ = true;
        findOldValues(create);
        return;
    }
    if (!create) return;
    try {
        if (!haveRuns) exec(kCreateRun);
        if (!haveRows) {
            exec(kCreateRow);
            for (const char* index : kRowIndexes) exec(index);
        }
        available_ = true;
        if (haveRows)
            findOldValues(create);
        else
            oldValues_ = true;
    } catch (const DataError& e) {
        // No right to create tables, most likely: the run goes on without.
        refusal_ = e.detail().empty() ? e.headline() : e.detail();
    }
}

std::string ImportJournal::unavailableWarning() const {
    QString text = QCoreApplication::translate(
        "convert",
        "The import journal (tables k2_import_run and k2_import_row) is missing, and the "
        "database refused to create it. This run goes on without it, but a later run of the same "
        "list adds again the rows without a barcode beginning with 69, and this run cannot be "
        "undone. Ask the administrator to create the two tables (docs/import-journal.md) or to "
        "let this login create tables.");
    if (!refusal_.empty())
        text += "\n" + QCoreApplication::translate("convert", "The database said: %1")
                           .arg(QString::fromStdString(refusal_));
    return gbk(text.toStdString());
}

int ImportJournal::nextRunId() {
    Query query(&target_);
    query.addSql("select coalesce(max(runid), 0) + 1 as n from k2_import_run");
    query.open();
    const int id = query.fieldAsInteger("n");
    query.close();
    return id;
}

int ImportJournal::beginRun(const std::string& startedGbk, const std::string& workbookGbk,
                            const std::string& worksheetGbk) {
    const int id = nextRunId();
    Query insert(&target_);
    insert.addSql(std::string("insert into k2_import_run (") + kRunColumns + ") ");
    insert.addSql(
        "values (:runid, :startedat, :startedat, :workbook, :worksheet, 0, 0, 0, :outcome) ");
    insert.setParam("runid", id);
    insert.setParam("startedat", startedGbk);
    insert.setParam("workbook", text::cutWhole(workbookGbk, 255));
    insert.setParam("worksheet", text::cutWhole(worksheetGbk, 64));
    insert.setParam("outcome", std::string(outcomeText(RunOutcomeTag::Running)));
    insert.execSql();
    return id;
}

void ImportJournal::endRun(int runId, RunOutcomeTag outcome, const std::string& endedGbk,
                           int converted, int skipped, int generated) {
    if (!available_) return;
    Query update(&target_);
    update.addSql(
        "update k2_import_run set endedat = :endedat, rowsconverted = :converted, "
        "rowsskipped = :skipped, rowscoded = :coded, outcome = :outcome where runid = :runid");
    update.setParam("endedat", endedGbk);
    update.setParam("converted", converted);
    update.setParam("skipped", skipped);
    update.setParam("coded", generated);
    update.setParam("outcome", std::string(outcomeText(outcome)));
    update.setParam("runid", runId);
    update.execSql();
}

void ImportJournal::addRow(int runId, int sheetRow, const std::string& sheetCode,
                           const std::string& sptm, const std::string& objid,
                           const std::string& valueHash, const std::string& oldValues) {
    if (!available_) return;
    if (oldValues_) insertRow_.setParamText(oldValuesSlot_, oldValues);
    insertRow_.setParam(rowSlots_[0], runId);
    insertRow_.setParam(rowSlots_[1], sheetRow);
    insertRow_.setParamText(rowSlots_[2], text::cutWhole(sheetCode, kCodeBytes));
    insertRow_.setParamText(rowSlots_[3], sptm);
    insertRow_.setParamText(rowSlots_[4], objid);
    insertRow_.setParamText(rowSlots_[5], valueHash);
    try {
        insertRow_.execSql();
    } catch (const DeferredFailure&) {
        throw;
    } catch (DataError& e) {
        e.at(PlaceKind::Table, kRowTable);
        throw;
    }
}

std::vector<BoundValue> ImportJournal::rowValues(int runId, int sheetRow,
                                                 const std::string& sheetCode,
                                                 const std::string& sptm, const std::string& objid,
                                                 const std::string& valueHash) {
    if (!available_) return {};
    insertRow_.setParam(rowSlots_[0], runId);
    insertRow_.setParam(rowSlots_[1], sheetRow);
    insertRow_.setParamText(rowSlots_[2], text::cutWhole(sheetCode, kCodeBytes));
    insertRow_.setParamText(rowSlots_[3], sptm);
    insertRow_.setParamText(rowSlots_[4], objid);
    insertRow_.setParamText(rowSlots_[5], valueHash);
    if (oldValues_) insertRow_.setParamText(oldValuesSlot_, std::string_view());
    return insertRow_.markerValues();
}

void ImportJournal::addRows(const std::vector<BoundValue>& values, std::size_t rows) {
    if (!available_) return;
    try {
        insertRow_.execRows(values, rows);
    } catch (DataError& e) {
        e.at(PlaceKind::Table, kRowTable);
        throw;
    }
}

void ImportJournal::addRowValues(const std::vector<BoundValue>& values) {
    if (!available_) return;
    try {
        insertRow_.execWith(values);
    } catch (const DeferredFailure&) {
        throw;
    } catch (DataError& e) {
        e.at(PlaceKind::Table, kRowTable);
        throw;
    }
}

std::optional<ImportJournal::Match> ImportJournal::storedForCode(int thisRun,
                                                                 const std::string& sheetCode) {
    if (!available_) return std::nullopt;
    byCode_.setParamText(codeSlot_, text::cutWhole(sheetCode, kCodeBytes));
    byCode_.setParam(codeRunSlot_, thisRun);
    byCode_.open();
    std::optional<Match> match;
    if (!byCode_.isEmpty())
        match = Match{byCode_.fieldAsText("sptm"), byCode_.fieldAsText("objid")};
    byCode_.close();
    return match;
}

std::optional<ImportJournal::Match> ImportJournal::storedForHash(const std::string& valueHash) {
    if (!available_) return std::nullopt;
    byHash_.setParamText(hashSlot_, valueHash);
    byHash_.open();
    std::optional<Match> match;
    if (!byHash_.isEmpty())
        match = Match{byHash_.fieldAsText("sptm"), byHash_.fieldAsText("objid")};
    byHash_.close();
    return match;
}

bool ImportJournal::anyRun() {
    if (!available_) return false;
    Query query(&target_);
    query.addSql("select count(*) as n from k2_import_run");
    query.open();
    return query.fieldAsInteger("n") > 0;
}

std::optional<ImportJournal::RunInfo> ImportJournal::lastUndoableRun() {
    if (!available_) return std::nullopt;
    Query runs(&target_);
    runs.addSql(
        "select r.runid, r.startedat, r.workbook, r.worksheet, r.outcome from k2_import_run r "
        "where r.outcome <> 'undone' and exists (select j.runid from k2_import_row j where "
        "j.runid = r.runid) order by r.runid desc");
    runs.setFirstRowOnly(true);
    runs.open();
    if (runs.isEmpty()) return std::nullopt;
    RunInfo info;
    info.runId = runs.fieldAsInteger("runid");
    info.started = runs.fieldAsText("startedat");
    info.workbook = runs.fieldAsText("workbook");
    info.worksheet = runs.fieldAsText("worksheet");
    info.outcome = runs.fieldAsText("outcome");
    runs.close();
    const auto count = [&](const std::string& sql) {
        Query query(&target_);
        query.addSql(sql);
        query.setParam("runid", info.runId);
        query.open();
        return query.fieldAsInteger("n");
    };
    info.rows = count("select count(*) as n from k2_import_row where runid = :runid");
    const std::string inserted = oldValues_ ? std::string(" and ") + kInsertedRow : "";
    info.present = count(
        "select count(*) as n from k2_import_row j where j.runid = :runid and exists (select "
        "a.objid from spda a where a.objid = j.objid)" +
        inserted);
    if (oldValues_) {
        info.updates =
            count("select count(*) as n from k2_import_row j where j.runid = :runid and not " +
                  std::string(kInsertedRow));
        info.rows -= info.updates;
    }
    return info;
}

void ImportJournal::removeRun(int runId) {
    const auto run = [&](const std::string& sql) {
        Query query(&target_);
        query.addSql(sql);
        query.setParam("runid", runId);
        query.execSql();
    };
    const std::string inserted = oldValues_ ? std::string(" and ") + kInsertedRow : "";
    if (oldValues_) restoreUpdates(runId);
    run("delete from spdw where exists (select j.objid from k2_import_row j where j.runid = "
        ":runid and j.objid = spdw.objid and j.sptm = spdw.sptm" +
        inserted + ")");
    run("delete from spda where exists (select j.objid from k2_import_row j where j.runid = "
        ":runid and j.objid = spda.objid" +
        inserted + ")");
    run("update k2_import_run set outcome = 'undone' where runid = :runid");
}

// Each value as its table (a or w), type (T, I or F), column, byte length and
// bytes: "aTspmc=4:abcd". Lengths make any byte in a value harmless.
std::string ImportJournal::encodeOldValues(const std::vector<OldValue>& values) {
    std::string out;
    for (const OldValue& v : values) {
        out += v.table;
        out += v.type;
        out += v.column + "=" + std::to_string(v.value.size()) + ":" + v.value;
    }
    return out;
}

std::optional<std::vector<ImportJournal::OldValue>> ImportJournal::decodeOldValues(
    std::string_view text) {
    std::vector<OldValue> values;
    while (!text.empty()) {
        OldValue v;
        if (text.size() < 2) return std::nullopt;
        v.table = text[0];
        v.type = text[1];
        if ((v.table != 'a' && v.table != 'w') || (v.type != 'T' && v.type != 'I' && v.type != 'F'))
            return std::nullopt;
        text.remove_prefix(2);
        const auto eq = text.find('=');
        const auto colon = text.find(':');
        if (eq == std::string_view::npos || colon == std::string_view::npos || colon < eq)
            return std::nullopt;
        v.column = std::string(text.substr(0, eq));
        std::size_t length = 0;
        for (char c : text.substr(eq + 1, colon - eq - 1)) {
            if (c < '0' || c > '9' || length > 100000) return std::nullopt;
            length = length * 10 + static_cast<std::size_t>(c - '0');
        }
        if (colon == eq + 1 || !isPlainColumnName(v.column)) return std::nullopt;
        text.remove_prefix(colon + 1);
        if (text.size() < length) return std::nullopt;
        v.value = std::string(text.substr(0, length));
        text.remove_prefix(length);
        values.push_back(std::move(v));
    }
    return values;
}

// Writes back the values that the run's updates replaced, product by product.
void ImportJournal::restoreUpdates(int runId) {
    struct Update {
        int sheetRow;
        std::string sptm, objid, oldValues;
    };
    std::vector<Update> updates;
    {
        Query rows(&target_);
        rows.addSql(std::string("select j.sheetrow, j.sptm, j.objid, j.oldvalues from "
                                "k2_import_row j where j.runid = :runid and not ") +
                    kInsertedRow + " order by j.sheetrow desc");
        rows.setParam("runid", runId);
        rows.open();
        for (rows.first(); !rows.eof(); rows.next())
            updates.push_back({rows.fieldAsInteger("sheetrow"), rows.fieldAsText("sptm"),
                               rows.fieldAsText("objid"), rows.fieldAsText("oldvalues")});
        rows.close();
    }
    for (const Update& u : updates) {
        const auto values = decodeOldValues(u.oldValues);
        if (!values) {
            DataError e(QCoreApplication::translate(
                            "convert",
                            "The import journal's old values of product %1 cannot be read, so "
                            "its update cannot be taken back. Nothing has been undone.")
                            .arg(QString::fromStdString(text::gbkToUtf8(u.objid)))
                            .toStdString());
            e.at(PlaceKind::Table, kRowTable)
                .addDetail("runid=" + std::to_string(runId) +
                           ", sheetrow=" + std::to_string(u.sheetRow));
            throw e;
        }
        for (const char table : {'a', 'w'}) {
            std::string set;
            std::vector<const OldValue*> bound;
            for (const OldValue& v : *values) {
                if (v.table != table) continue;
                set +=
                    (set.empty() ? "" : ", ") + v.column + " = :v" + std::to_string(bound.size());
                bound.push_back(&v);
            }
            if (bound.empty()) continue;
            Query update(&target_);
            update.addSql(std::string("update ") + (table == 'a' ? "spda" : "spdw") + " set " +
                          set + " where objid = :k2objid" +
                          (table == 'w' ? " and sptm = :k2sptm" : ""));
            for (std::size_t i = 0; i < bound.size(); ++i) {
                const OldValue& v = *bound[i];
                const std::string name = "v" + std::to_string(i);
                if (v.type == 'I')
                    update.setParam(
                        name, static_cast<std::int32_t>(std::strtol(v.value.c_str(), nullptr, 10)));
                else if (v.type == 'F')
                    update.setParam(name, std::strtod(v.value.c_str(), nullptr));
                else
                    update.setParam(name, v.value);
            }
            update.setParam("k2objid", u.objid);
            if (table == 'w') update.setParam("k2sptm", u.sptm);
            update.execSql();
        }
    }
}

std::string journalFileName(const std::string& pathUtf8) {
    return gbk(std::filesystem::path(pathUtf8).filename().string());
}

}  // namespace k2
