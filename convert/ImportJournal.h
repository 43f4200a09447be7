// The import journal in the target database: one row per run and one per
// worksheet row that a run stored. A later run recognises by it the rows that
// got an in-store code or had no barcode, and a run can be undone exactly.
// The tables are created when missing, with statements that every engine
// takes (docs/import-journal.md); their rows are written in the transaction
// of the product rows they describe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/Connection.h"
#include "data/Dataset.h"

namespace k2 {

// How a run ended, as the journal keeps it.
enum class RunOutcomeTag { Running, Done, Interrupted, Failed, Undone };

class ImportJournal {
public:
    static constexpr const char* kRunTable = "k2_import_run";
    static constexpr const char* kRowTable = "k2_import_row";
    // The longest worksheet barcode kept; a longer one is kept cut.
    static constexpr std::size_t kCodeBytes = 255;

    // Finds the two tables on the open `target` and creates those that are
    // missing. A table with other columns is refused (DataError naming it
    // and the columns expected), never altered. When the target refuses to
    // create them the journal is unavailable (available() false, refusal()
    // the target's reason) and every other call does nothing.
    // With `create` false a missing table is not created: unavailable.
    explicit ImportJournal(Connection& target, bool create = true);
    ImportJournal(const ImportJournal&) = delete;
    ImportJournal& operator=(const ImportJournal&) = delete;

    bool available() const { return available_; }
    // Whether the journal keeps the old values of updates (its row table has
    // the column oldvalues); when not, oldValuesRefusal() says why (UTF-8).
    bool keepsOldValues() const { return available_ && oldValues_; }
    const std::string& oldValuesRefusal() const { return oldValuesRefusal_; }
    // Why the tables could not be created (UTF-8), for the warning.
    const std::string& refusal() const { return refusal_; }

    // The warning of a run without a journal (GBK), said once before the
    // first row.
    std::string unavailableWarning() const;

    // Records a run that begins, inside the transaction of its first rows:
    // SQLite's is taken under the write lock, the servers' runs hold the
    // claim, so the number is the run's own. Returns it.
    int beginRun(const std::string& startedGbk, const std::string& workbookGbk,
                 const std::string& worksheetGbk);
    // The number the next run gets.
    int nextRunId();
    // How the run ended and what it stored. Outside any transaction.
    void endRun(int runId, RunOutcomeTag outcome, const std::string& endedGbk, int converted,
                int skipped, int generated);

    // One stored worksheet row (its spreadsheet row number), inside the
    // transaction of its product rows. `oldValues` is empty for an insert;
    // for an update it is encodeOldValues() of what the update replaced.
    void addRow(int runId, int sheetRow, const std::string& sheetCode, const std::string& sptm,
                const std::string& objid, const std::string& valueHash,
                const std::string& oldValues = {});
    // The same row as the values of the insert's markers, for rows written
    // together: addRows writes `rows` of them (one after another in
    // `values`) in one insert, addRowValues one.
    std::vector<BoundValue> rowValues(int runId, int sheetRow, const std::string& sheetCode,
                                      const std::string& sptm, const std::string& objid,
                                      const std::string& valueHash);
    void addRows(const std::vector<BoundValue>& values, std::size_t rows);
    void addRowValues(const std::vector<BoundValue>& values);

    // A stored value that an update replaced: its table ('a' spda, 'w'
    // spdw), its type ('T' text, 'I' integer, 'F' float as %.17g), column and
    // value (GBK).
    struct OldValue {
        char table = 'a';
        char type = 'T';
        std::string column, value;
        bool operator==(const OldValue&) const = default;
    };
    static std::string encodeOldValues(const std::vector<OldValue>& values);
    // Nothing when the text is not what encodeOldValues writes.
    static std::optional<std::vector<OldValue>> decodeOldValues(std::string_view text);

    struct Match {
        std::string sptm, objid;
    };
    // A product that an earlier run stored from a row of this worksheet
    // barcode and that is still in spdw: its stored barcode and number.
    std::optional<Match> storedForCode(int thisRun, const std::string& sheetCode);
    // A product stored from a row without barcode whose mapped values had
    // this hash, by this run or an earlier one, still in spdw.
    std::optional<Match> storedForHash(const std::string& valueHash);

    // The newest run that stored rows and is not undone.
    struct RunInfo {
        int runId = 0;
        std::string started, workbook, worksheet, outcome;  // GBK
        int rows = 0;                                       // journal rows of inserted products
        int present = 0;                                    // of them, products still in spda
        int updates = 0;                                    // journal rows of updated products
    };
    std::optional<RunInfo> lastUndoableRun();
    // Whether any run was ever recorded.
    bool anyRun();
    // Removes the run's inserted products from spdw and spda, writes back
    // the old values of the products it updated, and marks it undone, inside
    // the caller's transaction.
    void removeRun(int runId);

    static const char* outcomeText(RunOutcomeTag outcome);

private:
    void openOrCreate(bool create);
    bool tableUsable(const char* table, const char* columns);
    void exec(const std::string& sql);
    void findOldValues(bool create);
    void restoreUpdates(int runId);

    Connection& target_;
    bool available_ = false;
    std::string refusal_;
    bool oldValues_ = false;
    std::string oldValuesRefusal_;
    Query insertRow_, byCode_, byHash_;
    std::size_t rowSlots_[6] = {};
    std::size_t codeRunSlot_ = 0, codeSlot_ = 0, hashSlot_ = 0, oldValuesSlot_ = 0;
};

// The spreadsheet's name of the worksheet and file of a run: the file name
// without its folder (GBK).
std::string journalFileName(const std::string& pathUtf8);

}  // namespace k2
