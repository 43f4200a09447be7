// The conversion run, in the order of its steps: set-up, then the row loop
// (the duplicate check and the conversion of one row), then the close-down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/ColumnRule.h"
#include "convert/ComputedValues.h"
#include "convert/DataComponents.h"
#include "convert/ImportJournal.h"
#include "convert/ProductNumbering.h"
#include "convert/RowCommitter.h"
#include "convert/RunShell.h"
#include "convert/RunState.h"
#include "convert/TargetClaim.h"

namespace k2 {

// What a run did, for its summary line.
struct RunCounts {
    int converted = 0;     // worksheet rows stored in spda and spdw
    int skipped = 0;       // rows whose barcode was already stored
    int generated = 0;     // converted rows whose spdw barcode =zdytm() generated
    bool journal = false;  // the import journal recognises them in a later run
};

class ConversionRun {
public:
    enum class End { Completed, Interrupted };

    // A trial run (dryRun) converts every row inside one transaction and rolls
    // it back at the end: the same output, nothing stored.
    ConversionRun(DataComponents& dc, RunShell& shell, bool dryRun = false)
        : dc_(dc), shell_(shell), dryRun_(dryRun) {}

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
    bool skipDuplicate(int position);
    // The earlier run's row of the same worksheet barcode, or the row of the
    // same mapped values when the barcode is empty (ImportJournal).
    bool skipJournalDuplicate(const std::string& barcode, int position);
    // A hash of the worksheet cells that the mapping reads, for a row
    // without barcode.
    std::string rowValueHash() const;
    void journalRow(int position);
    void recordRun();
    void endJournal(RunOutcomeTag outcome, const RowCommitter& rows) noexcept;
    // The spda and spdw inserts of the current worksheet row, whole or not at all.
    void convertRow(RowCommitter& rows, int position);
    void finishRows(RowCommitter& rows, int position);
    // Keeps the rows before the failure and reports it at its worksheet row.
    // After the interrupt cancelled a waiting statement.
    End stopAfterCancel(RowCommitter& rows);
    [[noreturn]] void failAtRow(RowCommitter& rows, const DataError& e, int position);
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

    DataComponents& dc_;
    RunShell& shell_;
    bool dryRun_;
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
    bool rowKeepsBarcode_ = false;                // the current row's barcode is stored as it is
};

}  // namespace k2
