// The conversion run, in the order of its steps: set-up, then the row loop
// (the duplicate check and the conversion of one row), then the close-down.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "convert/ColumnRule.h"
#include "convert/ComputedValues.h"
#include "convert/DataComponents.h"
#include "convert/ImportJournal.h"
#include "convert/ProductNumbering.h"
#include "convert/RowCommitter.h"
#include "convert/RunShell.h"
#include "convert/RunState.h"
#include "convert/StoredBarcodes.h"
#include "convert/TargetClaim.h"
#include "convert/WorksheetCheck.h"

namespace k2 {

// What a run did, for its summary line.
struct RunCounts {
    int converted = 0;     // worksheet rows stored in spda and spdw
    int skipped = 0;       // rows whose barcode was already stored
    int generated = 0;     // converted rows whose spdw barcode =zdytm() generated
    int cut = 0;           // converted rows whose 69 barcode =zdytm() stored shorter than written
    bool journal = false;  // the import journal recognises them in a later run
    bool updates = false;  // stored products were updated, not skipped
    int updated = 0;       // stored products whose values changed
    int unchanged = 0;     // stored products whose values were all the same
    int categoryKept = 0;  // of these, products whose category cell changed
};

// What a run did row by row, for its report and for the trial run's preview
// (GBK texts). Filled by the run when the caller gives one.
struct RunRecord {
    struct Skipped {
        int sheetRow = 0;           // as the spreadsheet numbers it
        std::string barcode, line;  // the worksheet's barcode, the memo's line
    };
    struct Coded {
        int sheetRow = 0;
        std::string sheetCode, storedCode, objid;
    };
    RunCounts counts;                   // at the run's end, also after a failure
    std::vector<std::string> warnings;  // said before the first row
    std::vector<BadCell> badCells;      // the worksheet check's, when it failed
    std::vector<Skipped> skipped;
    std::vector<Coded> coded;  // converted rows whose barcode was generated
    // The first `keepRows` converted rows as they are stored: the columns
    // of spda, then those of spdw that spda has not, with their values.
    int keepRows = 0;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

class ConversionRun {
public:
    enum class End { Completed, Interrupted };

    // A trial run (dryRun) converts every row inside one transaction and rolls
    // it back at the end: the same output, nothing stored.
    //
    // With updateExisting a row whose product is stored already updates it
    // (updateRow) instead of being skipped.
    ConversionRun(DataComponents& dc, RunShell& shell, bool dryRun = false,
                  RunRecord* record = nullptr, bool updateExisting = false)
        : dc_(dc),
          shell_(shell),
          dryRun_(dryRun),
          record_(record),
          updateExisting_(updateExisting) {}

    // Opens the mapping store and the target, takes the claim on the target
    // (TargetClaim.h), prepares every statement and cursor, and opens the
    // worksheet at its first row. False when the interrupt stopped the
    // waiting for the claim.
    bool setUp();
    // Checks every worksheet row against the mapping before anything is
    // written (WorksheetCheck.h).
    void checkWorksheet();
    // Converts the worksheet rows from the current one to the last, or until
    // the interrupt; then closes down. A failure propagates as DataError
    // after the rows before it are committed.
    End convertRows();

    const RunCounts& counts() const { return counts_; }

private:
    void openMappingStore();
    void buildInsert(Query& insert, const char* table);
    void showProgress(int position, int rowCount);
    // True when the row's barcode is already in spdw; the memo then says so.
    bool skipDuplicate(RowCommitter& rows, int position);
    bool barcodeStored(RowCommitter& rows, const std::string& barcode);
    // The barcodes of the worksheet rows from the current one on, as the
    // duplicate check looks them up, for one block of StoredBarcodes.
    std::vector<std::string> barcodesAhead() const;
    // The earlier run's row of the same worksheet barcode, or the row of the
    // same mapped values when the barcode is empty (ImportJournal).
    bool skipJournalDuplicate(RowCommitter& rows, const std::string& barcode, int position);
    // A skipped row's memo line, shown after the rows before it are written.
    void skipWithLine(int position, const std::string& barcode, std::string line);
    void showSkipped(int position, const std::string& barcode, std::string line);
    // A hash of the worksheet cells that the mapping reads, for a row
    // without barcode.
    std::string rowValueHash() const;
    // The journal row of the converted row: written, or its values for a
    // batch into `values`.
    void journalRow(int position, std::vector<BoundValue>* values = nullptr);
    void recordRun();
    void keepRow(int position);
    void endJournal(RunOutcomeTag outcome, const RowCommitter& rows) noexcept;
    // The spda and spdw inserts of the current worksheet row, whole or not at all.
    void convertRow(RowCommitter& rows, int position);
    // After a DeferredFailure: the last ended row is counted and reported no more.
    void forgetFailedLastRow(RowCommitter& rows);
    void finishRows(RowCommitter& rows, int position);
    // Where the target takes many rows in one insert, the converted rows wait
    // in pending_ (with the duplicate lines between them, in worksheet order)
    // and go in one insert per table. A batch that the target refuses is
    // written again row by row, so that the failing row is reported at its
    // own worksheet row with the rows before it stored and the lines before
    // it shown.
    void writePending(RowCommitter& rows);
    // writePending where the run ends or stops; false when the interrupt
    // cancelled the writes (the run then stops as after a cancel).
    bool writePendingAtEnd(RowCommitter& rows);
    void writeOneByOne(RowCommitter& rows);
    // The pending lines and rows have reached the target: shown and counted.
    void showPending();
    // Keeps the rows before the failure and reports it at its worksheet row.
    // After the interrupt cancelled a waiting statement.
    End stopAfterCancel(RowCommitter& rows);
    [[noreturn]] void failAtRow(RowCommitter& rows, const DataError& e, int position);
    // The same for a failure that is the row's at `position`, however it came.
    [[noreturn]] void reportAtRow(RowCommitter& rows, const DataError& e, int position);
    // What the rows use of each rule, found once per run: its parameter in
    // the insert (Query::paramSlot), the worksheet field that it reads (its
    // source, or a computed rule's column), its type and what a computed
    // rule computes.
    struct RuleUse {
        std::size_t param = Query::kNoParam;
        Dataset::Field field;
        ValueType type = ValueType::Text;
        Computed kind = Computed::Literal;
    };
    std::vector<RuleUse> ruleUses(TargetTable table, const Query& insert,
                                  const std::vector<ColumnRule>& rules) const;
    void insertInto(TargetTable table, const std::vector<ColumnRule>& rules,
                    const std::vector<RuleUse>& uses, Query& insert);
    void bindRow(TargetTable table, const std::vector<ColumnRule>& rules,
                 const std::vector<RuleUse>& uses, Query& insert);
    void closeDown();

    // An update rewrites what the mapping reads from the worksheet: the
    // plain-column rules, the mnemonic code (again only when the name it is
    // derived from changed) and the time stamp. Never the product number,
    // the barcode or a constant.
    struct UpdateColumn {
        TargetTable table = TargetTable::Spda;
        std::size_t rule = 0;  // in that table's rules and uses
        Computed kind = Computed::Literal;
        std::size_t follows = static_cast<std::size_t>(-1);  // a mnemonic's name column
    };
    void setUpUpdates();
    void updateRow(RowCommitter& rows, int position);
    // The stored values of the update columns of one table, in their order.
    std::vector<BoundValue> readStored(TargetTable table);
    Query& updateStatement(TargetTable table, const std::vector<std::size_t>& columns);
    void noteCategory(int position);
    std::string insertedObjid() const;

    std::vector<UpdateColumn> updateColumns_;
    std::unique_ptr<Query> storedSpda_, storedSpdw_;
    std::map<std::string, std::unique_ptr<Query>> updates_;  // by table and columns
    // The products that this run inserted or updated: a later row of the same
    // barcode is a duplicate, as without updates.
    std::unordered_set<std::string> usedObjids_;
    Dataset::Field categoryField_;
    bool hasCategory_ = false;
    struct Found {
        std::string objid, sptm;
    };
    std::optional<Found> found_;  // the stored product of the current row

    DataComponents& dc_;
    RunShell& shell_;
    bool dryRun_;
    RunRecord* record_;
    bool updateExisting_;
    RunCounts counts_;
    std::optional<TargetClaim> claim_;
    std::optional<ImportJournal> journal_;
    int runId_ = 0;
    bool runRecorded_ = false;                 // the run's row is written
    std::vector<Dataset::Field> hashFields_;   // the columns the mapping reads
    std::size_t spdaObjid_ = Query::kNoParam;  // the inserts' parameters that the
    std::size_t spdwObjid_ = Query::kNoParam;  // journal keeps for each row
    std::size_t spdwSptm_ = Query::kNoParam;
    std::string rowBarcode_, rowHash_;  // of the current row
    RunState state_;
    int lastEndedPosition_ = 0;  // the worksheet position of the last row whose writes ended
    std::optional<ProductNumbers> numbers_;
    std::vector<ColumnRule> spdaRules_, spdwRules_;
    std::vector<RuleUse> spdaUses_, spdwUses_;
    Dataset::Field barcodeField_;                 // the worksheet's barcodeColumn()
    std::size_t barcodeParam_ = Query::kNoParam;  // the duplicate check's :sptm
    std::string cut_;                             // a plain text cut to its width, bound from here
    bool sptmFromBarcodeRule_ = false;            // =zdytm() fills sptm
    bool rowFoundAgain_ = false;                  // a second run finds the current row's barcode

    // Rows written in batches (see writePending): at most batchRows_ rows
    // per insert; 0 where each row is written as it is converted.
    static constexpr std::size_t kBatchRows = 4000;
    struct Pending {
        int position = 0;
        std::string memo;     // a duplicate's line, for an entry that is no row
        std::string barcode;  // and its worksheet barcode
        std::vector<BoundValue> spda, spdw;
        bool flagged = false, generated = false, cut = false;
        bool sptmBound = false;  // the spdw insert binds sptm, to this value
        BoundValue sptm;
        std::vector<BoundValue> journal;  // its journal row, if the journal is kept
    };
    std::size_t batchRows_ = 0;
    int rowCount_ = 0;
    std::vector<Pending> pending_;
    std::size_t pendingRows_ = 0;
    std::vector<BoundValue> spdaValues_, spdwValues_, journalValues_;  // a batch's, for execRows
    // Where the journal held no run before this one, only this run's rows
    // can match a row without barcode: their hashes, as the journal keeps them.
    bool journalHadRuns_ = true;
    std::map<std::string, ImportJournal::Match> runHashes_;
    std::optional<StoredBarcodes> barcodes_;
    std::size_t sptmParam_ = Query::kNoParam;  // the spdw insert's :sptm
};

}  // namespace k2
